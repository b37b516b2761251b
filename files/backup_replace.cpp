#include "files/backup_replace.h"

#include <cerrno>

#include "files/owned_handle.h"
#include "files/temp_name.h"

namespace talvora {
namespace {

IoFailure fail(const char* step, int code) { return IoFailure::failed(step, code); }

#ifdef _WIN32
// Windows (and Wine) replace no file that is open under any of its names: the earlier backup,
// held open for its lock, cannot stay at the backup's name under a second name of it.
constexpr bool kReplacesOpenFiles = false;
#else
constexpr bool kReplacesOpenFiles = true;
#endif

// The version read, apart from the change time that a new link to it moves.
bool sameButChangeTime(const FileIdentity& a, const FileIdentity& b) {
    FileIdentity c = a;
    c.ctimeNs = b.ctimeNs;
    return c.sameVersion(b);
}

// After a step of this replacement that moves the document's change time (a new link to it,
// the rename of that link): the version to compare from here on, if nothing else changed.
IoFailure takeOwnChange(FileService& files, LoadedFile& file) {
    FileIdentity now;
    if (int err = files.identify(file.handle(), now))
        return fail("cannot examine the file before replacing it", err);
    if (!sameButChangeTime(now, file.identity))
        return fail("the file was changed by another program meanwhile; left as it is", 0);
    file.identity = now;
    return {};
}

// The names this replacement made in the folder, removed when it ends without using them.
struct Names {
    FileService& files;
    FileService::Handle folder;
    std::string fresh;      // the new backup before its rename
    std::string previous;   // a second name of the backup that stood there, or its own name
    OpenFile previousFile;  // the backup that stood there, held open (and locked)
    // previous is the only name of the earlier backup (it could not be put back): kept.
    bool keepPrevious = false;

    ~Names() {
        if (!fresh.empty()) (void)files.removeAt(folder, fresh);
        if (!previous.empty() && !keepPrevious) (void)files.removeAt(folder, previous);
    }
};

// Where the system replaces no open file, the new backup, a second name of the document that
// is still open, first goes to a name of the tool's own, removed with the others.
void moveNewBackupAway(FileService& files, FileService::Handle folder, Names& names,
                       const std::string& backup) {
    std::string spare;
    FileService::Handle placeholder = 0;
    if (files.createTempAt(folder, backup, spare, placeholder) != 0) return;
    (void)files.close(placeholder);
    if (files.renameAt(folder, backup, spare) == 0)
        names.fresh = spare;
    else
        (void)files.removeAt(folder, spare);
}

// Puts back what stood at the backup's name; failing that, the new backup holds the unchanged
// document.
void restore(FileService& files, const LoadedFile& file, Names& names, const std::string& backup) {
    if (names.previous.empty()) {
        (void)files.removeAt(file.folder(), backup);
    } else {
        if (!kReplacesOpenFiles) moveNewBackupAway(files, file.folder(), names, backup);
        if (files.renameAt(file.folder(), names.previous, backup) == 0)
            names.previous.clear();
        else
            names.keepPrevious = true;
    }
    (void)files.syncFolder(file.folder());
}

}  // namespace

IoFailure replaceFileWithBackup(FileService& files, LoadedFile& file, std::string_view newContent,
                                const std::string& suffix, FolderSync folderSync,
                                ModeKeeping modes) {
    PreparedFile prepared;
    if (IoFailure f =
            prepareFile(files, file, newContent, modes == ModeKeeping::OwnerWritable, prepared))
        return f;
    return replacePreparedWithBackup(files, file, prepared, suffix, folderSync);
}

IoFailure replacePreparedWithBackup(FileService& files, LoadedFile& file, PreparedFile& prepared,
                                    const std::string& suffix, FolderSync folderSync) {
    if (IoFailure f = flushPrepared(files, prepared)) return f;
    if (IoFailure f = checkUnchanged(files, file)) return f;

    const std::string backup = file.name + suffix;
    FileIdentity existing;
    const int existErr = files.identifyAt(file.folder(), backup, existing);
    if (existErr != 0 && existErr != ENOENT) return fail("cannot examine the backup", existErr);
    const bool hadBackup = existErr == 0;
    // A backup that is a second name of the document keeps the version read once the document
    // is replaced: nothing to make.
    if (hadBackup && existing.sameFile(file.identity))
        return commitFile(files, file, prepared, folderSync);

    Names names{files, file.folder(), {}, {}, {}};
    PreparedFile copy;
    if (files.linkTempAt(file.handle(), file.folder(), backup, names.fresh) == 0) {
        if (IoFailure f = takeOwnChange(files, file)) return f;
    } else {
        names.fresh.clear();
        if (IoFailure f = prepareFile(files, file, file.bytes, false, copy)) {
            f.step = "cannot make the backup";
            return f;
        }
    }

    // The backup already there stays reachable under a second name until the outcome is known.
    // Its names aside are of their own form (asideStem), which the sweep of a later run knows
    // for an earlier backup: put back or kept, never removed.
    const std::string aside = asideStem(backup);
    FileService::Handle previous = 0;
    if (hadBackup && files.openReadAt(file.folder(), backup, previous) == 0) {
        names.previousFile = OpenFile(files, previous);
        bool locked = false;
        (void)files.tryLock(previous, locked);
        if (!kReplacesOpenFiles ||
            files.linkTempAt(previous, file.folder(), aside, names.previous) != 0)
            names.previous.clear();
    }
    // Where the file system has no hard links (exFAT, FAT, many network shares) or the system
    // replaces no open file, the earlier backup itself is renamed aside, under a name of the
    // tool's own that its open handle keeps locked; without either, the run would risk it:
    // give up before anything is replaced.
    bool movedAside = false;
    if (hadBackup && names.previous.empty()) {
        std::string asideName;
        FileService::Handle placeholder = 0;
        if (int err = files.createTempAt(file.folder(), aside, asideName, placeholder))
            return fail("cannot keep the earlier backup", err);
        (void)files.close(placeholder);
        if (int err = files.renameAt(file.folder(), backup, asideName)) {
            (void)files.removeAt(file.folder(), asideName);
            return fail("cannot keep the earlier backup", err);
        }
        names.previous = asideName;
        movedAside = true;
    }

    const std::string& fresh = names.fresh.empty() ? copy.name : names.fresh;
    if (int err = files.renameAt(file.folder(), fresh, backup)) {
        if (movedAside) {
            if (files.renameAt(file.folder(), names.previous, backup) == 0)
                names.previous.clear();
            else
                names.keepPrevious = true;
        }
        return fail("cannot put the backup in place", err);
    }
    if (names.fresh.empty()) {
        (void)files.clearTempMark(copy.handle.get());
        copy.renamed();
    } else {
        names.fresh.clear();
        if (IoFailure f = takeOwnChange(files, file)) {
            restore(files, file, names, backup);
            return f;
        }
    }
    // The backup's rename and the document's later one are in the same folder, and file
    // systems commit a folder's renames in order: a folder that cannot be synced (replaceFile
    // goes on in that case too) cannot leave the document replaced without its backup.
    (void)files.syncFolder(file.folder());

    IoFailure result = commitFile(files, file, prepared, folderSync);
    if (result) restore(files, file, names, backup);
    return result;
}

}  // namespace talvora
