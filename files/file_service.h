// The file operations under the in-place rewrite, kept behind one small interface so that tests
// can make any single operation fail. Every operation returns 0 on success or the system's error
// number (errno) on failure, and never throws. The platform implementation sits in its own file.
//
// Work inside a folder goes through an open handle of that folder: a folder is found once, by
// its path, and every later step (open, create, examine, rename, remove, link, sync) names a
// file relative to that handle and never follows a link in the file's own name. So a folder of
// the path swapped for a link after it was opened cannot redirect a step elsewhere.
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

// What kind of object a name or a handle stands for (a symbolic link is a link, not its target).
enum class FileType { Regular, Folder, Link, Fifo, CharDevice, BlockDevice, Socket, Other };

// One entry of a folder, as the folder itself says.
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
    // The inode's change time: any write, chmod, chown or rename of it moves it, even when the
    // modification time is put back.
    std::int64_t ctimeNs = 0;
    std::uint32_t mode = 0;  // permission bits with setuid, setgid and sticky
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t links = 1;
    FileType type = FileType::Other;

    bool regular() const { return type == FileType::Regular; }
    bool sameFile(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
    bool sameVersion(const FileIdentity& o) const {
        return sameFile(o) && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs &&
               mode == o.mode && owner == o.owner && group == o.group;
    }
};

class FileService {
public:
    using Handle = std::intptr_t;

    virtual ~FileService() = default;

    // Folders. A path is walked one name at a time. Symbolic links on the way are followed,
    // except a link planted by another user: one in a sticky folder that everybody may write,
    // owned by neither the caller nor the folder's owner (ENOLINK), the rule of the kernel's
    // protected-symlinks setting, applied whatever that setting says.

    // Opens the folder that holds what path names (its last link followed too), and gives the
    // name in it; realPath is the way the walk took, without links or "..". A path that ends
    // at a folder (".." or a root) gives the folder itself and the name ".".
    [[nodiscard]] virtual int openParent(const std::string& path, Handle& folder, std::string& name,
                                         std::string& realPath) = 0;
    // Opens the folder path names, following links as openParent does.
    [[nodiscard]] virtual int openFolder(const std::string& path, Handle& folder) = 0;
    // Opens a folder inside an open one; a link is never followed (ELOOP or ENOTDIR).
    [[nodiscard]] virtual int openSubfolder(Handle folder, const std::string& name,
                                            Handle& sub) = 0;
    [[nodiscard]] virtual int closeFolder(Handle folder) = 0;
    // The entries of an open folder, without "." and "..", in no particular order.
    [[nodiscard]] virtual int listFolder(Handle folder, std::vector<FolderEntry>& entries) = 0;
    // Makes the folder's entries (a rename into it) durable.
    [[nodiscard]] virtual int syncFolder(Handle folder) = 0;
    [[nodiscard]] virtual int identifyFolder(Handle folder, FileIdentity& identity) = 0;

    // Files inside an open folder; none of these follows a link in name.

    // Opens for reading without waiting (a FIFO or a device never blocks the open); the caller
    // checks the type before reading.
    [[nodiscard]] virtual int openReadAt(Handle folder, const std::string& name,
                                         Handle& handle) = 0;
    [[nodiscard]] virtual int identifyAt(Handle folder, const std::string& name,
                                         FileIdentity& identity) = 0;
    // Creates a new file that did not exist, with a unique name derived from stem, readable and
    // writable by its owner only, and holds its lock (see lock) until it is closed. Where the
    // system can, the file carries the tool's mark naming it (hasTempMark) from the moment its
    // name exists.
    [[nodiscard]] virtual int createTempAt(Handle folder, const std::string& stem,
                                           std::string& name, Handle& handle) = 0;
    // Gives the open file one more name (a hard link), unique and derived from stem like a
    // temporary file's; the file itself is linked, not whatever its old name holds by now.
    [[nodiscard]] virtual int linkTempAt(Handle handle, Handle folder, const std::string& stem,
                                         std::string& name) = 0;
    // Atomically puts from in the place of to, replacing it.
    [[nodiscard]] virtual int renameAt(Handle folder, const std::string& from,
                                       const std::string& to) = 0;
    // Gives from the name to only while that name is free, in one step: EEXIST when it is
    // taken, whatever took it a moment before; nothing is ever replaced.
    [[nodiscard]] virtual int renameNoReplaceAt(Handle folder, const std::string& from,
                                                const std::string& to) = 0;
    [[nodiscard]] virtual int removeAt(Handle folder, const std::string& name) = 0;

    // Open files.
    [[nodiscard]] virtual int identify(Handle handle, FileIdentity& identity) = 0;
    // Reads up to capacity bytes; got == 0 means end of file.
    [[nodiscard]] virtual int read(Handle handle, char* buffer, std::size_t capacity,
                                   std::size_t& got) = 0;
    // Writes some of the bytes; written tells how many.
    [[nodiscard]] virtual int write(Handle handle, const char* data, std::size_t size,
                                    std::size_t& written) = 0;
    [[nodiscard]] virtual int setOwner(Handle handle, std::uint32_t owner, std::uint32_t group) = 0;
    [[nodiscard]] virtual int setMode(Handle handle, std::uint32_t mode) = 0;
    // Makes the extended attributes of to those of from, access control lists included, the
    // tool's mark of a temporary file apart (neither copied nor removed); an attribute that
    // cannot be set fails (ENOTSUP where to's file system keeps none).
    [[nodiscard]] virtual int copyAttributes(Handle from, Handle to) = 0;
    // The mark createTempAt gives a new file: proof that a file of that name is the tool's own
    // temporary file, which no user's file carries by chance. Once the file has another name the
    // mark proves nothing; clearTempMark takes it off (a file system without one succeeds).
    [[nodiscard]] virtual int hasTempMark(Handle handle, const std::string& name, bool& marked) = 0;
    [[nodiscard]] virtual int clearTempMark(Handle handle) = 0;
    // The tool's own lock on a file, held by this handle until it is closed: waits for it, or
    // only tries (locked tells). Copies of the tool take it on a document while they rewrite
    // it and on their temporary files while they exist. A file system without locks gives
    // ENOLCK or ENOTSUP.
    [[nodiscard]] virtual int lock(Handle handle) = 0;
    [[nodiscard]] virtual int tryLock(Handle handle, bool& locked) = 0;
    // Starts writing the file's data to the disk and returns without waiting for it, so that
    // the sync that must still follow finds it written. Only a hint: a system without such a
    // call does nothing and succeeds.
    [[nodiscard]] virtual int startSync(Handle handle) = 0;
    // Flushes the file's data to the disk.
    [[nodiscard]] virtual int sync(Handle handle) = 0;
    // Releases the handle even when it reports a failure.
    [[nodiscard]] virtual int close(Handle handle) = 0;

    // The path with every symbolic link and doubled separator resolved, for people; the file
    // must exist. No step of a rewrite works by it.
    [[nodiscard]] virtual int resolve(const std::string& path, std::string& realPath) = 0;
};

// The operating system's files.
std::unique_ptr<FileService> makeSystemFileService();

// The system's text for an error number.
std::string errorText(int code);

}  // namespace talvora
