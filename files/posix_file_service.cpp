// The file service on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/file_service.h"

namespace talvora {
namespace {

// Longest part of the document's name kept in a temporary name, so that the temporary name
// stays within the file system's limit on one name.
constexpr std::size_t kStemLimit = 96;

int lastError() { return errno != 0 ? errno : EIO; }

FileIdentity toIdentity(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    id.owner = static_cast<std::uint32_t>(st.st_uid);
    id.group = static_cast<std::uint32_t>(st.st_gid);
    id.regular = S_ISREG(st.st_mode);
    return id;
}

class PosixFileService final : public FileService {
public:
    int resolve(const std::string& path, std::string& realPath) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return lastError();
        realPath = resolved;
        std::free(resolved);
        return 0;
    }

    int openRead(const std::string& path, Handle& handle) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return lastError();
        handle = fd;
        return 0;
    }

    int identify(Handle handle, FileIdentity& identity) override {
        struct stat st {};
        if (::fstat(static_cast<int>(handle), &st) != 0) return lastError();
        identity = toIdentity(st);
        return 0;
    }

    int identifyPath(const std::string& path, FileIdentity& identity) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return lastError();
        identity = toIdentity(st);
        return 0;
    }

    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override {
        for (;;) {
            const ssize_t n = ::read(static_cast<int>(handle), buffer, capacity);
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return 0;
            }
            if (errno != EINTR) return lastError();
        }
    }

    int createTemp(const std::string& dir, const std::string& stem, std::string& tempPath,
                   Handle& handle) override {
        // The name carries the process id so that a later run can tell a leftover of a killed
        // run from the file of a copy that is still running.
        const std::string shortStem = stem.substr(0, kStemLimit);
        const std::string suffix = ".tmp";
        std::string name =
            dir + "/." + shortStem + ".talvora-" + std::to_string(::getpid()) + "-XXXXXX" + suffix;
        const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd < 0) return lastError();
        tempPath = name;
        handle = fd;
        return 0;
    }

    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override {
        for (;;) {
            const ssize_t n = ::write(static_cast<int>(handle), data, size);
            if (n >= 0) {
                written = static_cast<std::size_t>(n);
                return 0;
            }
            if (errno != EINTR) return lastError();
        }
    }

    int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) override {
        return ::fchown(static_cast<int>(handle), owner, group) == 0 ? 0 : lastError();
    }

    int setMode(Handle handle, std::uint32_t mode) override {
        return ::fchmod(static_cast<int>(handle), mode) == 0 ? 0 : lastError();
    }

    int sync(Handle handle) override {
        return ::fsync(static_cast<int>(handle)) == 0 ? 0 : lastError();
    }

    int close(Handle handle) override {
        // Linux releases the descriptor even when close reports an error: never retry.
        return ::close(static_cast<int>(handle)) == 0 ? 0 : lastError();
    }

    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
    }

    int syncDir(const std::string& dir) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return lastError();
        int result = ::fsync(fd) == 0 ? 0 : lastError();
        // Some file systems cannot sync a folder; their renames are as durable as they get.
        if (result == EINVAL || result == ENOTSUP) result = 0;
        ::close(fd);
        return result;
    }

    int remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : lastError();
    }

    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
    }

    int listFolder(const std::string& dir, std::vector<FolderEntry>& entries) override {
        entries.clear();
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return lastError();
        int result = 0;
        for (;;) {
            errno = 0;
            const struct dirent* e = ::readdir(d);
            if (e == nullptr) {
                result = errno;
                break;
            }
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            FolderEntry entry{name, FolderEntry::Kind::Other};
            if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISREG(st.st_mode))
                    entry.kind = FolderEntry::Kind::File;
                else if (S_ISDIR(st.st_mode))
                    entry.kind = FolderEntry::Kind::Folder;
                else if (S_ISLNK(st.st_mode))
                    entry.kind = FolderEntry::Kind::Link;
            }
            entries.push_back(std::move(entry));
        }
        ::closedir(d);
        return result;
    }

    int processRunning(long pid, bool& running) override {
        if (pid <= 0) return EINVAL;
        // Signal 0 only asks; EPERM means the process exists but belongs to someone else.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
            running = true;
            return 0;
        }
        if (errno == ESRCH) {
            running = false;
            return 0;
        }
        return lastError();
    }
};

}  // namespace

std::unique_ptr<FileService> makeSystemFileService() {
    return std::make_unique<PosixFileService>();
}

std::string errorText(int code) { return std::strerror(code); }

}  // namespace talvora
