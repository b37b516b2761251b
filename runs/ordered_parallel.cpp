#include "runs/ordered_parallel.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace talvora {

void forEachInOrder(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& done) {
    if (jobs <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count, 0);
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready[i] = 1;
            }
            finished.notify_one();
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
    std::vector<std::thread> pool;
    // A thread that cannot be made (a process limit, no memory) leaves the work to those that
    // could; with none at all, this thread works alone.
    try {
        pool.reserve(threads);
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::exception&) {}
    if (pool.empty()) {
        for (std::size_t i = next; i < count; ++i) {
            work(i);
            done(i);
        }
        return;
    }
    // Should done fail (memory running out while logging), no further item is begun, the
    // items under way are finished, and the failure goes on to the caller once every thread
    // has ended.
    std::exception_ptr failure;
    for (std::size_t i = 0; i < count && !failure; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return ready[i] != 0; });
        }
        try {
            done(i);
        } catch (...) {
            failure = std::current_exception();
            next = count;
        }
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace talvora
