// The file operations under the in-place rewrite, kept behind one small interface so that tests
// can make any single operation fail. Every operation returns 0 on success or the system's error
// number (errno) on failure, and never throws. The platform implementation sits in its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvora {

// The separator that joins a folder and a name, and the separators that split a path: Windows
// takes the slash as well as the backslash.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
#endif

// One entry of a folder, as the folder itself says (a symbolic link is a link, not its target).
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other };
    std::string name;
    Kind kind = Kind::Other;
};

// What identifies one version of a file: if any of these differ, somebody changed it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint32_t mode = 0;  // permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool regular = false;

    bool sameVersion(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};

class FileService {
public:
    using Handle = std::intptr_t;

    virtual ~FileService() = default;

    // The path with every symbolic link and doubled separator resolved; the file must exist.
    [[nodiscard]] virtual int resolve(const std::string& path, std::string& realPath) = 0;
    [[nodiscard]] virtual int openRead(const std::string& path, Handle& handle) = 0;
    [[nodiscard]] virtual int identify(Handle handle, FileIdentity& identity) = 0;
    [[nodiscard]] virtual int identifyPath(const std::string& path, FileIdentity& identity) = 0;
    // Reads up to capacity bytes; got == 0 means end of file.
    [[nodiscard]] virtual int read(Handle handle, char* buffer, std::size_t capacity,
                                   std::size_t& got) = 0;
    // Creates a new file that did not exist, with a unique name in dir derived from stem,
    // readable and writable by its owner only.
    [[nodiscard]] virtual int createTemp(const std::string& dir, const std::string& stem,
                                         std::string& tempPath, Handle& handle) = 0;
    // Writes some of the bytes; written tells how many.
    [[nodiscard]] virtual int write(Handle handle, const char* data, std::size_t size,
                                    std::size_t& written) = 0;
    [[nodiscard]] virtual int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) = 0;
    [[nodiscard]] virtual int setMode(Handle handle, std::uint32_t mode) = 0;
    // Flushes the file's data to the disk.
    [[nodiscard]] virtual int sync(Handle handle) = 0;
    // Releases the handle even when it reports a failure.
    [[nodiscard]] virtual int close(Handle handle) = 0;
    // Atomically puts from in the place of to, replacing it.
    [[nodiscard]] virtual int rename(const std::string& from, const std::string& to) = 0;
    // Makes the folder's entries (a rename into it) durable.
    [[nodiscard]] virtual int syncDir(const std::string& dir) = 0;
    [[nodiscard]] virtual int remove(const std::string& path) = 0;
    // Makes to a second name (hard link) of the file from; to must not exist.
    [[nodiscard]] virtual int link(const std::string& from, const std::string& to) = 0;
    // The entries of a folder, without "." and "..", in no particular order.
    [[nodiscard]] virtual int listFolder(const std::string& dir,
                                         std::vector<FolderEntry>& entries) = 0;
    // Whether a process with this id runs now (on this machine), for telling leftovers of a
    // killed run from the temporary files of a running one.
    [[nodiscard]] virtual int processRunning(long pid, bool& running) = 0;
};

// The operating system's files.
std::unique_ptr<FileService> makeSystemFileService();

// The system's text for an error number.
std::string errorText(int code);

}  // namespace talvora
