// Reading a document whole and replacing it safely with new content.
//
// loadFile walks the document's path once (file_service.h: links followed except one planted by
// another user in a shared sticky folder) to the folder that really holds it, keeps that folder
// and the document open, takes the tool's lock on the document (so that two copies of the tool
// rewrite one document one after the other, each from what the other left) and reads it whole.
// Only a regular file is read; anything else fails at once, named by its type.
//
// replaceFile writes the new content to a new, uniquely named and locked temporary file in that
// folder, checks every write, gives it the document's owner, group, mode bits (setuid, setgid
// and sticky included; with ModeKeeping::OwnerWritable made writable by the owner) and extended
// attributes (the ACL among them), flushes it to the disk, checks that the document is still the
// version that was read (inode, size, modification and change time, mode, owner) and still has its
// name, and renames the temporary file over it in one atomic step, then makes the folder durable.
// On every failure before the rename the temporary file is removed and the document stays byte for
// byte as it was, attributes and all. A symbolic link stays a link.
//
// A run over many documents may prepare each new file with its flush only started, and flush a
// group of them one after the other just before their renames (group_commit.h): the first flush
// then commits the file system's journal for the whole group, and the others find their data
// written. commitFile flushes a prepared file that is not flushed yet, so nothing is ever renamed
// over a document before its content is on the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file_service.h"
#include "files/io_failure.h"
#include "files/owned_handle.h"

namespace talvora {

// A document as it was read. The folder that holds it and the document itself stay open, the
// document locked, until the LoadedFile is dropped or closed.
class LoadedFile {
public:
    LoadedFile() = default;
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;
    LoadedFile(LoadedFile&& other) noexcept = default;
    LoadedFile& operator=(LoadedFile&& other) noexcept;
    ~LoadedFile() { close(); }
    void close();
    // Each half of close: the document (and its lock), or its folder.
    void closeDocument() { document.reset(); }
    void closeFolder() { folderHandle.reset(); }

    FileService::Handle folder() const { return folderHandle.get(); }
    FileService::Handle handle() const { return document.get(); }

    OpenFolder folderHandle;
    OpenFile document;
    std::string name;      // in folder
    std::string realPath;  // the way to it without links, for messages
    FileIdentity identity;
    std::string bytes;
};

// The new content under a temporary name beside the document, with the document's attributes,
// not yet in its place. Removed when dropped unless it was put in place.
class PreparedFile {
public:
    PreparedFile() = default;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    ~PreparedFile() { discard(); }
    void discard();
    // After its rename: the name is gone, the handle (and its lock) is released.
    void renamed();

    FileService* files = nullptr;
    FileService::Handle folder = 0;  // the document's, not owned
    OpenFile handle;
    bool live = false;     // its name is in the folder, to be removed unless renamed
    bool flushed = false;  // its content is on the disk
    std::string name;
};

// Whether prepareFile flushes the new file before it returns, or only starts its writing, the
// flush left to flushPrepared (or commitFile) later.
enum class Flush { Now, Started };

// Whether loadFile waits for the tool's lock on the document, or gives up at once with kLockBusy
// when another copy of the tool (or another document of the same run) holds it.
enum class LockWait { Block, Try };
inline const IoFailure kLockBusy =
    IoFailure::of(IoFailure::Kind::LockBusy, "the file is locked by another run of the tool");
// A lock's wait that the file service bounds (ETIMEDOUT) and that ran out.
inline const IoFailure kLockedElsewhere =
    IoFailure::of(IoFailure::Kind::LockedElsewhere, "locked by another program; left as it is");

// Reads the whole regular file behind path, into the memory of out.bytes if it holds any. within,
// when given, is the real path of a folder the file must lie in (a walked tree): a way that leads
// elsewhere fails. A file of more than sizeLimit bytes (when not 0) is not read: it fails as too
// large for the memory available.
IoFailure loadFile(FileService& files, const std::string& path, LoadedFile& out,
                   const std::string& within = {}, LockWait wait = LockWait::Block,
                   std::uint64_t sizeLimit = 0);

// Whether the new file's permission bits are the document's exactly, read-only included, or the
// document's plus the owner's write permission (the window's rewrite: its new file never carries
// the read-only mark).
enum class ModeKeeping { Exact, OwnerWritable };

// Writes content beside the document with all of its attributes (ownerWrite: plus the owner's
// write permission).
IoFailure prepareFile(FileService& files, const LoadedFile& file, std::string_view content,
                      bool ownerWrite, PreparedFile& out, Flush flush = Flush::Now);

// prepareFile in steps, for content made piece by piece and never held whole: the temporary
// file created empty, each piece appended, then the document's attributes and the flush. A
// failure at any step leaves the temporary file to be removed with out.
IoFailure startPrepared(FileService& files, const LoadedFile& file, PreparedFile& out);
IoFailure appendPrepared(FileService& files, PreparedFile& prepared, std::string_view piece);
IoFailure finishPrepared(FileService& files, const LoadedFile& file, PreparedFile& prepared,
                         bool ownerWrite, Flush flush = Flush::Now);

// Flushes a prepared file whose flush was only started; nothing to do for one flushed already.
IoFailure flushPrepared(FileService& files, PreparedFile& prepared);

// Whether the document is still the version that was read, under its name.
IoFailure checkUnchanged(FileService& files, const LoadedFile& file);

// Who makes the folder durable after the rename: the replacement itself, or the caller, who
// syncs the document's folder before the new content counts as durable (a run over many files
// of a folder syncs it once after a group of them).
enum class FolderSync { Now, ByCaller };

// Flushes the prepared file if it is not flushed yet, checks the document once more and renames
// the prepared file over it; durable on success (once its folder is synced, with ByCaller).
// On Windows, which replaces no open file, the document is closed (and its lock released)
// just before the rename.
IoFailure commitFile(FileService& files, LoadedFile& file, PreparedFile& prepared,
                     FolderSync folderSync = FolderSync::Now);

// Replaces the loaded file's content by newContent, as described above.
IoFailure replaceFile(FileService& files, LoadedFile& file, std::string_view newContent,
                      FolderSync folderSync = FolderSync::Now,
                      ModeKeeping modes = ModeKeeping::OwnerWritable);

// The folder part and the name part of a path that has no trailing separator; on Windows both
// the backslash and the slash separate.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// Whether a real path lies inside a real folder (below it, not the folder itself).
bool pathInside(const std::string& path, const std::string& folder);

}  // namespace talvora
