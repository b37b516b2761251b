// The window's run behind Execute: every selected file rewritten in turn, each reported as it
// is done (run_reporter.h), then the run's end with its figures; the window shows them as its
// run log, progress bar, summary line and, when a file failed, one message box (app/form1.h).
//
// A file's failure never ends the run: it is reported, counted and the run goes on.
// The files are replaced in groups, as the command line's run does (group_commit.h): each file
// of a group is staged, then the group is committed (the flushes, the renames, one sync per
// folder) and only then are its files logged, in order, so a file's line still means the file
// is durable. The first two groups hold one file each and each group after holds twice the one
// before, up to kWindowGroup files, or fewer when staging them takes longer than a frame of
// the window: a short run goes one file at a time as it always did, and the window is never
// left without its events for long. No file is open or staged while an event is reported, so
// the window may handle its pending events (Exit among them) there and leave every file old or
// new and no temporary file behind.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/named_file.h"
#include "runs/run_reporter.h"
#include "runs/window_text.h"

namespace talvora {

// The run's files from the selection array: element 0 is the folder, elements 1..n the names;
// a file's path is the folder, the platform's separator (a backslash on Windows), the name; a
// doubled separator still reaches the file.
// An array without elements gives no files.
std::vector<NamedFile> itemsFromSelection(const std::vector<std::string>& sFiles);

// What a run touches. The caller owns the text buffer, which holds the last file's new text
// afterwards; the run owns its list of files.
struct WindowRun {
    std::vector<NamedFile> items;
    std::string& text;
    FileService& files;
    Transform repl;
};

// The most files committed as one group.
constexpr std::size_t kWindowGroup = 64;

// The whole run; returns the figures it reported at its end. A run without files does nothing
// at all, and reports nothing.
RunSummary runWindow(const WindowRun& run, RunReporter& reporter);

}  // namespace talvora
