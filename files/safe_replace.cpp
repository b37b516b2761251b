#include "files/safe_replace.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace talvora {
namespace {

constexpr std::size_t kReadChunk = 1 << 16;
// How often a document replaced by another copy of the tool while this one waited for its lock
// is opened again before giving up.
constexpr int kReopenAttempts = 20;

IoFailure fail(const char* step, int code) { return IoFailure::failed(step, code); }

// Without the walk's refusal code: a link planted by another user was not followed.
IoFailure walkFailure(int err) {
    if (err == ENOLINK)
        return fail(
            "not followed: a symbolic link in a shared sticky folder, owned by another user", 0);
    return fail("cannot find the file", err);
}

IoFailure typeFailure(FileType type) {
    switch (type) {
        case FileType::Folder: return fail("not a regular file but a folder", 0);
        case FileType::Fifo: return fail("not a regular file but a FIFO", 0);
        case FileType::CharDevice: return fail("not a regular file but a character device", 0);
        case FileType::BlockDevice: return fail("not a regular file but a block device", 0);
        case FileType::Socket: return fail("not a regular file but a socket", 0);
        default: return fail("not a regular file", 0);
    }
}

// A file system without locks (some network ones) still converts: the lock only orders copies
// of the tool.
bool noLocksHere(int err) {
    return err == ENOLCK || err == ENOTSUP || err == EOPNOTSUPP || err == EBADF || err == EINVAL;
}

IoFailure readAll(FileService& files, FileService::Handle handle, std::size_t sizeHint,
                  std::string& bytes) {
    bytes.clear();
    // Room for one chunk beyond what the file's size promised, to see its end: a page of the
    // size it had is read into this one buffer, never grown (which would copy it, and hold it
    // twice for a moment).
    bytes.reserve(sizeHint + kReadChunk);
    std::size_t used = 0;
    for (;;) {
        // Each read takes all the room there is; a file that grew meanwhile grows the buffer.
        if (bytes.size() - used < kReadChunk)
            bytes.resize(std::max(bytes.capacity(), used + kReadChunk));
        std::size_t got = 0;
        if (int err = files.read(handle, bytes.data() + used, bytes.size() - used, got))
            return fail("cannot read the file", err);
        if (got == 0) break;
        used += got;
    }
    bytes.resize(used);
    return {};
}

IoFailure writeAll(FileService& files, FileService::Handle handle, std::string_view content) {
    while (!content.empty()) {
        std::size_t written = 0;
        if (int err = files.write(handle, content.data(), content.size(), written))
            return fail("cannot write the temporary file", err);
        if (written == 0) return fail("cannot write the temporary file", EIO);
        content.remove_prefix(written);
    }
    return {};
}

// The document's owner, group, extended attributes and mode on the temporary file. Owner
// first, since a change of owner clears setuid and setgid; the ACL before the mode, since the
// mode's group bits are the ACL's mask.
IoFailure keepAttributes(FileService& files, const LoadedFile& file, FileService::Handle handle,
                         bool ownerWrite) {
    if (int err = files.setOwner(handle, file.identity.owner, file.identity.group))
        return fail("cannot give the temporary file the document's owner and group", err);
    if (int err = files.copyAttributes(file.handle(), handle))
        return fail("cannot keep the document's extended attributes (its ACL among them)", err);
    const std::uint32_t mode = (file.identity.mode & 07777) | (ownerWrite ? 0200u : 0u);
    if (int err = files.setMode(handle, mode))
        return fail("cannot set the permissions of the temporary file", err);
    // The system drops setgid silently for a group the caller is not in.
    FileIdentity got;
    if (int err = files.identify(handle, got))
        return fail("cannot examine the temporary file", err);
    if ((got.mode & 07000) != (mode & 07000))
        return fail("cannot keep the document's setuid, setgid or sticky bit", EPERM);
    return {};
}

}  // namespace

LoadedFile& LoadedFile::operator=(LoadedFile&& other) noexcept {
    if (this == &other) return *this;
    // The document before its folder, as close does.
    close();
    folderHandle = std::move(other.folderHandle);
    document = std::move(other.document);
    name = std::move(other.name);
    realPath = std::move(other.realPath);
    identity = other.identity;
    bytes = std::move(other.bytes);
    return *this;
}

void LoadedFile::close() {
    closeDocument();
    closeFolder();
}

void PreparedFile::discard() {
    handle.reset();
    if (live) (void)files->removeAt(folder, name);
    live = flushed = false;
}

void PreparedFile::renamed() {
    live = false;
    handle.reset();
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
#ifdef _WIN32
    // "C:" alone names the drive's current folder, not its root: keep the separator.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
#endif
    return path.substr(0, slash);
}

bool pathInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string prefix = folder;
    if (std::string(kPathSeparators).find(prefix.back()) == std::string::npos)
        prefix += kPathSeparator;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

