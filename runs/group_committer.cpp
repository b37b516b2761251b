#include "runs/group_committer.h"

#include <algorithm>
#include <utility>

#include "runs/ordered_parallel.h"

namespace talvora {

GroupCommitter::GroupCommitter(FileService& files, std::size_t items, std::size_t groupSize)
    : files_(files), groupSize_(std::max<std::size_t>(groupSize, 1)), staged_(items) {
    group_.reserve(groupSize_);
    closing_.reserve(std::min(items, groupSize_));
}

GroupCommitter::~GroupCommitter() = default;

void GroupCommitter::closeSome() {
    // Closed when this returns, outside the lock.
    std::unique_ptr<StagedReplacement> mine[4];
    std::lock_guard<std::mutex> lock(closingMutex_);
    for (auto& m : mine) {
        if (closing_.empty()) break;
        m = std::move(closing_.back());
        closing_.pop_back();
    }
}

IoFailure GroupCommitter::stage(std::size_t i,
                                const std::function<IoFailure(StagedReplacement&)>& job) {
    {
        std::unique_lock<std::mutex> lock(gate_);
        gateChanged_.wait(lock, [&] { return !paused_; });
        ++working_;
    }
    struct Working {
        GroupCommitter& c;
        ~Working() {
            {
                std::lock_guard<std::mutex> lock(c.gate_);
                --c.working_;
            }
            c.gateChanged_.notify_all();
        }
    } const counted{*this};
    try {
        closeSome();
        auto s = std::make_unique<StagedReplacement>();
        IoFailure result = job(*s);
        if (!result && s->stage != StagedReplacement::Stage::None) staged_[i] = std::move(s);
        return result;
    } catch (...) {
        // A staged replacement left behind is dropped: its temporary file removed.
        return failureOfCurrentException();
    }
}

bool GroupCommitter::add(std::size_t i) {
    if (!staged_[i]) return false;
    group_.push_back(i);
    return true;
}

void GroupCommitter::commitItems(const std::vector<std::size_t>& items,
                                 std::vector<IoFailure>& outcome) {
    std::vector<StagedReplacement*> members;
    members.reserve(items.size());
    for (std::size_t i : items) members.push_back(staged_[i].get());
    std::vector<IoFailure> failures = commitGroup(files_, members);
    for (std::size_t m = 0; m < items.size(); ++m)
        if (failures[m]) outcome[items[m]] = std::move(failures[m]);
}

void GroupCommitter::commit(std::vector<IoFailure>& outcome) {
    if (group_.empty()) return;
    std::vector<std::unique_ptr<StagedReplacement>> excess;
    excess.reserve(group_.size());
    commitItems(group_, outcome);
    // Only the old documents wait to be closed: their folders go now. When the threads fall
    // behind, some are closed here, so that the open files stay bounded.
    {
        std::lock_guard<std::mutex> lock(closingMutex_);
        for (std::size_t i : group_) {
            staged_[i]->file.closeFolder();
            if (closing_.size() >= groupSize_) {
                excess.push_back(std::move(closing_.back()));
                closing_.pop_back();
            }
            closing_.push_back(std::move(staged_[i]));
        }
    }
    group_.clear();
}

void GroupCommitter::pause(std::size_t i, std::vector<IoFailure>& outcome,
                           const std::function<IoFailure()>& rewrite) {
    {
        std::unique_lock<std::mutex> lock(gate_);
        paused_ = true;
        gateChanged_.wait(lock, [&] { return working_ == 0; });
    }
    std::vector<std::size_t> ahead;
    for (std::size_t j = i + 1; j < staged_.size(); ++j)
        if (staged_[j]) ahead.push_back(j);
    commitItems(ahead, outcome);
    for (std::size_t j : ahead) staged_[j].reset();
    // The old documents still open keep their locks too (a second name of one of them may be
    // this very file).
    {
        std::lock_guard<std::mutex> lock(closingMutex_);
        closing_.clear();
    }
    try {
        outcome[i] = rewrite();
    } catch (...) {
        outcome[i] = failureOfCurrentException();
    }
    {
        std::lock_guard<std::mutex> lock(gate_);
        paused_ = false;
    }
    gateChanged_.notify_all();
}

void GroupCommitter::close(int jobs) {
    (void)forEachInOrder(
        closing_.size(), jobs, [&](std::size_t i) { closing_[i].reset(); }, [](std::size_t) {});
    closing_.clear();
}

}  // namespace talvora
