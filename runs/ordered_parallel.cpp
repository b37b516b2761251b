#include "runs/ordered_parallel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace talvora {
namespace {

std::size_t inTurn(std::size_t count, const std::function<void(std::size_t)>& work,
                   const std::function<void(std::size_t)>& done, const ParallelControl& control) {
    for (std::size_t i = 0; i < count; ++i) {
        if (control.stopped && control.stopped()) return i;
        work(i);
        done(i);
    }
    return count;
}

}  // namespace

std::size_t forEachInOrder(std::size_t count, int jobs,
                           const std::function<void(std::size_t)>& work,
                           const std::function<void(std::size_t)>& done,
                           const ParallelControl& control) {
    if (jobs <= 1 || count <= 1) return inTurn(count, work, done, control);

    std::mutex mutex;
    std::condition_variable finished, taken;
    std::size_t next = 0;     // the next item to start
    std::size_t takenUp = 0;  // items done has taken up
    std::size_t running = 0;  // threads that may still start items
    bool abandoned = false;   // done failed: start nothing more
    std::vector<char> ready(count, 0);
    auto worker = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (control.window > 0)
                    taken.wait(lock, [&] {
                        return abandoned || next >= count || next < takenUp + control.window;
                    });
                if (next >= count || abandoned || (control.stopped && control.stopped())) {
                    --running;
                    break;
                }
                i = next++;
            }
            work(i);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ready[i] = 1;
            }
            finished.notify_one();
        }
        finished.notify_one();
    };

    const std::size_t asked = std::min<std::size_t>(static_cast<std::size_t>(jobs), count);
    std::vector<std::thread> pool;
    try {
        pool.reserve(asked);
        for (std::size_t t = 0; t < asked; ++t) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++running;
            }
            try {
                pool.emplace_back(worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                throw;
            }
        }
    } catch (const std::system_error&) {
        // Out of threads (a process limit, or no memory for another stack): go on with those
        // that started.
    } catch (const std::bad_alloc&) {}
    if (pool.size() < asked && control.fewerThreads)
        control.fewerThreads(static_cast<int>(std::max<std::size_t>(pool.size(), 1)),
                             static_cast<int>(asked));
    if (pool.empty()) return inTurn(count, work, done, control);

    std::size_t i = 0;
    try {
        for (; i < count; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Item i is never started once every thread has stopped before reaching it.
                finished.wait(lock, [&] { return ready[i] != 0 || (running == 0 && i >= next); });
                if (ready[i] == 0) break;
            }
            done(i);
            {
                std::lock_guard<std::mutex> lock(mutex);
                takenUp = i + 1;
            }
            taken.notify_all();
        }
    } catch (...) {
        // The threads finish what they are doing before the failure goes on to the caller.
        {
            std::lock_guard<std::mutex> lock(mutex);
            abandoned = true;
        }
        taken.notify_all();
        for (std::thread& t : pool) t.join();
        throw;
    }
    for (std::thread& t : pool) t.join();
    return i;
}

}  // namespace talvora
