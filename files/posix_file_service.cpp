// The file service on POSIX systems: folders are descriptors, and everything inside one goes
// through the *at calls with O_NOFOLLOW, so no path is resolved twice.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <set>

#include "files/file_service.h"
#include "files/temp_name.h"

namespace talvora {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

int lastError() { return errno != 0 ? errno : EIO; }

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode)) return FileType::Regular;
    if (S_ISDIR(mode)) return FileType::Folder;
    if (S_ISLNK(mode)) return FileType::Link;
    if (S_ISFIFO(mode)) return FileType::Fifo;
    if (S_ISCHR(mode)) return FileType::CharDevice;
    if (S_ISBLK(mode)) return FileType::BlockDevice;
    if (S_ISSOCK(mode)) return FileType::Socket;
    return FileType::Other;
}

FileIdentity toIdentity(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    id.owner = static_cast<std::uint32_t>(st.st_uid);
    id.group = static_cast<std::uint32_t>(st.st_gid);
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    id.type = typeOf(st.st_mode);
    return id;
}

// A descriptor closed when it goes out of scope unless released.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

std::string randomLetters() {
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           (static_cast<std::uint64_t>(::getpid()) << 32)};
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(kTemporaryRandomLength, 'x');
    for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
    return s;
}

// The pid only says who made it; the lock says whether it is in use.
std::string freshTemporaryName(const std::string& stem) {
    return temporaryName(stem, static_cast<unsigned long>(::getpid()), randomLetters());
}

// The extended attribute that marks the tool's temporary files; its value is the file's name,
// so that the file under any other name (the document it replaced, a copy) proves nothing.
constexpr const char* kTempMark = "user.talvora.temporary";

// Whether following the link is refused: a link in a sticky folder that everybody may write,
// owned by neither the caller nor the folder's owner.
bool plantedLink(const struct stat& link, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

void appendName(std::string& real, const std::string& name) {
    if (name == "..") {
        const std::size_t slash = real.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            real = "/";
        else
            real.erase(slash);
        return;
    }
    if (real.empty() || real.back() != '/') real += '/';
    real += name;
}

void splitInto(const std::string& path, std::deque<std::string>& names, bool atFront) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    if (atFront)
        names.insert(names.begin(), parts.begin(), parts.end());
    else
        names.insert(names.end(), parts.begin(), parts.end());
}

int openStart(bool absolute, Fd& at, std::string& real) {
    at.reset(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.fd < 0) return lastError();
    if (absolute) {
        real = "/";
        return 0;
    }
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return lastError();
    real = cwd;
    std::free(cwd);
    return 0;
}

