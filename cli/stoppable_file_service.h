// The system's files for a run that can be stopped: once stopped() is true, no file is opened
// for reading and no temporary file is created (both fail with ECANCELED), so that a document
// in progress is either finished, when its new content is already being written, or abandoned
// before anything was written, untouched. Every other operation goes on, so that what is under
// way can finish or be cleaned up: a temporary file removed, an earlier backup put back.
#pragma once

#include <cerrno>
#include <functional>
#include <utility>

#include "files/forwarding_file_service.h"
#include "runs/site_run.h"

namespace talvora {

class StoppableFileService final : public ForwardingFileService {
public:
    StoppableFileService(FileService& inner, std::function<bool()> stopped)
        : ForwardingFileService(inner), stopped_(std::move(stopped)) {}

    int openReadAt(Handle folder, const std::string& name, Handle& handle) override {
        return stopped_() ? ECANCELED : inner_.openReadAt(folder, name, handle);
    }
    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        return stopped_() ? ECANCELED : inner_.createTempAt(folder, stem, name, handle);
    }

private:
    std::function<bool()> stopped_;
};

// A job's failure that is only the stop: the file was given up untouched (kNotStarted).
inline IoFailure givenUpWhenStopped(const IoFailure& failure, bool stopped) {
    return failure.code == ECANCELED && stopped ? kNotStarted : failure;
}

}  // namespace talvora
