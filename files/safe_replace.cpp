#include "files/safe_replace.h"

#include <cerrno>

namespace talvora {
namespace {

constexpr std::size_t kReadChunk = 1 << 16;

IoFailure fail(const char* step, int code) { return IoFailure{step, code}; }

IoFailure readAll(FileService& files, FileService::Handle handle, std::size_t sizeHint,
                  std::string& bytes) {
    bytes.clear();
    bytes.reserve(sizeHint);
    std::size_t used = 0;
    for (;;) {
        // Grow by at least one chunk beyond what the file's size promised, to see its end.
        if (bytes.size() - used < kReadChunk) bytes.resize(used + kReadChunk);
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

// Everything up to the rename, on an open temporary file. The caller closes and removes it.
IoFailure fillTemporary(FileService& files, FileService::Handle handle, const LoadedFile& file,
                        std::string_view content) {
    if (IoFailure f = writeAll(files, handle, content)) return f;
    // Owner first: changing the owner may clear mode bits. Keeping the owner needs privilege
    // that an ordinary user lacks; then the file belongs to whoever runs the conversion.
    if (files.setOwner(handle, file.identity.owner, file.identity.group) != 0)
        (void)files.setOwner(handle, static_cast<std::uint32_t>(-1), file.identity.group);
    const std::uint32_t mode = (file.identity.mode & 0777) | 0200;
    if (int err = files.setMode(handle, mode))
        return fail("cannot set the permissions of the temporary file", err);
    if (int err = files.sync(handle)) return fail("cannot flush the temporary file", err);
    return {};
}

}  // namespace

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

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

IoFailure loadFile(FileService& files, const std::string& path, LoadedFile& out) {
    out = LoadedFile{};
    if (int err = files.resolve(path, out.realPath)) return fail("cannot find the file", err);
    FileService::Handle handle = 0;
    if (int err = files.openRead(out.realPath, handle)) return fail("cannot open the file", err);
    IoFailure result;
    if (int err = files.identify(handle, out.identity)) {
        result = fail("cannot examine the file", err);
    } else if (!out.identity.regular) {
        result = fail("not a regular file", EISDIR);
    } else {
        result = readAll(files, handle, static_cast<std::size_t>(out.identity.size), out.bytes);
    }
    const int closeErr = files.close(handle);
    if (!result && closeErr != 0) result = fail("cannot close the file", closeErr);
    return result;
}

IoFailure replaceFile(FileService& files, const LoadedFile& file, std::string_view newContent,
                      FolderSync folderSync) {
    const std::string folder = folderOf(file.realPath);
    std::string tempPath;
    FileService::Handle handle = 0;
    if (int err = files.createTemp(folder, nameOf(file.realPath), tempPath, handle))
        return fail("cannot create a temporary file in the folder", err);

    IoFailure result = fillTemporary(files, handle, file, newContent);
    const int closeErr = files.close(handle);
    if (!result && closeErr != 0) result = fail("cannot close the temporary file", closeErr);

    if (!result) {
        FileIdentity now;
        if (int err = files.identifyPath(file.realPath, now))
            result = fail("cannot examine the file before replacing it", err);
        else if (!now.sameVersion(file.identity))
            result = fail("the file was changed by another program meanwhile; left as it is", 0);
    }
    if (!result) {
        if (int err = files.rename(tempPath, file.realPath))
            result = fail("cannot replace the file", err);
    }
    if (result) {
        (void)files.remove(tempPath);
        return result;
    }
    // The new content is in place from here on. A folder that cannot be synced leaves the
    // rename as durable as the file system makes it; undoing it would be worse than keeping it.
    if (folderSync == FolderSync::Now) (void)files.syncDir(folder);
    return {};
}

}  // namespace talvora
