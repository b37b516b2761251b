#include "runs/site_run.h"

#include <cstring>
#include <exception>
#include <map>
#include <utility>

#include "files/owned_handle.h"
#include "runs/ordered_parallel.h"
#include "runs/window_run.h"

namespace talvora {

std::vector<std::size_t> firstMentions(FileService& files, const std::vector<NamedFile>& items) {
    std::vector<std::size_t> first(items.size());
    // The same name in the same folder, however the path reached it. Two hard links are two
    // names: each is rewritten, so that every name named ends with the new text.
    std::map<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>, std::size_t> seen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        first[i] = i;
        if (items[i].failure) continue;
        FileService::Handle folder = 0;
        std::string name, real;
        if (files.openParent(items[i].path, folder, name, real) != 0) continue;
        const OpenFolder parent(files, folder);
        FileIdentity where, what;
        const bool known = files.identifyFolder(folder, where) == 0 &&
                           files.identifyAt(folder, name, what) == 0 && what.regular();
        if (!known) continue;
        first[i] = seen.emplace(std::make_pair(std::make_pair(where.device, where.inode), name), i)
                       .first->second;
    }
    return first;
}

namespace {

// A group's folder, found again by its real path and synced through its handle. A folder
// swapped meanwhile would get the sync instead; nothing is written through the path.
void syncFolderAt(FileService& files, const std::string& folder) {
    FileService::Handle handle = 0;
    if (files.openFolder(folder, handle) != 0) return;
    const OpenFolder open(files, handle);
    (void)files.syncFolder(handle);
}

}  // namespace

void runSite(SiteRun& run) {
    const int n = static_cast<int>(run.items.size());
    run.logged = 0;
    if (n == 0) return;
    Toolkit& tk = run.toolkit;
    if (run.quiet)
        tk.setProgress(0);
    else
        logRunStart(tk, n);
    run.numErrors = 0;

    const std::vector<std::size_t> first = firstMentions(run.fso, run.items);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first[i] == i) todo.push_back(i);
    std::vector<IoFailure> outcome(run.items.size());
    std::size_t taken = 0;  // items up to here are logged or passed over
    int logged = 0;

    auto logUpTo = [&](std::size_t end) {
        for (; taken < end; ++taken) {
            const NamedFile& item = run.items[taken];
            const IoFailure& failure = outcome[first[taken]];
            if (failure.step != nullptr && std::strcmp(failure.step, kNotStarted.step) == 0)
                continue;
            if (!run.quiet || failure)
                logFileOutcome(tk, item.name, item.path, failure, run.numErrors);
            ++logged;
            if (run.afterLog && first[taken] == taken) run.afterLog(taken);
            tk.setProgress(static_cast<float>(percentAfter(static_cast<int>(taken) + 1, n)));
        }
    };
    // With folderSyncJob: the folder the files awaiting their log were renamed in, and where
    // their log lines end.
    std::vector<std::string> folder(run.items.size());
    std::string pendingFolder;
    std::size_t pendingEnd = 0, pendingFiles = 0;
    auto syncAndLog = [&] {
        if (!pendingFolder.empty()) syncFolderAt(run.fso, pendingFolder);
        pendingFolder.clear();
        pendingFiles = 0;
        logUpTo(pendingEnd);
    };
    forEachInOrder(
        todo.size(), run.jobs,
        [&](std::size_t k) {
            const NamedFile& item = run.items[todo[k]];
            IoFailure& result = outcome[todo[k]];
            if (item.failure) {
                result = item.failure;
                return;
            }
            try {
                result =
                    run.folderSyncJob ? run.folderSyncJob(item, folder[todo[k]]) : run.job(item);
            } catch (...) {
                result = failureOfCurrentException();
            }
        },
        // A file's later mentions follow their first, so everything before the next first
        // mention can be logged now, or once its folder is synced.
        [&](std::size_t k) {
            const std::size_t end = k + 1 < todo.size() ? todo[k + 1] : run.items.size();
            const std::string& f = folder[todo[k]];
            if (!f.empty() && !pendingFolder.empty() &&
                (f != pendingFolder || pendingFiles == kFolderGroup))
                syncAndLog();
            if (!f.empty()) {
                pendingFolder = f;
                ++pendingFiles;
            }
            pendingEnd = end;
            if (pendingFolder.empty()) logUpTo(end);
        },
        ParallelControl{run.stopped, run.fewerThreads});
    syncAndLog();

    run.logged = logged;
    logRunEnd(tk, run.logged, run.numErrors);
}

}  // namespace talvora
