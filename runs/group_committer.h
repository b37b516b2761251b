// The commit of a run's files in groups (group_commit.h), for a run on several threads: the
// threads stage files, the logging thread adds each staged file to the group in the order of
// the run and commits the group when it is full or when what follows must wait for it. A file
// another run holds locked is rewritten on its own while this run holds no lock: no file is
// staged meanwhile and every staged one is committed first, so two runs never wait for each
// other and a second name of a staged file waits for that file's commit, not for itself.
//
// Closing the last handle of a replaced document frees it, which can take as long as writing
// it (a file system mounted with discard trims its blocks then and there): the committed
// documents wait to be closed by the threads before their next file, at most a group of them,
// instead of one after the other on the logging thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "files/group_commit.h"

namespace talvora {

class GroupCommitter {
public:
    // For a run of items files, whose groups hold up to groupSize of them (at least 1).
    GroupCommitter(FileService& files, std::size_t items, std::size_t groupSize);
    ~GroupCommitter();
    GroupCommitter(const GroupCommitter&) = delete;
    GroupCommitter& operator=(const GroupCommitter&) = delete;

    // On a run's thread: stages item i with job, once no locked file is being rewritten alone.
    // What job staged (unless it failed) waits to be added. An exception of job is its failure.
    IoFailure stage(std::size_t i, const std::function<IoFailure(StagedReplacement&)>& job);
    // On the logging thread, in the order of the run: whether item i holds a staged file, which
    // then joins the group.
    bool add(std::size_t i);
    bool empty() const { return group_.empty(); }
    bool full() const { return group_.size() >= groupSize_; }
    // Commits the group; the failure of each of its items that failed goes to outcome.
    void commit(std::vector<IoFailure>& outcome);
    // Item i, which its staging found locked, once the group before it is committed: waits for
    // the threads' stagings to return, commits every file staged after it, closes the
    // committed documents and runs rewrite alone; outcome[i] is what it returns.
    void pause(std::size_t i, std::vector<IoFailure>& outcome,
               const std::function<IoFailure()>& rewrite);
    // Closes the committed documents still open, on up to jobs threads.
    void close(int jobs);

private:
    void commitItems(const std::vector<std::size_t>& items, std::vector<IoFailure>& outcome);
    void closeSome();

    FileService& files_;
    std::size_t groupSize_;
    std::vector<std::unique_ptr<StagedReplacement>> staged_;
    std::vector<std::size_t> group_;
    std::mutex closingMutex_;
    std::vector<std::unique_ptr<StagedReplacement>> closing_;
    // The gate that pause closes: no staging starts while paused, and pause waits for those
    // under way (working) to return.
    std::mutex gate_;
    std::condition_variable gateChanged_;
    bool paused_ = false;
    int working_ = 0;
};

}  // namespace talvora
