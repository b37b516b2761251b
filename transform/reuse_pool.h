// Working memory lent to one call and given back at its end, so that calls after it, on any
// thread, reuse what earlier calls grew: a run over file after file allocates none once its
// buffers have the size of its pages. A call made while another holds one gets one of its own.
// (A pool and not a thread_local: with MinGW-w64, a thread_local's destructor at a thread's end
// corrupts the heap.)
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace talvora {

template <class T>
class Lease {
public:
    Lease() {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            if (!idle().empty()) {
                item_ = std::move(idle().back());
                idle().pop_back();
            }
        }
        if (!item_) item_ = std::make_unique<T>();
    }
    ~Lease() {
        if (!keep_) return;
        const std::lock_guard<std::mutex> lock(mutex());
        try {
            idle().push_back(std::move(item_));
        } catch (...) {
            // No room to keep it: it is freed instead.
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    T& get() { return *item_; }
    // Freed at the end instead of kept (memory grown far beyond the usual).
    void letGo() { keep_ = false; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::unique_ptr<T>>& idle() {
        static std::vector<std::unique_ptr<T>> items;
        return items;
    }
    std::unique_ptr<T> item_;
    bool keep_ = true;
};

}  // namespace talvora
