// A file service that passes every operation to another one: the base of services that change
// a few operations of a real one (a run that can be stopped, a file system without hard links).
#pragma once

#include "files/file_service.h"

namespace talvora {

class ForwardingFileService : public FileService {
public:
    explicit ForwardingFileService(FileService& inner) : inner_(inner) {}

    int resolve(const std::string& path, std::string& realPath) override {
        return inner_.resolve(path, realPath);
    }
    int openRead(const std::string& path, Handle& handle) override {
        return inner_.openRead(path, handle);
    }
    int identify(Handle handle, FileIdentity& identity) override {
        return inner_.identify(handle, identity);
    }
    int identifyPath(const std::string& path, FileIdentity& identity) override {
        return inner_.identifyPath(path, identity);
    }
    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override {
        return inner_.read(handle, buffer, capacity, got);
    }
    int createTemp(const std::string& dir, const std::string& stem, std::string& tempPath,
                   Handle& handle) override {
        return inner_.createTemp(dir, stem, tempPath, handle);
    }
    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override {
        return inner_.write(handle, data, size, written);
    }
    int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) override {
        return inner_.setOwner(handle, owner, group);
    }
    int setMode(Handle handle, std::uint32_t mode) override { return inner_.setMode(handle, mode); }
    int sync(Handle handle) override { return inner_.sync(handle); }
    int close(Handle handle) override { return inner_.close(handle); }
    int rename(const std::string& from, const std::string& to) override {
        return inner_.rename(from, to);
    }
    int syncDir(const std::string& dir) override { return inner_.syncDir(dir); }
    int remove(const std::string& path) override { return inner_.remove(path); }
    int link(const std::string& from, const std::string& to) override {
        return inner_.link(from, to);
    }
    int listFolder(const std::string& dir, std::vector<FolderEntry>& entries) override {
        return inner_.listFolder(dir, entries);
    }
    int processRunning(long pid, bool& running) override {
        return inner_.processRunning(pid, running);
    }

protected:
    FileService& inner_;
};

}  // namespace talvora
