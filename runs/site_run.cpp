#include "runs/site_run.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "files/owned_handle.h"
#include "runs/group_committer.h"
#include "runs/ordered_parallel.h"
#include "runs/run_log.h"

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
            } catch (const std::bad_alloc&) {
                // The item counts as its own first mention, as one that cannot be examined.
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

std::string fewerThreadsText(int started, int asked) {
    return "only " + std::to_string(started) + " of " + std::to_string(asked) +
           " threads could be started; going on with " + std::to_string(started);
}

// The files reported in the order of the items, each with the outcome of its first mention;
// those given up untouched (kNotStarted) are passed over.
class InOrderLog {
public:
    InOrderLog(const SiteRun& run, const std::vector<std::size_t>& first, RunReporter& reporter)
        : run_(run), first_(first), reporter_(reporter) {}

    // Reports the items up to end whose first mentions have these outcomes.
    void upTo(std::size_t end, const std::vector<IoFailure>& outcome,
              const std::vector<char>& unchanged) {
        const int n = static_cast<int>(run_.items.size());
        for (; taken_ < end; ++taken_) {
            const std::size_t first = first_[taken_];
            const IoFailure& failure = outcome[first];
            if (failure.is(IoFailure::Kind::NotStarted)) continue;
            const FileOutcome result = failure            ? FileOutcome::Failed
                                       : unchanged[first] ? FileOutcome::Unchanged
                                                          : FileOutcome::Converted;
            ++summary_.files;
            summary_.failed += result == FileOutcome::Failed;
            summary_.unchanged += result == FileOutcome::Unchanged;
            reporter_.fileDone({taken_, first, run_.items[taken_], result, failure, summary_.files,
                                summary_.failed});
            reporter_.progress(percentAfter(static_cast<int>(taken_) + 1, n));
        }
    }
    const RunSummary& summary() const { return summary_; }

private:
    const SiteRun& run_;
    const std::vector<std::size_t>& first_;
    RunReporter& reporter_;
    std::size_t taken_ = 0;  // items up to here are reported or passed over
    RunSummary summary_;
};

}  // namespace

RunSummary runSite(const SiteRun& run, RunReporter& reporter) {
    const std::size_t n = run.items.size();
    if (n == 0) return {};
    reporter.runStarted(static_cast<int>(n));

    const std::vector<std::size_t> first = firstMentions(run.files, run.items, run.jobs);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (first[i] == i) todo.push_back(i);
    std::vector<IoFailure> outcome(n);
    std::vector<char> unchanged(n, 0);
    const bool grouped = static_cast<bool>(run.stagedJob);
    const std::size_t groupSize = std::clamp<std::size_t>(run.commitGroup, 1, kCommitGroup);
    GroupCommitter committer(run.files, grouped ? n : 0, groupSize);
    InOrderLog log(run, first, reporter);

    // The file alone, without a group: every file, or one that its staging found locked.
    auto rewrite = [&](std::size_t i) -> IoFailure {
        JobResult r = run.job ? run.job(run.items[i]) : JobResult{kLockBusy};
        unchanged[i] = !r.failure && r.unchanged;
        return std::move(r.failure);
    };
    std::size_t pendingEnd = 0;  // where the items waiting for the group to be committed end
    forEachInOrder(
        todo.size(), run.jobs,
        [&](std::size_t k) {
            const std::size_t i = todo[k];
            const NamedFile& item = run.items[i];
            if (item.failure) {
                outcome[i] = item.failure;
            } else if (grouped) {
                outcome[i] = committer.stage(i, [&](StagedReplacement& s) {
                    IoFailure f = run.stagedJob(item, s);
                    unchanged[i] = !f && s.stage == StagedReplacement::Stage::None;
                    return f;
                });
            } else {
                try {
                    outcome[i] = rewrite(i);
                } catch (...) {
                    outcome[i] = failureOfCurrentException();
                }
            }
        },
        // A file's later mentions follow their first, so everything before the next first
        // mention can be reported now, or once its group is committed.
        [&](std::size_t k) {
            const std::size_t i = todo[k];
            if (grouped && outcome[i].is(IoFailure::Kind::LockBusy)) {
                committer.commit(outcome);
                log.upTo(pendingEnd, outcome, unchanged);
                committer.pause(i, outcome, [&] { return rewrite(i); });
            }
            pendingEnd = k + 1 < todo.size() ? todo[k + 1] : n;
            if (grouped) (void)committer.add(i);
            if (committer.full()) committer.commit(outcome);
            if (committer.empty()) log.upTo(pendingEnd, outcome, unchanged);
        },
        ParallelControl{
            run.stopped,
            [&](int started, int asked) { reporter.warning(fewerThreadsText(started, asked)); },
            grouped ? std::max<std::size_t>(groupSize, static_cast<std::size_t>(run.jobs)) : 0});
    committer.commit(outcome);
    log.upTo(pendingEnd, outcome, unchanged);
    committer.close(run.jobs);
    reporter.runEnded(log.summary());
    return log.summary();
}

}  // namespace talvora
