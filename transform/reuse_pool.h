// Working memory lent to one call and given back at its end, so that calls after it, on any
// thread, reuse what earlier calls grew: a run over file after file allocates none once its
// buffers have the size of its pages. A call made while another holds one gets one of its own.
// (A pool and not a thread_local: with MinGW-w64, a thread_local's destructor at a thread's end
// corrupts the heap.)
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {

template <class T>
class Lease {
public:
    Lease() : shard_(shardOfThisThread()) {
        {
            const std::lock_guard<std::mutex> lock(shard_.mutex);
            if (!shard_.idle.empty()) {
                item_ = std::move(shard_.idle.back());
                shard_.idle.pop_back();
            }
        }
        if (!item_) item_ = std::make_unique<T>();
    }
    ~Lease() {
        if (!keep_) return;
        const std::lock_guard<std::mutex> lock(shard_.mutex);
        try {
            shard_.idle.push_back(std::move(item_));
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
    // Threads lease from a pool of their own, most of the time: a page converted in pieces on
    // several threads leases once a text run, and one lock for all of them made the threads wait
    // on each other.
    struct alignas(64) Shard {
        std::mutex mutex;
        std::vector<std::unique_ptr<T>> idle;
    };
    static Shard& shardOfThisThread() {
        static Shard shards[16];
        return shards[std::hash<std::thread::id>{}(std::this_thread::get_id()) % 16];
    }
    Shard& shard_;
    std::unique_ptr<T> item_;
    bool keep_ = true;
};

}  // namespace talvora
