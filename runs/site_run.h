// The command line's run over many files on several threads, with the events of the window's
// run (run_reporter.h) in the order of the files, whatever the number of threads.
//
// A file named twice (twice the same path, two paths, or a link) is rewritten once: its later
// mentions are logged with the outcome of the first. Each file is logged only after its rewrite
// has returned, and a rewrite returns only when the new content is durable.
//
// A run that is stopped starts no further file; the files already started are finished and
// logged in order, except those whose job gave them up untouched (kNotStarted), and the summary
// counts the files logged. How the log reads is the reporter's: the runs have no texts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/folder_walk.h"
#include "files/group_commit.h"
#include "runs/run_reporter.h"

namespace talvora {

// Which items name a file named before: first[i] is the index of the first item naming the same
// file as item i (i itself for a first mention, and for files that cannot be examined). The files
// are examined on up to jobs threads.
std::vector<std::size_t> firstMentions(FileService& files, const std::vector<NamedFile>& items,
                                       int jobs = 1);

// What a job returns for a file it gave up, untouched, because the run was stopped: the file is
// then not logged, as if it had not been started.
inline const IoFailure kNotStarted =
    IoFailure::of(IoFailure::Kind::NotStarted, "left as it was: the run was stopped");

// What a job did with its file: failed, or not, and whether it left the file as it was
// because its new content was its bytes.
struct JobResult {
    JobResult(IoFailure f = {}, bool same = false) : failure(std::move(f)), unchanged(same) {}
    IoFailure failure;
    bool unchanged = false;
};

using FileJob = std::function<JobResult(const NamedFile& item)>;

// A job that leaves the commit of its file to the run: it stages the replacement
// (group_commit.h), or stages nothing for a file it leaves unchanged. The run commits the
// staged files of up to kCommitGroup items that follow one another at once (the flushes, the
// renames, one sync per folder: group_committer.h) and only then logs them, so a file is still
// logged only once it is durable, and in the order of the items. Each staged file holds three
// handles until its group is committed; the threads start no item more than kCommitGroup (or
// the number of threads) ahead of the log, which bounds them.
using StagedJob = std::function<IoFailure(const NamedFile& item, StagedReplacement& staged)>;
constexpr std::size_t kCommitGroup = 64;

struct SiteRun {
    std::vector<NamedFile> items;
    FileService& files;
    // Rewrites one file alone: every file when there is no stagedJob, else each file that
    // stagedJob found locked (kLockBusy).
    FileJob job;
    int jobs = 1;  // threads
    StagedJob stagedJob = nullptr;
    // Asked before each file is started: true stops the run there.
    std::function<bool()> stopped = {};
    // The most files staged at once, between 1 and kCommitGroup: a smaller group keeps fewer
    // files open, for a low limit on open files.
    std::size_t commitGroup = kCommitGroup;
};

// Every event of the run goes to reporter, from the calling thread: runStarted, fileDone and
// progress for each file logged, a warning when fewer threads than jobs could be started
// (ordered_parallel.h), runEnded. Returns the figures of runEnded; their files are those
// logged, all of them unless the run was stopped. A run without files reports nothing.
RunSummary runSite(const SiteRun& run, RunReporter& reporter);

}  // namespace talvora
