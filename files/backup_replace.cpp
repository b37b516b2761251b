#include "files/backup_replace.h"

#include <cerrno>

namespace talvora {
namespace {

IoFailure fail(const char* step, int code) { return IoFailure{step, code}; }

// A fresh, unused name for a temporary file in folder: created, then freed for a link.
int reserveName(FileService& files, const std::string& folder, const std::string& stem,
                std::string& path) {
    FileService::Handle handle = 0;
    if (int err = files.createTemp(folder, stem, path, handle)) return err;
    (void)files.close(handle);
    return files.remove(path);
}

// A durable copy of the read bytes under a temporary name, with the document's mode.
IoFailure copyBackup(FileService& files, const LoadedFile& file, const std::string& folder,
                     const std::string& stem, std::string& path) {
    FileService::Handle handle = 0;
    if (int err = files.createTemp(folder, stem, path, handle))
        return fail("cannot create the backup", err);
    IoFailure result;
    std::string_view rest = file.bytes;
    while (!result && !rest.empty()) {
        std::size_t written = 0;
        if (int err = files.write(handle, rest.data(), rest.size(), written))
            result = fail("cannot write the backup", err);
        else if (written == 0)
            result = fail("cannot write the backup", EIO);
        rest.remove_prefix(written);
    }
    if (!result && files.setOwner(handle, file.identity.owner, file.identity.group) != 0)
        (void)files.setOwner(handle, static_cast<std::uint32_t>(-1), file.identity.group);
    if (!result) {
        if (int err = files.setMode(handle, file.identity.mode & 07777))
            result = fail("cannot set the permissions of the backup", err);
    }
    if (!result) {
        if (int err = files.sync(handle)) result = fail("cannot flush the backup", err);
    }
    const int closeErr = files.close(handle);
    if (!result && closeErr != 0) result = fail("cannot close the backup", closeErr);
    if (result) (void)files.remove(path);
    return result;
}

// The version that was read, under a temporary name in its folder.
IoFailure makeBackupTemp(FileService& files, const LoadedFile& file, const std::string& folder,
                         const std::string& stem, std::string& path) {
    if (reserveName(files, folder, stem, path) == 0 && files.link(file.realPath, path) == 0) {
        FileIdentity linked;
        if (files.identifyPath(path, linked) == 0 && linked.sameVersion(file.identity)) return {};
        (void)files.remove(path);
    }
    return copyBackup(files, file, folder, stem, path);
}

}  // namespace

IoFailure replaceFileWithBackup(FileService& files, const LoadedFile& file,
                                std::string_view newContent, const std::string& suffix,
                                FolderSync folderSync) {
    const std::string folder = folderOf(file.realPath);
    const std::string backup = file.realPath + suffix;
    const std::string stem = nameOf(backup);

    std::string fresh;
    if (IoFailure f = makeBackupTemp(files, file, folder, stem, fresh)) return f;

    // The backup already there stays reachable under a second name until the outcome is known:
    // a hard link, or, where the file system has none (exFAT, FAT, many network shares), the
    // backup itself renamed aside. Without a second name the run would risk it: give up.
    std::string previous;
    bool movedAside = false;
    if (int err = reserveName(files, folder, stem, previous)) {
        (void)files.remove(fresh);
        return fail("cannot keep the earlier backup", err);
    }
    if (int err = files.link(backup, previous)) {
        if (err != ENOENT) err = files.rename(backup, previous);
        if (err == 0) {
            movedAside = true;
        } else if (err == ENOENT) {
            previous.clear();  // there is no earlier backup
        } else {
            (void)files.remove(fresh);
            return fail("cannot keep the earlier backup", err);
        }
    }
    if (int err = files.rename(fresh, backup)) {
        (void)files.remove(fresh);
        // Failing to put it back, the earlier backup is still whole under its second name.
        if (movedAside)
            (void)files.rename(previous, backup);
        else if (!previous.empty())
            (void)files.remove(previous);
        return fail("cannot put the backup in place", err);
    }
    // The backup's rename and the document's later one are in the same folder, and file
    // systems commit a folder's renames in order: a folder that cannot be synced (replaceFile
    // goes on in that case too) cannot leave the document replaced without its backup.
    (void)files.syncDir(folder);

    IoFailure result = replaceFile(files, file, newContent, folderSync);
    if (result) {
        // Put back what stood there; failing that, the new backup holds the unchanged document.
        if (previous.empty())
            (void)files.remove(backup);
        else if (files.rename(previous, backup) != 0)
            (void)files.remove(previous);
        (void)files.syncDir(folder);
        return result;
    }
    if (!previous.empty()) (void)files.remove(previous);
    return {};
}

}  // namespace talvora
