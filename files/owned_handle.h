// Handles of a file service that close themselves: an open file (OpenFile) or an open folder
// (OpenFolder) is closed when its owner goes out of scope, so that no way out of a function, an
// early return or an exception, leaves it open. The close's own result is of no use there (the
// handle is released either way), so it is dropped.
#pragma once

#include <utility>

#include "files/file_service.h"

namespace talvora {

template <int (FileService::*Close)(FileService::Handle)>
class OwnedHandle {
public:
    OwnedHandle() = default;
    // Takes over a handle that files has just opened.
    OwnedHandle(FileService& files, FileService::Handle handle) : files_(&files), handle_(handle) {}
    ~OwnedHandle() { reset(); }

    OwnedHandle(OwnedHandle&& o) noexcept
        : files_(std::exchange(o.files_, nullptr)), handle_(o.handle_) {}
    OwnedHandle& operator=(OwnedHandle&& o) noexcept {
        if (this != &o) {
            reset();
            files_ = std::exchange(o.files_, nullptr);
            handle_ = o.handle_;
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    FileService::Handle get() const { return handle_; }
    // Whether it holds a handle still to be closed.
    bool open() const { return files_ != nullptr; }

    // Closes it now.
    void reset() {
        if (files_ != nullptr) (void)(files_->*Close)(handle_);
        files_ = nullptr;
    }

private:
    FileService* files_ = nullptr;
    FileService::Handle handle_ = 0;
};

using OpenFile = OwnedHandle<&FileService::close>;
using OpenFolder = OwnedHandle<&FileService::closeFolder>;

}  // namespace talvora
