// Work on many items by several threads, with the results taken up in the items' order.
#pragma once

#include <cstddef>
#include <functional>

namespace talvora {

// Calls work(i) for every i in [0, count) on up to jobs threads, and done(i) on the calling
// thread for i = 0, 1, ... in order, each as soon as work(i) has returned. With jobs <= 1
// everything runs on the calling thread: work(0), done(0), work(1), done(1), ... and so it does
// when no thread can be made. work must not throw.
void forEachInOrder(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& done);

}  // namespace talvora
