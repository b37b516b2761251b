#include "runs/site_run.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "files/owned_handle.h"
#include "runs/conversion_log.h"
#include "runs/ordered_parallel.h"
#include "runs/window_run.h"

namespace talvora {

std::vector<std::size_t> firstMentions(FileService& files, const std::vector<NamedFile>& items,
                                       int jobs) {
    // The same name in the same folder, however the path reached it. Two hard links are two
    // names: each is rewritten, so that every name named ends with the new text.
    using Place = std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>;
    std::vector<std::optional<Place>> place(items.size());
    std::vector<std::size_t> first(items.size());
    std::map<Place, std::size_t> seen;
    // The walk to each file is what costs: done on the run's threads, the places compared in
    // order.
    (void)forEachInOrder(
        items.size(), jobs,
        [&](std::size_t i) {
            if (items[i].failure) return;
            try {
                FileService::Handle folder = 0;
                std::string name, real;
                if (files.openParent(items[i].path, folder, name, real) != 0) return;
                const OpenFolder parent(files, folder);
                FileIdentity where, what;
                if (files.identifyFolder(folder, where) == 0 &&
                    files.identifyAt(folder, name, what) == 0 && what.regular())
                    place[i].emplace(std::make_pair(where.device, where.inode), std::move(name));
            } catch (...) {
                // Out of memory: the item counts as its own first mention, as one that cannot
                // be examined.
            }
        },
        [&](std::size_t i) {
            first[i] = i;
            if (!place[i]) return;
            first[i] = seen.emplace(std::move(*place[i]), i).first->second;
            place[i].reset();
        });
    return first;
}

namespace {

void logConversion(Toolkit& tk, const NamedFile& item, const IoFailure& failure, bool unchanged,
                   bool quiet, int& numErrors) {
    if (failure) {
        tk.appendToList(ListId::List2, conversionLine(item.name, FileOutcome::Failed));
        ++numErrors;
        tk.reportFailure(item.path, failure.text());
        return;
    }
    if (!quiet)
        tk.appendToList(
            ListId::List2,
            conversionLine(item.name, unchanged ? FileOutcome::Unchanged : FileOutcome::Converted));
}

}  // namespace

void runSite(SiteRun& run) {
    const int n = static_cast<int>(run.items.size());
    const std::size_t groupSize = std::clamp<std::size_t>(run.commitGroup, 1, kCommitGroup);
    run.logged = 0;
    if (n == 0) return;
    Toolkit& tk = run.toolkit;
    const bool conversion = run.log == SiteLog::Conversion;
    if (run.quiet) {
        tk.setProgress(0);
    } else if (conversion) {
        tk.setProgress(0);
        tk.appendToList(ListId::List2, conversionStartLine(n));
    } else {
        logRunStart(tk, n);
    }
    run.numErrors = 0;
    run.numUnchanged = 0;

    const std::vector<std::size_t> first = firstMentions(run.fso, run.items, run.jobs);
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
            if (conversion) {
                const bool same =
                    !failure && run.unchanged && run.unchanged(run.items[first[taken]]);
                run.numUnchanged += same;
                logConversion(tk, item, failure, same, run.quiet, run.numErrors);
            } else if (!run.quiet || failure) {
                logFileOutcome(tk, item.name, item.path, failure, run.numErrors);
            }
            ++logged;
            if (run.onLogged) run.onLogged(taken, first[taken], failure);
            if (run.afterLog && first[taken] == taken) run.afterLog(taken);
            tk.setProgress(static_cast<float>(percentAfter(static_cast<int>(taken) + 1, n)));
        }
    };
    // With stagedJob: each item's staged replacement until its group is committed, the items of
    // the group waiting for it, and where the log lines waiting for it end.
    std::vector<std::unique_ptr<StagedReplacement>> staged(run.stagedJob ? run.items.size() : 0);
    std::vector<std::size_t> group;
    std::size_t pendingEnd = 0;
    // Committed files whose old documents are still open. Closing the last handle of a replaced
    // document frees it, which can take as long as writing it (a file system mounted with
    // discard trims its blocks then and there): the threads close them before their next file
    // instead of the logging thread one after the other.
    std::mutex closingMutex;
    std::vector<std::unique_ptr<StagedReplacement>> closing;
    closing.reserve(std::min(staged.size(), groupSize));
    auto closeSome = [&] {
        std::unique_ptr<StagedReplacement> mine[4];
        {
            std::lock_guard<std::mutex> lock(closingMutex);
            for (auto& m : mine) {
                if (closing.empty()) break;
                m = std::move(closing.back());
                closing.pop_back();
            }
        }
    };
    // Commits the staged files of these items as one group; a file that fails has that outcome.
    auto commitItems = [&](const std::vector<std::size_t>& items) {
        std::vector<StagedReplacement*> members;
        members.reserve(items.size());
        for (std::size_t i : items) members.push_back(staged[i].get());
        std::vector<IoFailure> failures = commitGroup(run.fso, members);
        for (std::size_t m = 0; m < items.size(); ++m)
            if (failures[m]) outcome[items[m]] = std::move(failures[m]);
    };
    auto commitAndLog = [&] {
        if (!group.empty()) {
            std::vector<std::unique_ptr<StagedReplacement>> excess;
            excess.reserve(group.size());
            commitItems(group);
            // Only the old documents wait to be closed: their folders go now. When the threads
            // fall behind, some are closed here, so that the open files stay bounded.
            {
                std::lock_guard<std::mutex> lock(closingMutex);
                for (std::size_t m = 0; m < group.size(); ++m) {
                    staged[group[m]]->file.closeFolder();
                    if (closing.size() >= groupSize) {
                        excess.push_back(std::move(closing.back()));
                        closing.pop_back();
                    }
                    closing.push_back(std::move(staged[group[m]]));
                }
            }
            group.clear();
        }
        logUpTo(pendingEnd);
    };
    // A document that stagedJob found locked (kLockBusy) is rewritten on its own by job, waiting
    // for its lock, but only while the run holds no lock of its own: no file is started
    // meanwhile, and every file started is committed first (each is still logged in its turn).
    // So two runs never wait for each other, and a second name of a staged file waits for that
    // file's commit instead of for itself.
    std::mutex gate;
    std::condition_variable gateChanged;
    bool paused = false;
    int working = 0;  // jobs between the gate and their end
    struct Working {
        std::mutex& gate;
        std::condition_variable& changed;
        int& working;
        ~Working() {
            {
                std::lock_guard<std::mutex> lock(gate);
                --working;
            }
            changed.notify_all();
        }
    };
    auto rewriteAlone = [&](std::size_t i) {
        {
            std::unique_lock<std::mutex> lock(gate);
            paused = true;
            gateChanged.wait(lock, [&] { return working == 0; });
        }
        std::vector<std::size_t> ahead;
        for (std::size_t j = i + 1; j < staged.size(); ++j)
            if (staged[j]) ahead.push_back(j);
        commitItems(ahead);
        for (std::size_t j : ahead) staged[j].reset();
        // The old documents still open keep their locks too (a second name of one of them
        // may be this very file).
        {
            std::lock_guard<std::mutex> lock(closingMutex);
            closing.clear();
        }
        try {
            outcome[i] = run.job ? run.job(run.items[i]) : kLockBusy;
        } catch (...) {
            outcome[i] = failureOfCurrentException();
        }
        {
            std::lock_guard<std::mutex> lock(gate);
            paused = false;
        }
        gateChanged.notify_all();
    };
    auto lockBusy = [](const IoFailure& f) {
        return f.step != nullptr && std::strcmp(f.step, kLockBusy.step) == 0;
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
                if (!run.stagedJob) {
                    result = run.job(item);
                    return;
                }
                {
                    std::unique_lock<std::mutex> lock(gate);
                    gateChanged.wait(lock, [&] { return !paused; });
                    ++working;
                }
                const Working counted{gate, gateChanged, working};
                closeSome();
                auto s = std::make_unique<StagedReplacement>();
                result = run.stagedJob(item, *s);
                if (!result && s->stage != StagedReplacement::Stage::None)
                    staged[todo[k]] = std::move(s);
            } catch (...) {
                // A staged replacement left behind is dropped: its temporary file removed.
                result = failureOfCurrentException();
            }
        },
        // A file's later mentions follow their first, so everything before the next first
        // mention can be logged now, or once its group is committed.
        [&](std::size_t k) {
            if (run.stagedJob && lockBusy(outcome[todo[k]])) {
                commitAndLog();
                rewriteAlone(todo[k]);
            }
            pendingEnd = k + 1 < todo.size() ? todo[k + 1] : run.items.size();
            if (run.stagedJob && staged[todo[k]]) group.push_back(todo[k]);
            if (group.empty())
                logUpTo(pendingEnd);
            else if (group.size() == groupSize)
                commitAndLog();
        },
        ParallelControl{run.stopped, run.fewerThreads,
                        run.stagedJob
                            ? std::max<std::size_t>(groupSize, static_cast<std::size_t>(run.jobs))
                            : 0});
    commitAndLog();
    (void)forEachInOrder(
        closing.size(), run.jobs, [&](std::size_t i) { closing[i].reset(); }, [](std::size_t) {});

    run.logged = logged;
    if (conversion) {
        tk.setProgress(0);
        tk.appendToList(ListId::List2,
                        conversionSummary(run.logged - run.numErrors - run.numUnchanged,
                                          run.numUnchanged, run.numErrors));
    } else {
        logRunEnd(tk, run.logged, run.numErrors);
    }
}

}  // namespace talvora
