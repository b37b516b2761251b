// A file service that passes every operation to another one: the base of services that change
// a few operations of a real one (a run that can be stopped, a file system without hard links).
#pragma once

#include "files/file_service.h"

namespace talvora {

class ForwardingFileService : public FileService {
public:
    explicit ForwardingFileService(FileService& inner) : inner_(inner) {}

    int openParent(const std::string& path, Handle& folder, std::string& name,
                   std::string& realPath) override {
        return inner_.openParent(path, folder, name, realPath);
    }
    int openFolder(const std::string& path, Handle& folder) override {
        return inner_.openFolder(path, folder);
    }
    int openSubfolder(Handle folder, const std::string& name, Handle& sub) override {
        return inner_.openSubfolder(folder, name, sub);
    }
    int closeFolder(Handle folder) override { return inner_.closeFolder(folder); }
    int listFolder(Handle folder, std::vector<FolderEntry>& entries) override {
        return inner_.listFolder(folder, entries);
    }
    int syncFolder(Handle folder) override { return inner_.syncFolder(folder); }
    int identifyFolder(Handle folder, FileIdentity& identity) override {
        return inner_.identifyFolder(folder, identity);
    }
    int openReadAt(Handle folder, const std::string& name, Handle& handle) override {
        return inner_.openReadAt(folder, name, handle);
    }
    int identifyAt(Handle folder, const std::string& name, FileIdentity& identity) override {
        return inner_.identifyAt(folder, name, identity);
    }
    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        return inner_.createTempAt(folder, stem, name, handle);
    }
    int linkTempAt(Handle handle, Handle folder, const std::string& stem,
                   std::string& name) override {
        return inner_.linkTempAt(handle, folder, stem, name);
    }
    int renameAt(Handle folder, const std::string& from, const std::string& to) override {
        return inner_.renameAt(folder, from, to);
    }
    int renameNoReplaceAt(Handle folder, const std::string& from, const std::string& to) override {
        return inner_.renameNoReplaceAt(folder, from, to);
    }
    int removeAt(Handle folder, const std::string& name) override {
        return inner_.removeAt(folder, name);
    }
    int identify(Handle handle, FileIdentity& identity) override {
        return inner_.identify(handle, identity);
    }
    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override {
        return inner_.read(handle, buffer, capacity, got);
    }
    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override {
        return inner_.write(handle, data, size, written);
    }
    int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) override {
        return inner_.setOwner(handle, owner, group);
    }
    int setMode(Handle handle, std::uint32_t mode) override { return inner_.setMode(handle, mode); }
    int copyAttributes(Handle from, Handle to) override { return inner_.copyAttributes(from, to); }
    int hasTempMark(Handle handle, const std::string& name, bool& marked) override {
        return inner_.hasTempMark(handle, name, marked);
    }
    int clearTempMark(Handle handle) override { return inner_.clearTempMark(handle); }
    int lock(Handle handle) override { return inner_.lock(handle); }
    int tryLock(Handle handle, bool& locked) override { return inner_.tryLock(handle, locked); }
    int startSync(Handle handle) override { return inner_.startSync(handle); }
    int sync(Handle handle) override { return inner_.sync(handle); }
    int close(Handle handle) override { return inner_.close(handle); }
    int resolve(const std::string& path, std::string& realPath) override {
        return inner_.resolve(path, realPath);
    }

protected:
    FileService& inner_;
};

}  // namespace talvora
