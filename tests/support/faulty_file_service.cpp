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

int FaultyFileService::openParent(const std::string& path, Handle& folder, std::string& name,
                                  std::string& realPath) {
    return fault("openParent") ? code_ : inner_.openParent(path, folder, name, realPath);
}
int FaultyFileService::openFolder(const std::string& path, Handle& folder) {
    return fault("openFolder") ? code_ : inner_.openFolder(path, folder);
}
int FaultyFileService::openSubfolder(Handle folder, const std::string& name, Handle& sub) {
    return fault("openSubfolder") ? code_ : inner_.openSubfolder(folder, name, sub);
}
int FaultyFileService::closeFolder(Handle folder) {
    const bool fails = fault("closeFolder");
    const int err = inner_.closeFolder(folder);
    return fails ? code_ : err;
}
int FaultyFileService::listFolder(Handle folder, std::vector<FolderEntry>& entries) {
    return fault("listFolder") ? code_ : inner_.listFolder(folder, entries);
}
int FaultyFileService::syncFolder(Handle folder) {
    return fault("syncFolder") ? code_ : inner_.syncFolder(folder);
}
int FaultyFileService::identifyFolder(Handle folder, FileIdentity& identity) {
    return fault("identifyFolder") ? code_ : inner_.identifyFolder(folder, identity);
}
int FaultyFileService::openReadAt(Handle folder, const std::string& name, Handle& handle) {
    return fault("openReadAt") ? code_ : inner_.openReadAt(folder, name, handle);
}
int FaultyFileService::identifyAt(Handle folder, const std::string& name, FileIdentity& identity) {
    return fault("identifyAt") ? code_ : inner_.identifyAt(folder, name, identity);
}
int FaultyFileService::createTempAt(Handle folder, const std::string& stem, std::string& name,
                                    Handle& handle) {
    return fault("createTempAt") ? code_ : inner_.createTempAt(folder, stem, name, handle);
}
int FaultyFileService::linkTempAt(Handle handle, Handle folder, const std::string& stem,
                                  std::string& name) {
    return fault("linkTempAt") ? code_ : inner_.linkTempAt(handle, folder, stem, name);
}
int FaultyFileService::renameAt(Handle folder, const std::string& from, const std::string& to) {
    return fault("renameAt") ? code_ : inner_.renameAt(folder, from, to);
}
int FaultyFileService::renameNoReplaceAt(Handle folder, const std::string& from,
                                         const std::string& to) {
    return fault("renameNoReplaceAt") ? code_ : inner_.renameNoReplaceAt(folder, from, to);
}
int FaultyFileService::removeAt(Handle folder, const std::string& name) {
    return fault("removeAt") ? code_ : inner_.removeAt(folder, name);
}
int FaultyFileService::identify(Handle handle, FileIdentity& identity) {
    return fault("identify") ? code_ : inner_.identify(handle, identity);
}
int FaultyFileService::read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) {
    return fault("read") ? code_ : inner_.read(handle, buffer, capacity, got);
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
int FaultyFileService::copyAttributes(Handle from, Handle to) {
    return fault("copyAttributes") ? code_ : inner_.copyAttributes(from, to);
}
int FaultyFileService::hasTempMark(Handle handle, const std::string& name, bool& marked) {
    return fault("hasTempMark") ? code_ : inner_.hasTempMark(handle, name, marked);
}
int FaultyFileService::clearTempMark(Handle handle) {
    return fault("clearTempMark") ? code_ : inner_.clearTempMark(handle);
}
int FaultyFileService::lock(Handle handle) { return fault("lock") ? code_ : inner_.lock(handle); }
int FaultyFileService::tryLock(Handle handle, bool& locked) {
    return fault("tryLock") ? code_ : inner_.tryLock(handle, locked);
}
int FaultyFileService::startSync(Handle handle) {
    return fault("startSync") ? code_ : inner_.startSync(handle);
}
int FaultyFileService::sync(Handle handle) { return fault("sync") ? code_ : inner_.sync(handle); }
int FaultyFileService::close(Handle handle) {
    const bool fails = fault("close");
    const int err = inner_.close(handle);
    return fails ? code_ : err;
}
int FaultyFileService::resolve(const std::string& path, std::string& realPath) {
    return fault("resolve") ? code_ : inner_.resolve(path, realPath);
}

}  // namespace talvora::test
