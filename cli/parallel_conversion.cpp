#include "cli/parallel_conversion.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "runs/ordered_parallel.h"
#include "transform/converter.h"
#include "transform/line_text.h"
#include "transform/markup_transform.h"
#include "transform/reuse_pool.h"

namespace talvora {
namespace {

// Pieces large enough that starting one costs nothing beside converting it, small enough that
// the last ones do not leave threads idle for long.
constexpr std::size_t kSmallestPiece = std::size_t{64} << 10;
constexpr std::size_t kLargestPiece = std::size_t{1} << 20;
// Beyond this many threads the pieces come no faster (the writing, the plan built first and the
// process around them take the rest), while each would hold a piece and its result.
constexpr int kMostThreads = 8;
// Shorter texts take longer to hand out than to convert on one thread.
constexpr std::size_t kShortestText = std::size_t{256} << 10;

}  // namespace

bool worthConvertingInParallel(std::size_t size, int jobs) {
    return jobs > 1 && size >= kShortestText;
}

namespace {

// A text of size bytes cut as pieceEnd(from, target) says, each piece's result made by
// convertPiece(from, to, converter, result) on a thread, the results handed to write in order.
template <class PieceEnd, class ConvertPiece>
bool convertPiecesInOrder(std::size_t size, int jobs, const PieceEnd& pieceEnd,
                          const ConvertPiece& convertPiece, const ChunkWriter& write) {
    jobs = std::clamp(jobs, 1, kMostThreads);
    const auto threads = static_cast<std::size_t>(jobs);
    const std::size_t target = std::clamp(size / (16 * threads), kSmallestPiece, kLargestPiece);
    // Cut as the pieces are started, not all at first: reading the text where a piece ends
    // brings that part of a mapped text into memory. No piece is shorter than target but the
    // last, so this many cover the text; those after the last cut are empty.
    const std::size_t count = size / target + 1;
    std::mutex cutMutex;
    std::vector<std::size_t> ends;
    auto endOf = [&](std::size_t i) {
        const std::lock_guard<std::mutex> lock(cutMutex);
        while (ends.size() <= i) ends.push_back(pieceEnd(ends.empty() ? 0 : ends.back(), target));
        return ends[i];
    };
    // A piece's result waits in its slot until its turn; a slot is used again, memory and all,
    // only after the piece before in it was handed on (the window of forEachInOrder). Two slots
    // a thread, so that a thread done ahead of a slower piece goes on with another.
    const std::size_t window = 2 * threads + 1;
    std::vector<std::string> slots(window);
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::exception_ptr failure;

    auto work = [&](std::size_t i) {
        try {
            const std::size_t from = i == 0 ? 0 : endOf(i - 1), to = endOf(i);
            std::string& slot = slots[i % window];
            if (from == to) {
                slot.clear();
                return;
            }
            // The thread's context for the piece: one leased for each piece under way.
            Lease<Converter> converter;
            convertPiece(from, to, converter.get(), slot);
        } catch (...) {
            // Taken up on the calling thread once every thread has stopped.
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    auto done = [&](std::size_t i) {
        const std::string& result = slots[i % window];
        if (stop || result.empty()) return;
        if (!write(result, endOf(i))) stop = true;
    };
    ParallelControl control;
    control.stopped = [&stop] { return stop.load(); };
    control.window = window;
    forEachInOrder(count, jobs, work, done, control);
    // Stopped without a failure: the writer refused a piece.
    if (failure) std::rethrow_exception(failure);
    return !stop;
}

void throwIfOutOfMemory(const ConversionResult& result) {
    if (result.status == ConversionStatus::OutOfMemory) throw std::bad_alloc();
}

}  // namespace

bool convertInParallel(std::string_view text, int jobs, const ChunkWriter& write) {
    return convertPiecesInOrder(
        text.size(), jobs,
        [text](std::size_t from, std::size_t target) {
            return compiledPieceEnd(text, from, target);
        },
        [text](std::size_t from, std::size_t to, Converter& converter, std::string& result) {
            throwIfOutOfMemory(converter.convert(text.substr(from, to - from), {}, result));
        },
        write);
}

bool convertLinesInParallel(std::string_view bytes, int jobs, const ChunkWriter& write) {
    return convertPiecesInOrder(
        bytes.size(), jobs,
        [bytes](std::size_t from, std::size_t target) {
            return lineTextPieceEnd(bytes, from, target);
        },
        [bytes](std::size_t from, std::size_t to, Converter& converter, std::string& result) {
            Lease<std::string> lines;
            lines.get().clear();
            appendLineText(bytes, from, to, lines.get());
            // A piece that no cut divides may be the whole page: its line text is not kept.
            if (to - from > kLargestPiece * 4) lines.letGo();
            throwIfOutOfMemory(converter.convert(lines.get(), {}, result));
        },
        write);
}

bool convertTextOnlyInParallel(std::string_view html, const DocumentOptions& options, int jobs,
                               const ChunkWriter& write) {
    jobs = std::clamp(jobs, 1, kMostThreads);
    const auto threads = static_cast<std::size_t>(jobs);
    const std::size_t target =
        std::clamp(html.size() / (16 * threads), kSmallestPiece, kLargestPiece);
    const std::size_t count = html.size() / target + 1;
    std::mutex cutMutex;
    std::vector<std::size_t> ends;
    auto endOf = [&](std::size_t i) {
        const std::lock_guard<std::mutex> lock(cutMutex);
        while (ends.size() <= i)
            ends.push_back(textOnlyPieceEnd(html, ends.empty() ? 0 : ends.back(), target));
        return ends[i];
    };
    // A page that cannot be cut streams on this thread rather than wait whole in one slot.
    if (endOf(0) == html.size())
        return transformTextOnlyInChunks(html, options, write, nullptr, kLargestPiece);
    const std::size_t window = 2 * threads + 1;
    std::vector<std::string> slots(window);
    std::vector<char> shared(window);  // whether the page's reading is as at its start there
    std::atomic<bool> stop{false};
    std::size_t rest = html.size();  // where the page goes on as one stream
    std::mutex failureMutex;
    std::exception_ptr failure;

    auto work = [&](std::size_t i) {
        try {
            const std::size_t from = i == 0 ? 0 : endOf(i - 1), to = endOf(i);
            if (from == to || stop) {
                slots[i % window].clear();
                return;
            }
            shared[i % window] =
                transformTextOnlyPiece(html, from, to, options, slots[i % window]) ? 1 : 0;
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    // A piece whose end the page's reading does not share (a block tag inside a comment, svg, a
    // script) is converted again with the pieces after it as one, on this thread, 2, 4, 8 and 16
    // pieces long (so at most twice the work of the stretch) until an end is shared; past that,
    // the rest of the page streams.
    constexpr std::size_t kLongestJoin = 16;
    std::size_t joinFirst = 0;  // the first piece of the join, when joining
    bool joining = false;
    std::string joined;
    auto done = [&](std::size_t i) {
        if (stop) return;
        const std::size_t from = i == 0 ? 0 : endOf(i - 1), to = endOf(i);
        if (from == to) return;
        const std::string* result = &slots[i % window];
        if (joining) {
            // The page's last piece ends where its reading is always shared.
            const std::size_t length = i - joinFirst + 1;
            if ((length & (length - 1)) != 0 && to < html.size()) return;
            const std::size_t joinFrom = joinFirst == 0 ? 0 : endOf(joinFirst - 1);
            if (!transformTextOnlyPiece(html, joinFrom, to, options, joined)) {
                if (length >= kLongestJoin) {
                    rest = joinFrom;
                    stop = true;
                }
                return;
            }
            joining = false;
            result = &joined;
        } else if (shared[i % window] == 0) {
            joining = true;
            joinFirst = i;
            return;
        }
        if (!result->empty() && !write(*result, to)) stop = true;
    };
    ParallelControl control;
    control.stopped = [&stop] { return stop.load(); };
    control.window = window;
    forEachInOrder(count, jobs, work, done, control);
    if (failure) std::rethrow_exception(failure);
    if (rest < html.size())
        return transformTextOnlyInChunks(html, options, write, nullptr, kLargestPiece, rest);
    return !stop;
}

}  // namespace talvora
