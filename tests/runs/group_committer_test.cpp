// The commit of a run's files in groups, alone: every step of it failing, the order of the
// flushes, renames and folder syncs before any line of the group is logged, and a locked file
// rewritten on its own once everything staged is committed.
#include "runs/group_committer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/leftover_temps.h"
#include "runs/document_rewrite.h"
#include "tests/support/expected.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::converted;
using test::FaultyFileService;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::X;

bool isTemporary(const std::string& name) { return temporaryFileOwner(name) != 0; }

// Four pages, two in each of two folders.
struct Site {
    TempDir dir;
    std::vector<std::string> paths, before;

    Site() {
        for (const char* sub : {"d0", "d1"}) {
            std::filesystem::create_directory(dir.file(sub));
            for (const char* page : {"p0.html", "p1.html"}) {
                paths.push_back(dir.file(std::string(sub) + "/" + page));
                before.push_back(X("3745 3780 3737 CR \" \"") + sub + page);
                writeFile(paths.back(), before.back());
            }
        }
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const char* sub : {"d0", "d1"})
            for (const std::string& name : TempDir::entriesOf(dir.file(sub)))
                if (isTemporary(name)) found.push_back(name);
        return found;
    }
};

// The logging thread's part of a run, on one thread: each file staged, added to the group,
// the group committed when full and at the end, and its files logged only then ("L").
std::vector<IoFailure> commitInGroups(FileService& fs, const Site& site, std::size_t groupSize,
                                      std::string* events = nullptr) {
    const RewriteSettings settings;
    const std::size_t n = site.paths.size();
    GroupCommitter committer(fs, n, groupSize);
    std::vector<IoFailure> outcome(n);
    std::size_t logged = 0;
    auto commitAndLog = [&](std::size_t end) {
        committer.commit(outcome);
        for (; logged < end; ++logged)
            if (events != nullptr) *events += "L";
    };
    for (std::size_t i = 0; i < n; ++i) {
        outcome[i] = committer.stage(
            i, [&](StagedReplacement& s) { return stageRewrite(fs, settings, site.paths[i], s); });
        (void)committer.add(i);
        if (committer.empty() || committer.full()) commitAndLog(i + 1);
    }
    commitAndLog(n);
    committer.close(1);
    return outcome;
}

// Each operation fails once, and from then on: every file ends converted with an empty outcome,
// or as it was with its failure, and no temporary file stays unless removing it was what failed.
TEST(GroupCommitter, EveryStepFailsOnceAndFromThenOn) {
    for (bool persistent : {false, true}) {
        int n = 1;
        for (bool fired = true; fired; ++n) {
            const std::string what =
                "operation " + std::to_string(n) + (persistent ? " on" : " once");
            Site site;
            auto real = makeSystemFileService();
            FaultyFileService fs(*real);
            fs.failAt(n, persistent);
            const std::vector<IoFailure> outcome = commitInGroups(fs, site, 3);
            fired = fs.faultsFired() > 0;
            bool removeFailed = false;
            for (const std::string& op : fs.failedOperations()) removeFailed |= op == "removeAt";
            int failed = 0;
            for (std::size_t k = 0; k < site.paths.size(); ++k) {
                const std::string now = readFile(site.paths[k]);
                if (outcome[k]) {
                    ++failed;
                    EXPECT_EQ(now, site.before[k]) << what << ": " << outcome[k].text();
                } else {
                    EXPECT_EQ(now, converted(site.before[k])) << what << " " << k;
                }
            }
            if (!persistent && fired) {
                EXPECT_LE(failed, 1) << what;
            }
            if (!fired) {
                EXPECT_EQ(failed, 0) << what;
            }
            if (!removeFailed) {
                EXPECT_EQ(site.temporaries(), std::vector<std::string>{}) << what;
            }
        }
        // Staging, flushing, renaming and syncing four files take many operations.
        EXPECT_GT(n, 4 * 10);
    }
}

// Every new file of a group is flushed (f) before any is renamed (r), each folder of the group
// is synced (s) once after the renames, and only then are the group's files logged (L).
TEST(GroupCommitter, LinesAreLoggedOnlyAfterTheirGroupIsDurable) {
    const struct {
        std::size_t group;
        const char* events;
    } rows[] = {
        {1, "frsLfrsLfrsLfrsL"},
        {2, "ffrrsLLffrrsLL"},
        {3, "fffrrrssLLLfrsL"},
        {4, "ffffrrrrssLLLL"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("groups of " + std::to_string(row.group));
        Site site;
        auto real = makeSystemFileService();
        FaultyFileService fs(*real);
        std::string events;
        fs.beforeOperation = [&](int, const char* op) {
            const std::string name = op;
            if (name == "sync") events += "f";
            if (name == "renameAt") events += "r";
            if (name == "syncFolder") events += "s";
        };
        const std::vector<IoFailure> outcome = commitInGroups(fs, site, row.group, &events);
        EXPECT_EQ(events, row.events);
        for (std::size_t k = 0; k < site.paths.size(); ++k) {
            EXPECT_FALSE(outcome[k]) << outcome[k].text();
            EXPECT_EQ(readFile(site.paths[k]), converted(site.before[k]));
        }
    }
}

// A file found locked is rewritten alone only once the group before it and every file staged
// after it are committed (durable, their handles closed); the files after it are then logged as
// committed, not staged again. A staging that throws is its file's failure and leaves no
// temporary file.
TEST(GroupCommitter, ALockedFileIsRewrittenAloneAfterEverythingStagedIsCommitted) {
    Site site;
    auto fs = makeSystemFileService();
    const RewriteSettings settings;
    const std::size_t n = site.paths.size();
    GroupCommitter committer(*fs, n, 4);
    std::vector<IoFailure> outcome(n);
    const std::size_t locked = 1, throws = 3;
    for (std::size_t i = 0; i < n; ++i)
        outcome[i] = committer.stage(i, [&](StagedReplacement& s) {
            if (i == locked) return kLockBusy;
            IoFailure f = stageRewrite(*fs, settings, site.paths[i], s);
            if (i == throws) throw std::runtime_error("the disk is on fire");
            return f;
        });
    EXPECT_TRUE(outcome[locked].is(IoFailure::Kind::LockBusy));
    EXPECT_EQ(outcome[throws].text(), "failed: the disk is on fire");

    EXPECT_TRUE(committer.add(0));
    committer.commit(outcome);
    std::vector<std::string> seen;
    committer.pause(locked, outcome, [&] {
        for (const std::string& path : site.paths) seen.push_back(readFile(path));
        EXPECT_EQ(site.temporaries(), std::vector<std::string>{});
        return IoFailure::failed("rewritten alone");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{converted(site.before[0]), site.before[1],
                                              converted(site.before[2]), site.before[3]}));
    EXPECT_EQ(outcome[locked].text(), "rewritten alone");
    for (std::size_t i = locked + 1; i < n; ++i) EXPECT_FALSE(committer.add(i)) << i;
    EXPECT_TRUE(committer.empty());
    EXPECT_FALSE(outcome[0]);
    EXPECT_FALSE(outcome[2]);
    committer.close(2);
    EXPECT_EQ(readFile(site.paths[throws]), site.before[throws]);
}

}  // namespace
}  // namespace talvora
