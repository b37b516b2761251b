#include "tests/support/faulty_file_service.h"

namespace talvora::test {

bool FaultyFileService::fault(const char* name) {
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = ++count_;
    }
    if (beforeOperation) beforeOperation(n, name);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool fails = failAt_ > 0 && (n == failAt_ || (persistent_ && n > failAt_));
    if (fails) {
        ++fired_;
        failed_.emplace_back(name);
    }
    return fails;
}

int FaultyFileService::resolve(const std::string& path, std::string& realPath) {
    return fault("resolve") ? code_ : inner_.resolve(path, realPath);
}
int FaultyFileService::openRead(const std::string& path, Handle& handle) {
    return fault("openRead") ? code_ : inner_.openRead(path, handle);
}
int FaultyFileService::identify(Handle handle, FileIdentity& identity) {
    return fault("identify") ? code_ : inner_.identify(handle, identity);
}
int FaultyFileService::identifyPath(const std::string& path, FileIdentity& identity) {
    return fault("identifyPath") ? code_ : inner_.identifyPath(path, identity);
}
int FaultyFileService::read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) {
    return fault("read") ? code_ : inner_.read(handle, buffer, capacity, got);
}
int FaultyFileService::createTemp(const std::string& dir, const std::string& stem,
                                  std::string& tempPath, Handle& handle) {
    return fault("createTemp") ? code_ : inner_.createTemp(dir, stem, tempPath, handle);
}
int FaultyFileService::write(Handle handle, const char* data, std::size_t size,
                             std::size_t& written) {
    return fault("write") ? code_ : inner_.write(handle, data, size, written);
}
int FaultyFileService::setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) {
    return fault("setOwner") ? code_ : inner_.setOwner(handle, owner, group);
}
int FaultyFileService::setMode(Handle handle, std::uint32_t mode) {
    return fault("setMode") ? code_ : inner_.setMode(handle, mode);
}
int FaultyFileService::sync(Handle handle) { return fault("sync") ? code_ : inner_.sync(handle); }
int FaultyFileService::close(Handle handle) {
    const bool fails = fault("close");
    const int err = inner_.close(handle);
    return fails ? code_ : err;
}
int FaultyFileService::rename(const std::string& from, const std::string& to) {
    return fault("rename") ? code_ : inner_.rename(from, to);
}
int FaultyFileService::syncDir(const std::string& dir) {
    return fault("syncDir") ? code_ : inner_.syncDir(dir);
}
int FaultyFileService::remove(const std::string& path) {
    return fault("remove") ? code_ : inner_.remove(path);
}

int FaultyFileService::link(const std::string& from, const std::string& to) {
    return fault("link") ? code_ : inner_.link(from, to);
}
int FaultyFileService::listFolder(const std::string& dir, std::vector<FolderEntry>& entries) {
    return fault("listFolder") ? code_ : inner_.listFolder(dir, entries);
}
int FaultyFileService::processRunning(long pid, bool& running) {
    return fault("processRunning") ? code_ : inner_.processRunning(pid, running);
}

}  // namespace talvora::test
