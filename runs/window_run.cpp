#include "runs/window_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "files/group_commit.h"
#include "files/safe_replace.h"
#include "runs/run_log.h"

namespace talvora {
namespace {

// Staging a group stops once it has taken this long, so that the window's events wait no
// longer than about a frame plus one commit.
constexpr std::chrono::milliseconds kGroupTime{40};

// Loads and transforms one file and writes its new content beside it, its flush only started;
// the text buffer holds the new document afterwards. wait: LockWait::Try while other files of
// the run are staged (a second name of one of them must not wait for its own run).
IoFailure stageFile(const WindowRun& run, const NamedFile& item, StagedReplacement& staged,
                    LockWait wait) {
    staged.release();
    run.text.clear();
    LoadedFile& file = staged.file;
    IoFailure result = loadFile(run.files, item.path, file, {}, wait);
    if (!result) result = windowText(file.bytes, run.repl, run.text);
    if (!result) {
        std::string().swap(file.bytes);  // only sText is needed from here on
        result = prepareFile(run.files, file, run.text, true, staged.prepared, Flush::Started);
    }
    if (result)
        staged.release();
    else
        staged.stage = StagedReplacement::Stage::Prepared;
    return result;
}

IoFailure staged(const WindowRun& run, const NamedFile& item, StagedReplacement& s, LockWait wait) {
    try {
        return stageFile(run, item, s, wait);
    } catch (...) {
        // Memory ran out, or another failure: the document has not been touched.
        s.release();
        return failureOfCurrentException();
    }
}

}  // namespace

std::vector<NamedFile> itemsFromSelection(const std::vector<std::string>& sFiles) {
    std::vector<NamedFile> items;
    for (std::size_t i = 1; i < sFiles.size(); ++i)
        items.push_back({sFiles[0] + kPathSeparator + sFiles[i], sFiles[i], {}, {}});
    return items;
}

RunSummary runWindow(const WindowRun& run, RunReporter& reporter) {
    RunSummary summary;
    const int n = static_cast<int>(run.items.size());
    if (n == 0) return summary;
    reporter.runStarted(n);

    // Reused from group to group; a staged file holds nothing of its page.
    std::vector<StagedReplacement> group(kWindowGroup);
    std::vector<StagedReplacement*> members;
    std::vector<IoFailure> outcome;
    members.reserve(kWindowGroup);
    outcome.reserve(kWindowGroup);
    std::size_t next = 0, size = 1;
    for (int groups = 0; next < run.items.size(); ++groups) {
        const std::size_t first = next;
        const auto started = std::chrono::steady_clock::now();
        members.clear();
        outcome.clear();
        bool busy = false;  // the last file staged was locked: it is rewritten alone below
        while (next < run.items.size() && members.size() < size) {
            StagedReplacement& s = group[members.size()];
            members.push_back(&s);
            outcome.push_back(staged(run, run.items[next], s, LockWait::Try));
            ++next;
            if (outcome.back().is(IoFailure::Kind::LockBusy)) {
                busy = true;
                break;
            }
            if (std::chrono::steady_clock::now() - started >= kGroupTime) break;
        }
        std::vector<IoFailure> committed;
        try {
            committed = commitGroup(run.files, members);
        } catch (const std::bad_alloc&) {
            // Before anything was renamed: the group's files stay as they were.
            committed.assign(members.size(), kOutOfMemory);
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (committed[m]) outcome[m] = committed[m];
            members[m]->release();
        }
        if (busy) {
            // Another run holds its lock, or it is another name of a file of this group: with
            // nothing of this run staged any more, it waits for the lock as it always did and
            // is committed alone.
            StagedReplacement& s = *members.back();
            outcome.back() = staged(run, run.items[next - 1], s, LockWait::Block);
            if (!outcome.back()) outcome.back() = commitGroup(run.files, {&s}).front();
            s.release();
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            const bool failed = static_cast<bool>(outcome[m]);
            ++summary.files;
            summary.failed += failed;
            reporter.fileDone({first + m, first + m, run.items[first + m],
                               failed ? FileOutcome::Failed : FileOutcome::Converted, outcome[m],
                               summary.files, summary.failed});
            reporter.progress(percentAfter(static_cast<int>(first + m) + 1, n));
        }
        // Groups of 1, 1, 2, 4, ...: the first files are logged as soon as each is done.
        if (groups > 0) size = std::min(kWindowGroup, size * 2);
    }
    reporter.runEnded(summary);
    return summary;
}

}  // namespace talvora
