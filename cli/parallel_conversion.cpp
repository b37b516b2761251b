#include "cli/parallel_conversion.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "runs/ordered_parallel.h"

namespace talvora {
namespace {

// Pieces large enough that starting one costs nothing beside converting it, small enough that
// the last ones do not leave threads idle for long.
constexpr std::size_t kSmallestPiece = std::size_t{256} << 10;
constexpr std::size_t kLargestPiece = std::size_t{4} << 20;

}  // namespace

bool worthConvertingInParallel(std::size_t size, int jobs) {
    return jobs > 1 && size >= 2 * kSmallestPiece;
}

bool convertInParallel(std::string_view text, int jobs, const ChunkWriter& write) {
    const std::size_t threads = static_cast<std::size_t>(std::max(jobs, 1));
    const std::size_t target = std::clamp(text.size() / (8 * threads), kSmallestPiece, kLargestPiece);
    std::vector<std::size_t> ends;
    for (std::size_t pos = 0; pos < text.size();) {
        pos = compiledPieceEnd(text, pos, target);
        ends.push_back(pos);
    }
    // A piece's result waits in its slot until its turn; a slot is used again only after the
    // piece before in it was handed on (the window of forEachInOrder).
    const std::size_t window = threads + 2;
    std::vector<std::string> slots(window);
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::exception_ptr failure;

    auto work = [&](std::size_t i) {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        std::string& out = slots[i % window];
        out.clear();
        try {
            const std::string_view piece = text.substr(from, ends[i] - from);
            out.reserve(piece.size() + piece.size() / 2);
            compiledTransformInChunks(
                piece,
                [&out](std::string_view part, std::size_t) {
                    out.append(part);
                    return true;
                },
                piece.size() + 1);
        } catch (...) {
            // Taken up on the calling thread once every thread has stopped.
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    bool refused = false;
    auto done = [&](std::size_t i) {
        if (stop) return;
        if (!write(slots[i % window], ends[i])) {
            refused = true;
            stop = true;
        }
    };
    ParallelControl control;
    control.stopped = [&stop] { return stop.load(); };
    control.window = window;
    forEachInOrder(ends.size(), jobs, work, done, control);
    if (failure) std::rethrow_exception(failure);
    return !refused;
}

}  // namespace talvora
