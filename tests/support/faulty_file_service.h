// A file service that passes every operation to a real one, counting them, and makes the Nth
// operation fail: once, or that one and every one after it. A failed close still releases
// the handle, as a real one does, and so does a failed closeFolder.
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

    int openParent(const std::string& path, Handle& folder, std::string& name,
                   std::string& realPath) override;
    int openFolder(const std::string& path, Handle& folder) override;
    int openSubfolder(Handle folder, const std::string& name, Handle& sub) override;
    int closeFolder(Handle folder) override;
    int listFolder(Handle folder, std::vector<FolderEntry>& entries) override;
    int syncFolder(Handle folder) override;
    int identifyFolder(Handle folder, FileIdentity& identity) override;
    int openReadAt(Handle folder, const std::string& name, Handle& handle) override;
    int identifyAt(Handle folder, const std::string& name, FileIdentity& identity) override;
    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override;
    int linkTempAt(Handle handle, Handle folder, const std::string& stem,
                   std::string& name) override;
    int renameAt(Handle folder, const std::string& from, const std::string& to) override;
    int renameNoReplaceAt(Handle folder, const std::string& from, const std::string& to) override;
    int removeAt(Handle folder, const std::string& name) override;
    int identify(Handle handle, FileIdentity& identity) override;
    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override;
    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override;
    int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) override;
    int setMode(Handle handle, std::uint32_t mode) override;
    int copyAttributes(Handle from, Handle to) override;
    int hasTempMark(Handle handle, const std::string& name, bool& marked) override;
    int clearTempMark(Handle handle) override;
    int lock(Handle handle) override;
    int tryLock(Handle handle, bool& locked) override;
    int startSync(Handle handle) override;
    int sync(Handle handle) override;
    int close(Handle handle) override;
    int resolve(const std::string& path, std::string& realPath) override;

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