IoFailure loadFile(FileService& files, const std::string& path, LoadedFile& out,
                   const std::string& within, LockWait wait, std::uint64_t sizeLimit) {
    // The buffer of a page read before is read into again, not freed and allocated anew.
    std::string buffer = std::move(out.bytes);
    out = LoadedFile{};
    out.bytes = std::move(buffer);
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        out.close();
        FileService::Handle folder = 0, document = 0;
        if (int err = files.openParent(path, folder, out.name, out.realPath))
            return walkFailure(err);
        out.folderHandle = OpenFolder(files, folder);
        if (!within.empty() && !pathInside(out.realPath, within))
            return fail("not followed: the way to it leads outside the folder walked", 0);
        if (int err = files.openReadAt(folder, out.name, document))
            return fail("cannot open the file", err);
        out.document = OpenFile(files, document);
        FileIdentity opened;
        if (int err = files.identify(out.handle(), opened))
            return fail("cannot examine the file", err);
        if (!opened.regular()) return typeFailure(opened.type);
        if (wait == LockWait::Try) {
            bool locked = false;
            const int err = files.tryLock(out.handle(), locked);
            if (err != 0 && !noLocksHere(err)) return fail("cannot lock the file", err);
            if (err == 0 && !locked) return kLockBusy;
        } else if (int err = files.lock(out.handle()); err != 0 && !noLocksHere(err)) {
            if (err == ETIMEDOUT) return kLockedElsewhere;
            return fail("cannot lock the file", err);
        }
        // Another copy of the tool may have replaced it while this one waited for the lock:
        // then its name holds the new version, which is to be read instead.
        FileIdentity named;
        if (int err = files.identifyAt(out.folder(), out.name, named))
            return fail("cannot examine the file", err);
        if (!named.sameFile(opened)) continue;
        if (int err = files.identify(out.handle(), out.identity))
            return fail("cannot examine the file", err);
        if (sizeLimit != 0 && static_cast<std::uint64_t>(out.identity.size) > sizeLimit)
            return IoFailure::because(
                "too large for the memory available",
                "pages of up to " + std::to_string(sizeLimit >> 20) + " MB are converted");
        return readAll(files, out.handle(), static_cast<std::size_t>(out.identity.size), out.bytes);
    }
    return fail("the file was replaced again and again by another program; left as it is", 0);
}

IoFailure startPrepared(FileService& files, const LoadedFile& file, PreparedFile& out) {
    out.discard();
    out.files = &files;
    out.folder = file.folder();
    FileService::Handle handle = 0;
    if (int err = files.createTempAt(file.folder(), file.name, out.name, handle))
        return fail("cannot create a temporary file in the folder", err);
    out.handle = OpenFile(files, handle);
    out.live = true;
    return {};
}

IoFailure appendPrepared(FileService& files, PreparedFile& prepared, std::string_view piece) {
    return writeAll(files, prepared.handle.get(), piece);
}

IoFailure finishPrepared(FileService& files, const LoadedFile& file, PreparedFile& prepared,
                         bool ownerWrite, Flush flush) {
    if (IoFailure f = keepAttributes(files, file, prepared.handle.get(), ownerWrite)) return f;
    if (flush == Flush::Now) return flushPrepared(files, prepared);
    // Only a hint: whether the content reached the disk is the later flush's to say.
    (void)files.startSync(prepared.handle.get());
    return {};
}

IoFailure prepareFile(FileService& files, const LoadedFile& file, std::string_view content,
                      bool ownerWrite, PreparedFile& out, Flush flush) {
    if (IoFailure f = startPrepared(files, file, out)) return f;
    if (IoFailure f = appendPrepared(files, out, content)) return f;
    return finishPrepared(files, file, out, ownerWrite, flush);
}

IoFailure flushPrepared(FileService& files, PreparedFile& prepared) {
    if (prepared.flushed) return {};
    if (int err = files.sync(prepared.handle.get()))
        return fail("cannot flush the temporary file", err);
    prepared.flushed = true;
    return {};
}

IoFailure checkUnchanged(FileService& files, const LoadedFile& file) {
    FileIdentity now, named;
    if (int err = files.identify(file.handle(), now))
        return fail("cannot examine the file before replacing it", err);
    if (int err = files.identifyAt(file.folder(), file.name, named))
        return fail("cannot examine the file before replacing it", err);
    if (!now.sameVersion(file.identity) || !named.sameFile(file.identity))
        return fail("the file was changed by another program meanwhile; left as it is", 0);
    return {};
}

IoFailure commitFile(FileService& files, LoadedFile& file, PreparedFile& prepared,
                     FolderSync folderSync) {
    if (IoFailure f = flushPrepared(files, prepared)) return f;
    if (IoFailure f = checkUnchanged(files, file)) return f;
#ifdef _WIN32
    // Windows moves no file that is open without shared delete access, and replaces no file
    // that is open at all.
    prepared.handle.reset();
    file.closeDocument();
#endif
    if (int err = files.renameAt(file.folder(), prepared.name, file.name))
        return fail("cannot replace the file", err);
    // The document no longer needs the temporary file's mark, which names the old name and so
    // proves nothing: only its cleanup, if this fails.
    if (prepared.handle.open()) (void)files.clearTempMark(prepared.handle.get());
    prepared.renamed();
    // The new content is in place from here on. A folder that cannot be synced leaves the
    // rename as durable as the file system makes it; undoing it would be worse than keeping it.
    if (folderSync == FolderSync::Now) (void)files.syncFolder(file.folder());
    return {};
}

IoFailure replaceFile(FileService& files, LoadedFile& file, std::string_view newContent,
                      FolderSync folderSync, ModeKeeping modes) {
    PreparedFile prepared;
    if (IoFailure f =
            prepareFile(files, file, newContent, modes == ModeKeeping::OwnerWritable, prepared))
        return f;
    return commitFile(files, file, prepared, folderSync);
}

}  // namespace talvora
