// A file service that passes every operation to a real one, counting them, and makes the Nth
// operation fail: once, or that one and every one after it. A failed close still releases
// the handle, as a real one does.
#pragma once

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_service.h"

namespace talvora::test {

class FaultyFileService final : public FileService {
public:
    explicit FaultyFileService(FileService& inner) : inner_(inner) {}

    // Fail operation number n (1-based) with error code; persistent: every later one too.
    void failAt(int n, bool persistent, int code = EIO) {
        failAt_ = n;
        persistent_ = persistent;
        code_ = code;
    }
    int operations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    int faultsFired() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }
    // The names of the operations that failed, in order.
    std::vector<std::string> failedOperations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }
    // Called before each operation with its number and name.
    std::function<void(int, const char*)> beforeOperation;

    int resolve(const std::string& path, std::string& realPath) override;
    int openRead(const std::string& path, Handle& handle) override;
    int identify(Handle handle, FileIdentity& identity) override;
    int identifyPath(const std::string& path, FileIdentity& identity) override;
    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override;
    int createTemp(const std::string& dir, const std::string& stem, std::string& tempPath,
                   Handle& handle) override;
    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override;
    int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) override;
    int setMode(Handle handle, std::uint32_t mode) override;
    int sync(Handle handle) override;
    int close(Handle handle) override;
    int rename(const std::string& from, const std::string& to) override;
    int syncDir(const std::string& dir) override;
    int remove(const std::string& path) override;
    int link(const std::string& from, const std::string& to) override;
    int listFolder(const std::string& dir, std::vector<FolderEntry>& entries) override;
    int processRunning(long pid, bool& running) override;

private:
    // True when this operation is to fail.
    bool fault(const char* name);

    FileService& inner_;
    // Runs of several threads share one count.
    mutable std::mutex mutex_;
    int count_ = 0;
    int failAt_ = 0;
    bool persistent_ = false;
    int code_ = EIO;
    int fired_ = 0;
    std::vector<std::string> failed_;
};

}  // namespace talvora::test
