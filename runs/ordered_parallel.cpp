#include "runs/ordered_parallel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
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
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return ready[i] != 0; });
        }
        done(i);
    }
    for (std::thread& t : pool) t.join();
}

}  // namespace talvora
