// The system's files for a run that can be stopped: once stopped() is true, no file is opened
// for reading and no temporary file is created (both fail with ECANCELED), so that a document
// in progress is either finished, when its new content is already being written, or abandoned
// before anything was written, untouched. Every other operation goes on, so that what is under
// way can finish or be cleaned up: a temporary file removed, an earlier backup put back.
//
// Waiting for a file's lock that another program (or another copy of the tool) holds is bounded
// by lockWait, then fails with ETIMEDOUT, and a stop ends it at once with ECANCELED: a reader
// holding an flock on a page can neither stall a run nor keep a stop signal from ending it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "files/forwarding_file_service.h"
#include "runs/site_run.h"

namespace talvora {

class StoppableFileService final : public ForwardingFileService {
public:
    // stopOpens false: only the lock's wait ends with the stop (a run that writes nothing).
    StoppableFileService(FileService& inner, std::function<bool()> stopped,
                         std::chrono::milliseconds lockWait, bool stopOpens = true)
        : ForwardingFileService(inner),
          stopped_(std::move(stopped)),
          lockWait_(lockWait),
          stopOpens_(stopOpens) {}

    int openReadAt(Handle folder, const std::string& name, Handle& handle) override {
        return stopOpens_ && stopped_() ? ECANCELED : inner_.openReadAt(folder, name, handle);
    }
    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        return stopOpens_ && stopped_() ? ECANCELED
                                        : inner_.createTempAt(folder, stem, name, handle);
    }
    int lock(Handle handle) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + lockWait_;
        // Short pauses at first, for a lock that another copy of the tool holds for one page;
        // never longer than a stop may wait to be noticed.
        std::chrono::milliseconds pause{1};
        constexpr std::chrono::milliseconds kLongestPause{20};
        for (;;) {
            bool locked = false;
            if (int err = inner_.tryLock(handle, locked)) return err;
            if (locked) return 0;
            if (stopped_()) return ECANCELED;
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return ETIMEDOUT;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, kLongestPause);
        }
    }

private:
    std::function<bool()> stopped_;
    std::chrono::milliseconds lockWait_;
    bool stopOpens_;
};

// A job's failure that is only the stop: the file was given up untouched (kNotStarted).
inline IoFailure givenUpWhenStopped(const IoFailure& failure, bool stopped) {
    return failure.code == ECANCELED && stopped ? kNotStarted : failure;
}

}  // namespace talvora
