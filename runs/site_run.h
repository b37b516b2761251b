// The command line's run over many files on several threads, with the log, counts and summary
// of the window's run (run_log.h) in the order of the files, whatever the number of threads.
//
// A file named twice (twice the same path, two paths, or a link) is rewritten once: its later
// mentions are logged with the outcome of the first. Each file is logged only after its rewrite
// has returned, and a rewrite returns only when the new content is durable.
//
// A run that is stopped starts no further file; the files already started are finished and
// logged in order, except those whose job gave them up untouched (kNotStarted), and the summary
// counts the files logged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "files/group_commit.h"
#include "runs/toolkit.h"

namespace talvora {

// Which items name a file named before: first[i] is the index of the first item naming the same
// file as item i (i itself for a first mention, and for files that cannot be examined). The files
// are examined on up to jobs threads.
std::vector<std::size_t> firstMentions(FileService& files, const std::vector<NamedFile>& items,
                                       int jobs = 1);

// What a job returns for a file it gave up, untouched, because the run was stopped: the file is
// then not logged, as if it had not been started.
inline const IoFailure kNotStarted{"left as it was: the run was stopped", 0, {}};

using FileJob = std::function<IoFailure(const NamedFile& item)>;

// A job that leaves the commit of its file to the run: it stages the replacement
// (group_commit.h). The run commits the staged files of up to kCommitGroup items that follow
// one another at once (the flushes, the renames, one sync per folder) and only then logs them,
// so a file is still logged only once it is durable, and in the order of the items. Each staged
// file holds three handles until its group is committed; the threads start no item more than
// kCommitGroup (or the number of threads) ahead of the log, which bounds them.
using StagedJob = std::function<IoFailure(const NamedFile& item, StagedReplacement& staged)>;
constexpr std::size_t kCommitGroup = 64;

// Which texts the log has: the window's (run_log.h) or the command line's own
// (conversion_log.h), which tells converted files from unchanged ones and names no message box.
enum class SiteLog { Window, Conversion };

struct SiteRun {
    std::vector<NamedFile> items;
    FileService& fso;
    Toolkit& toolkit;
    FileJob job;
    int jobs = 1;
    int numErrors = 0;
    // No start line and no line for a file that succeeded: only failures and the summary.
    bool quiet = false;
    // Called on the logging thread after the first mention of item i has been logged.
    std::function<void(std::size_t i)> afterLog = {};
    // Used instead of job when set; job then rewrites alone each file that stagedJob found
    // locked (kLockBusy).
    StagedJob stagedJob = nullptr;
    // Called on the logging thread for every item logged, with the index of the item that
    // first named its file and the outcome.
    std::function<void(std::size_t i, std::size_t first, const IoFailure& outcome)> onLogged = {};
    // Asked before each file is started: true stops the run there.
    std::function<bool()> stopped = {};
    // The most files staged at once, between 1 and kCommitGroup: a smaller group keeps fewer
    // files open, for a low limit on open files.
    std::size_t commitGroup = kCommitGroup;
    // Told when fewer threads than jobs could be started (see ordered_parallel.h).
    std::function<void(int started, int asked)> fewerThreads = {};
    // The files logged (those that succeeded included, when quiet): all of them unless the run
    // was stopped.
    int logged = 0;
    SiteLog log = SiteLog::Window;
    // With SiteLog::Conversion: whether the job found the file's new content equal to its bytes
    // and left it as it was. Asked on the logging thread, after the file's job has returned.
    std::function<bool(const NamedFile& item)> unchanged = {};
    int numUnchanged = 0;  // with SiteLog::Conversion: the files logged as unchanged
};

void runSite(SiteRun& run);

}  // namespace talvora
