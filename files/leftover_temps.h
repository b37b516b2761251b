// The temporary files of a killed run, recognised by the next run in their folder.
//
// The tool's temporary files have names of their own form (temp_name.h), and a run holds the
// tool's lock on each of them while it exists. A name of that form proves nothing by itself: a
// user's page may have one. A leftover is a regular file of exactly that form, whose stem
// belongs to a file beside it (the document), whose lock can be
// taken (a copy of the tool that still runs, in whatever PID namespace, holds its files locked;
// process ids are not trusted), that is no file the run names, and that is proven the tool's
// own: it carries the tool's mark (FileService::hasTempMark) naming it, or it is a second name
// (a hard link) of a file beside it whose name begins its stem, so that removing it loses
// nothing. Such a leftover is removed.
//
// An earlier backup that a run moved aside while it replaced the backup has a stem of its own
// (asideStem: the backup's name and "~"). It is never removed unless it is a second name of a
// file beside it: where the backup's name is free (and whole in the stem) it is put back there,
// else it is kept as BACKUP.earlier (or BACKUP.earlier-2, ...), a name the user sees.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "files/file_service.h"
#include "files/temp_name.h"

namespace talvora {

// What a sweep did in one folder: names removed, earlier backups put back (aside name, backup
// name) and earlier backups kept under a name of their own (aside name, that name).
struct SweepOutcome {
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> restored, kept;
};

// The files a run names, left alone by its sweep whatever their names: their real paths, and
// the files themselves (a file that is the only name of one of them is never removed; a second
// name of a named file, with the named name still there, is as any other).
struct NamedFiles {
    std::vector<std::string> realPaths;
    std::vector<FileIdentity> files;
};

// Sweeps the folder dir (a real path). Folders that cannot be opened or listed and files that
// cannot be moved are passed over: cleaning up never stops a run.
void sweepLeftovers(FileService& files, const std::string& dir, const NamedFiles& named,
                    SweepOutcome& outcome);

// The same with no file named; removed gets the names removed.
void removeLeftoverTemps(FileService& files, const std::string& dir,
                         std::vector<std::string>& removed);

}  // namespace talvora