// Walks path one name at a time from the root or the current folder, each step relative to the
// folder reached so far, without following a link except by reading it and walking its text
// under the link rule. Ends with the folder (O_PATH) that holds the last name, which is no link.
int walk(const std::string& path, Fd& parent, std::string& last, std::string& real) {
    if (path.empty()) return ENOENT;
    std::deque<std::string> names;
    splitInto(path, names, false);
    Fd at;
    if (int err = openStart(path[0] == '/', at, real)) return err;
    int links = 0;
    last = ".";
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const bool isLast = names.empty();
        if (name == "..") {
            const int up = ::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (up < 0) return lastError();
            at.reset(up);
            appendName(real, name);
            continue;
        }
        Fd entry(::openat(at.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.fd < 0) return lastError();
        struct stat st {};
        if (::fstat(entry.fd, &st) != 0) return lastError();
        if (S_ISLNK(st.st_mode)) {
            struct stat folder {};
            if (::fstat(at.fd, &folder) != 0) return lastError();
            if (plantedLink(st, folder)) return ENOLINK;
            if (++links > kMaxLinks) return ELOOP;
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(entry.fd, "", target.data(), target.size());
            if (n < 0) return lastError();
            if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
            target.resize(static_cast<std::size_t>(n));
            if (target.empty()) return ENOENT;
            if (target[0] == '/')
                if (int err = openStart(true, at, real)) return err;
            splitInto(target, names, true);
            continue;
        }
        if (isLast) {
            parent.reset(at.release());
            last = name;
            appendName(real, name);
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        at.reset(entry.release());
        appendName(real, name);
    }
    // The path ended at a folder: it holds itself, as ".".
    parent.reset(at.release());
    last = ".";
    return 0;
}

// A descriptor that can be synced and listed, for an O_PATH one.
int reopenFolder(int pathFd, const char* name, int& fd) {
    fd = ::openat(pathFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? lastError() : 0;
}

class PosixFileService final : public FileService {
public:
    int openParent(const std::string& path, Handle& folder, std::string& name,
                   std::string& realPath) override {
        Fd parent;
        if (int err = walk(path, parent, name, realPath)) return err;
        int fd = -1;
        if (int err = reopenFolder(parent.fd, ".", fd)) return err;
        folder = fd;
        return 0;
    }

    int openFolder(const std::string& path, Handle& folder) override {
        Fd parent;
        std::string name, real;
        if (int err = walk(path, parent, name, real)) return err;
        int fd = -1;
        if (int err = reopenFolder(parent.fd, name.c_str(), fd)) return err;
        folder = fd;
        return 0;
    }

    int openSubfolder(Handle folder, const std::string& name, Handle& sub) override {
        int fd = -1;
        if (int err = reopenFolder(static_cast<int>(folder), name.c_str(), fd)) return err;
        sub = fd;
        return 0;
    }

    int closeFolder(Handle folder) override {
        return ::close(static_cast<int>(folder)) == 0 ? 0 : lastError();
    }

    int listFolder(Handle folder, std::vector<FolderEntry>& entries) override {
        entries.clear();
        // fdopendir takes the descriptor over: give it a copy, read from the start.
        const int copy =
            ::openat(static_cast<int>(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (copy < 0) return lastError();
        DIR* d = ::fdopendir(copy);
        if (d == nullptr) {
            const int err = lastError();
            ::close(copy);
            return err;
        }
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

    int syncFolder(Handle folder) override {
        int result = ::fsync(static_cast<int>(folder)) == 0 ? 0 : lastError();
        // Some file systems cannot sync a folder; their renames are as durable as they get.
        if (result == EINVAL || result == ENOTSUP) result = 0;
        return result;
    }

    int identifyFolder(Handle folder, FileIdentity& identity) override {
        return identify(folder, identity);
    }

    int openReadAt(Handle folder, const std::string& name, Handle& handle) override {
        // Non-blocking: opening a FIFO would otherwise wait for a writer. O_NOCTTY: a terminal
        // named as a document does not become the tool's terminal.
        const int fd = ::openat(static_cast<int>(folder), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return lastError();
        handle = fd;
        return 0;
    }

    int identifyAt(Handle folder, const std::string& name, FileIdentity& identity) override {
        struct stat st {};
        if (::fstatat(static_cast<int>(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return lastError();
        identity = toIdentity(st);
        return 0;
    }

    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        const int dir = static_cast<int>(folder);
        if (createUnnamedFirst(dir, stem, name, handle)) return 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = freshTemporaryName(stem);
            Fd fd(::openat(dir, candidate.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.fd < 0) {
                if (errno == EEXIST) continue;
                return lastError();
            }
            // Between the create and the lock another run's sweep may have taken the file for
            // a leftover and removed it: the name must still be this file once it is locked.
            const int lockErr = lockFd(fd.fd, true);
            if (lockErr != 0 && lockErr != ENOLCK && lockErr != ENOTSUP) {
                ::unlinkat(dir, candidate.c_str(), 0);
                return lockErr;
            }
            struct stat mine {
            }, named{};
            if (::fstat(fd.fd, &mine) != 0) return lastError();
            if (::fstatat(dir, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                mine.st_ino != named.st_ino || mine.st_dev != named.st_dev)
                continue;
            // Here the file has its name a moment before its mark: a run killed in between
            // leaves a file that no sweep takes for its own.
            (void)::fsetxattr(fd.fd, kTempMark, candidate.data(), candidate.size(), 0);
            name = candidate;
            handle = fd.release();
            return 0;
        }
        return EEXIST;
    }

    int linkTempAt(Handle handle, Handle folder, const std::string& stem,
                   std::string& name) override {
        const int fd = static_cast<int>(handle), dir = static_cast<int>(folder);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = freshTemporaryName(stem);
            // The open file itself: through its descriptor (privileged), else through /proc.
            int rc = ::linkat(fd, "", dir, candidate.c_str(), AT_EMPTY_PATH);
            if (rc != 0 && errno != EEXIST)
                rc = ::linkat(AT_FDCWD, self.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (rc == 0) {
                name = candidate;
                return 0;
            }
            if (errno != EEXIST) return lastError();
        }
        return EEXIST;
    }

    int renameAt(Handle folder, const std::string& from, const std::string& to) override {
        const int dir = static_cast<int>(folder);
        return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : lastError();
    }

    int renameNoReplaceAt(Handle folder, const std::string& from, const std::string& to) override {
        const int dir = static_cast<int>(folder);
#ifdef RENAME_NOREPLACE
        if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        const int err = lastError();
        // A kernel or file system without the flag: a link fails as well on a name taken.
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
#endif
        if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0)
            return ::unlinkat(dir, from.c_str(), 0) == 0 ? 0 : lastError();
        const int linkErr = lastError();
        if (linkErr != EPERM && linkErr != ENOTSUP && linkErr != EMLINK) return linkErr;
        return claimAndRename(dir, from, to);
    }

    int removeAt(Handle folder, const std::string& name) override {
        return ::unlinkat(static_cast<int>(folder), name.c_str(), 0) == 0 ? 0 : lastError();
    }

    int identify(Handle handle, FileIdentity& identity) override {
        struct stat st {};
        if (::fstat(static_cast<int>(handle), &st) != 0) return lastError();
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

    int copyAttributes(Handle from, Handle to) override {
        std::vector<std::string> have, want;
        if (int err = attributeNames(static_cast<int>(from), want)) {
            // A file system without extended attributes has none to keep.
            if (err == ENOTSUP) return 0;
            return err;
        }
        if (int err = attributeNames(static_cast<int>(to), have); err != 0 && err != ENOTSUP)
            return err;
        // What the new file got from its folder (an inherited default ACL) but the document
        // lacks goes, so that the new file grants nothing the document did not.
        const std::set<std::string> wanted(want.begin(), want.end());
        for (const std::string& name : have) {
            if (wanted.count(name) != 0 || name == kTempMark) continue;
            if (::fremovexattr(static_cast<int>(to), name.c_str()) != 0 && errno != ENODATA)
                return lastError();
        }
        for (const std::string& name : want) {
            if (name == kTempMark) continue;
            std::string value;
            if (int err = attributeValue(static_cast<int>(from), name, value)) {
                if (err == ENODATA) continue;  // removed meanwhile
                return err;
            }
            if (::fsetxattr(static_cast<int>(to), name.c_str(), value.data(), value.size(), 0) != 0)
                return lastError();
        }
        return 0;
    }

    int hasTempMark(Handle handle, const std::string& name, bool& marked) override {
        marked = false;
        std::string value;
        const int err = attributeValue(static_cast<int>(handle), kTempMark, value);
        if (err == ENODATA || err == ENOTSUP) return 0;
        if (err != 0) return err;
        marked = value == name;
        return 0;
    }

    int clearTempMark(Handle handle) override {
        if (::fremovexattr(static_cast<int>(handle), kTempMark) == 0) return 0;
        const int err = lastError();
        return err == ENODATA || err == ENOTSUP ? 0 : err;
    }

    int lock(Handle handle) override { return lockFd(static_cast<int>(handle), true); }

    int tryLock(Handle handle, bool& locked) override {
        const int err = lockFd(static_cast<int>(handle), false);
        locked = err == 0;
        return err == EWOULDBLOCK ? 0 : err;
    }

    int startSync([[maybe_unused]] Handle handle) override {
#ifdef __linux__
        if (::sync_file_range(static_cast<int>(handle), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
            const int err = lastError();
            // Not for this kind of file or file system: the sync that follows does it all.
            return err == ENOSYS || err == EINVAL || err == ESPIPE ? 0 : err;
        }
#endif
        return 0;
    }

    int sync(Handle handle) override {
        return ::fsync(static_cast<int>(handle)) == 0 ? 0 : lastError();
    }

    int close(Handle handle) override {
        // Linux releases the descriptor even when close reports an error: never retry.
        return ::close(static_cast<int>(handle)) == 0 ? 0 : lastError();
    }

    int resolve(const std::string& path, std::string& realPath) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return lastError();
        realPath = resolved;
        std::free(resolved);
        return 0;
    }

private:
    // A new file without a name (O_TMPFILE), locked and marked, then linked under its unique
    // name: it never exists under that name unlocked or unmarked. False where the file system
    // or the system cannot (no O_TMPFILE, no way to link it), for the named way.
    static bool createUnnamedFirst(int dir, const std::string& stem, std::string& name,
                                   Handle& handle) {
#ifdef O_TMPFILE
        Fd fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd.fd < 0) return false;
        const int lockErr = lockFd(fd.fd, true);
        if (lockErr != 0 && lockErr != ENOLCK && lockErr != ENOTSUP) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(fd.fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = freshTemporaryName(stem);
            if (::fsetxattr(fd.fd, kTempMark, candidate.data(), candidate.size(), 0) != 0)
                return false;
            int rc = ::linkat(fd.fd, "", dir, candidate.c_str(), AT_EMPTY_PATH);
            if (rc != 0 && errno != EEXIST)
                rc = ::linkat(AT_FDCWD, self.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (rc == 0) {
                name = candidate;
                handle = fd.release();
                return true;
            }
            if (errno != EEXIST) return false;
        }
#else
        (void)dir, (void)stem, (void)name, (void)handle;
#endif
        return false;
    }

    // Without the flag and without hard links (exFAT or FAT through FUSE): the name is claimed
    // by creating it, which fails on a taken one, and from is renamed over that claim. Only a
    // program that renames over the claim in between is not kept out; a claim that the rename
    // leaves is removed while it is still the one made.
    static int claimAndRename(int dir, const std::string& from, const std::string& to) {
        Fd claim(
            ::openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (claim.fd < 0) return lastError();
        if (::renameat(dir, from.c_str(), dir, to.c_str()) == 0) return 0;
        const int err = lastError();
        struct stat made {
        }, named{};
        if (::fstat(claim.fd, &made) == 0 &&
            ::fstatat(dir, to.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            made.st_ino == named.st_ino && made.st_dev == named.st_dev)
            ::unlinkat(dir, to.c_str(), 0);
        return err;
    }

    static int lockFd(int fd, bool wait) {
        for (;;) {
            if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
            if (errno != EINTR) return lastError();
        }
    }

    static int attributeNames(int fd, std::vector<std::string>& names) {
        names.clear();
        std::string list;
        for (;;) {
            const ssize_t size = ::flistxattr(fd, nullptr, 0);
            if (size < 0) return lastError();
            list.resize(static_cast<std::size_t>(size));
            const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
            if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
            if (got < 0) return lastError();
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t end = list.find('\0', start);
            const std::size_t stop = end == std::string::npos ? list.size() : end;
            if (stop > start) names.push_back(list.substr(start, stop - start));
            start = stop + 1;
        }
        return 0;
    }

    static int attributeValue(int fd, const std::string& name, std::string& value) {
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0) return lastError();
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got =
                size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (got < 0 && errno == ERANGE) continue;
            if (got < 0) return lastError();
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
    }
};

}  // namespace

std::unique_ptr<FileService> makeSystemFileService() {
    return std::make_unique<PosixFileService>();
}

std::string errorText(int code) { return std::strerror(code); }

}  // namespace talvora
