// Work on many items by several threads, with the results taken up in the items' order.
#pragma once

#include <cstddef>
#include <functional>

namespace talvora {

struct ParallelControl {
    // Asked before each item is started: once true, no further item is started.
    std::function<bool()> stopped;
    // Told on the calling thread, before any done, when fewer threads than asked could be
    // started: the work goes on with those (with the calling thread alone when none started).
    std::function<void(int started, int asked)> fewerThreads;
    // At most this many items started and not yet taken up by done (0: no bound), so that
    // the results waiting for their turn stay within a known amount of memory.
    std::size_t window = 0;
};

// Calls work(i) for every i in [0, count) on up to jobs threads, and done(i) on the calling
// thread for i = 0, 1, ... in order, each as soon as work(i) has returned. With jobs <= 1
// everything runs on the calling thread: work(0), done(0), work(1), done(1), ...
// When stopped, the items already started are finished and taken up, and the call returns the
// number of items started; they are always the first ones. Without a stop it returns count.
std::size_t forEachInOrder(std::size_t count, int jobs,
                           const std::function<void(std::size_t)>& work,
                           const std::function<void(std::size_t)>& done,
                           const ParallelControl& control = {});

}  // namespace talvora
