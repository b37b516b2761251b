// The file work of the command-line tool's site runs: backups under fault injection, one to
// eight threads, files named twice, the folder walk and the removal of leftovers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "app/form1.h"
#include "files/folder_walk.h"
#include "files/forwarding_file_service.h"
#include "files/leftover_temps.h"
#include "runs/document_rewrite.h"
#include "runs/ordered_parallel.h"
#include "runs/site_run.h"
#include "runs/window_run.h"
#include "tests/support/expected.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/linkless_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/process.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::modeOf;

using test::converted;

using test::FaultyFileService;
using test::fileExists;
using test::readFile;
using test::RecordingToolkit;
using test::TempDir;
using test::writeFile;
using test::X;

bool isTemporary(const std::string& name) { return temporaryFileOwner(name) != 0; }

struct Trial {
    int files;
    int jobs;
    int failAt;
    bool persistent;
    bool oldBackups;       // a backup from an earlier run stands beside each file
    bool noLinks = false;  // a file system without hard links
    bool staged = false;   // committed in groups by the run, as the command line does
};

// One run with backups and a fault; false when the fault never fired.
bool runBackupTrial(const Trial& t) {
    TempDir dir;
    std::vector<NamedFile> items;
    std::vector<std::string> before;
    for (int k = 0; k < t.files; ++k) {
        const std::string path = dir.file("doc" + std::to_string(k) + ".html");
        before.push_back(X("3713 3762 3737 CR 3745 3780 3737 \" \"") + std::to_string(k));
        writeFile(path, before.back());
        ::chmod(path.c_str(), 0640);
        if (t.oldBackups) writeFile(path + ".bak", "old " + std::to_string(k));
        items.push_back({path, path, {}, {}});
    }
    auto real = makeSystemFileService();
    test::LinklessFileService linkless(*real);
    FaultyFileService fs(t.noLinks ? static_cast<FileService&>(linkless) : *real);
    fs.failAt(t.failAt, t.persistent);
    RecordingToolkit toolkit;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    RewriteSettings settings;
    settings.backupSuffix = ".bak";
    SiteRun run{items, fs,
                [&](const NamedFile& item) { return rewriteFile(fs, settings, item.path); },
                t.jobs};
    if (t.staged)
        run.stagedJob = [&](const NamedFile& item, StagedReplacement& staged) {
            return stageRewrite(fs, settings, item.path, staged);
        };
    const RunSummary result = runSite(run, log);

    std::string what = std::to_string(t.files) + " files, -j " + std::to_string(t.jobs) +
                       ", operation " + std::to_string(t.failAt) +
                       (t.persistent ? " on" : " once") + (t.oldBackups ? ", old backups" : "") +
                       (t.noLinks ? ", no hard links" : "") + (t.staged ? ", in groups" : "") +
                       ", failed:";
    bool removeFailed = false, renameFailed = false;
    for (const auto& op : fs.failedOperations()) {
        what += " " + op;
        removeFailed |= op == "removeAt";
        renameFailed |= op == "renameAt";
    }
    // The temporary files that hold an earlier backup renamed aside.
    std::vector<std::string> aside;
    for (const std::string& name : dir.entries())
        if (isTemporary(name) && readFile(dir.file(name)).rfind("old ", 0) == 0)
            aside.push_back(name);
    auto asideHolds = [&](const std::string& bytes) {
        return std::any_of(aside.begin(), aside.end(), [&](const std::string& name) {
            return readFile(dir.file(name)) == bytes;
        });
    };
    int failed = 0;
    for (int k = 0; k < t.files; ++k) {
        const std::string& path = items[static_cast<std::size_t>(k)].path;
        const std::string old = "old " + std::to_string(k);
        const std::string& line = toolkit.list2[static_cast<std::size_t>(k) + 1];
        if (line == path + " inserted") {
            EXPECT_EQ(readFile(path), converted(before[static_cast<std::size_t>(k)])) << what;
            EXPECT_EQ(readFile(path + ".bak"), before[static_cast<std::size_t>(k)]) << what;
            EXPECT_EQ(modeOf(path + ".bak"), 0640u) << what;
        } else {
            ++failed;
            EXPECT_EQ(line, path + " not inserted. ++ ERROR ++") << what;
            EXPECT_EQ(readFile(path), before[static_cast<std::size_t>(k)]) << what;
            // The backup that stood there is back, or, where putting it back failed too, the
            // backup holds the document as it still is: nothing is lost.
            if (fileExists(path + ".bak")) {
                const std::string backup = readFile(path + ".bak");
                EXPECT_TRUE(backup == (t.oldBackups ? old : before[static_cast<std::size_t>(k)]) ||
                            ((removeFailed || renameFailed) &&
                             backup == before[static_cast<std::size_t>(k)]))
                    << what;
            } else if (t.oldBackups) {
                // Without hard links the earlier backup was renamed aside; when renaming it
                // back failed too, it is still whole under that name.
                EXPECT_TRUE(t.noLinks && renameFailed && asideHolds(old)) << what;
            }
        }
    }
    EXPECT_EQ(result.failed, failed) << what;
    if (!t.persistent && fs.faultsFired() > 0) {
        EXPECT_LE(failed, 1) << what;
    }
    if (!removeFailed) {
        for (const std::string& name : dir.entries()) {
            const bool keptAside = std::find(aside.begin(), aside.end(), name) != aside.end();
            EXPECT_TRUE(!isTemporary(name) || (t.noLinks && renameFailed && keptAside))
                << what << " " << name;
        }
    }
    return fs.faultsFired() > 0;
}

TEST(BackupFaults, EveryOperationFailsOnceAndFromThenOn) {
    for (int files : {1, 3}) {
        for (int jobs : {1, 8}) {
            for (bool persistent : {false, true}) {
                for (bool oldBackups : {false, true}) {
                    for (bool noLinks : {false, true}) {
                        for (bool staged : {false, true}) {
                            int n = 1;
                            while (runBackupTrial(
                                {files, jobs, n, persistent, oldBackups, noLinks, staged}))
                                ++n;
                            EXPECT_GT(n, files * 12);
                        }
                    }
                }
            }
        }
    }
}

// A run with a backup killed before each of its steps in turn, with and without hard links,
// then the sweep of the next run: the page is old or new, the earlier backup is never lost
// while the page is old (it is at the backup's name, put back, or kept beside it), a new page
// has its original as backup, and nothing of the tool's is left hidden.
TEST(BackupCrash, KilledAtEveryStepTheSweepLosesNoEarlierBackup) {
    const std::string original = X("3713 3762 3737"), earlier = "earlier backup";
    for (bool noLinks : {true, false}) {
        bool putBack = false, keptBeside = false;
        for (int killAt = 1;; ++killAt) {
            TempDir dir;
            const std::string page = dir.file("a.html"), backup = page + ".bak";
            writeFile(page, original);
            writeFile(backup, earlier);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                auto real = makeSystemFileService();
                test::LinklessFileService linkless(*real);
                FaultyFileService fs(noLinks ? static_cast<FileService&>(linkless) : *real);
                fs.beforeOperation = [&](int n, const char*) {
                    if (n == killAt) std::_Exit(9);
                };
                RewriteSettings settings;
                settings.backupSuffix = ".bak";
                std::_Exit(rewriteFile(fs, settings, page) ? 1 : 0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            const bool finished = WEXITSTATUS(status) != 9;
            const std::string what = std::string(noLinks ? "no hard links" : "hard links") +
                                     ", killed before step " + std::to_string(killAt);
            // The next run's sweep, with the page named in it.
            auto files = makeSystemFileService();
            FileService::Handle folder = 0;
            FileIdentity pageIdentity;
            ASSERT_EQ(files->openFolder(dir.path(), folder), 0);
            ASSERT_EQ(files->identifyAt(folder, "a.html", pageIdentity), 0);
            ASSERT_EQ(files->closeFolder(folder), 0);
            SweepOutcome outcome;
            sweepLeftovers(*files, dir.path(), NamedFiles{{page}, {pageIdentity}}, outcome);
            putBack |= !outcome.restored.empty();
            keptBeside |= !outcome.kept.empty();
            for (const auto& [aside, kept] : outcome.kept) {
                EXPECT_EQ(kept, "a.html.bak.earlier") << what;
                EXPECT_EQ(readFile(dir.file(kept)), earlier) << what;
            }
            const std::string now = readFile(page);
            EXPECT_TRUE(now == original || now == converted(original)) << what;
            std::vector<std::string> backups;
            for (const std::string& name : dir.entries()) {
                EXPECT_FALSE(isTemporary(name)) << what << ": " << name;
                if (name != "a.html") backups.push_back(readFile(dir.file(name)));
            }
            if (now == original) {
                EXPECT_NE(std::find(backups.begin(), backups.end(), earlier), backups.end())
                    << what << ": the earlier backup is lost";
            } else {
                EXPECT_EQ(readFile(backup), original) << what;
            }
            if (finished) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << what;
                break;
            }
        }
        // Killed between moving the earlier backup aside and the new one's rename, it is put
        // back; killed once the new backup is in place, it is kept beside it.
        EXPECT_EQ(putBack, noLinks);
        EXPECT_TRUE(keptBeside);
    }
}

TEST(BackupReplace, CopiesWhereNoHardLinkCanBeMade) {
    TempDir dir;
    const std::string path = dir.file("a.html");
    writeFile(path, X("3713"));
    ::chmod(path.c_str(), 0604);
    auto real = makeSystemFileService();
    FaultyFileService fs(*real);
    int linkCalls = 0;
    // Every link fails, as on a file system without hard links.
    fs.beforeOperation = [&](int n, const char* op) {
        if (std::string(op) == "linkTempAt") {
            ++linkCalls;
            fs.failAt(n, false, EXDEV);
        }
    };
    RewriteSettings settings;
    settings.backupSuffix = ".orig";
    EXPECT_FALSE(rewriteFile(fs, settings, path));
    EXPECT_GT(linkCalls, 0);
    EXPECT_EQ(readFile(path + ".orig"), X("3713"));
    EXPECT_EQ(modeOf(path + ".orig"), 0604u);
    EXPECT_EQ(readFile(path), X("3713 ZW CRLF"));
    struct stat a {
    }, b{};
    ::stat(path.c_str(), &a);
    ::stat((path + ".orig").c_str(), &b);
    EXPECT_NE(a.st_ino, b.st_ino);
}

// The command line keeps a page's permission bits exactly, read-only included; the window's
// rewrite, which the command line can ask for, makes the new file writable by its owner.
TEST(SiteRewrite, PermissionBitsAsTheSettingsSay) {
    const struct {
        ModeKeeping modes;
        bool backup;
        unsigned before, after;
    } rows[] = {
        {ModeKeeping::Exact, false, 0444, 0444},
        {ModeKeeping::Exact, true, 0444, 0444},
        {ModeKeeping::Exact, false, 0400, 0400},
        {ModeKeeping::Exact, false, 0640, 0640},
        {ModeKeeping::OwnerWritable, false, 0444, 0644},
        {ModeKeeping::OwnerWritable, true, 0444, 0644},
        {ModeKeeping::OwnerWritable, false, 0640, 0640},
    };
    auto files = makeSystemFileService();
    for (const auto& row : rows) {
        TempDir dir;
        const std::string path = dir.file("a.html");
        writeFile(path, X("3713"));
        ASSERT_EQ(::chmod(path.c_str(), row.before), 0);
        RewriteSettings settings;
        settings.modes = row.modes;
        if (row.backup) settings.backupSuffix = ".bak";
        const std::string what = std::to_string(row.before) + (row.backup ? " with a backup" : "");
        EXPECT_FALSE(rewriteFile(*files, settings, path)) << what;
        EXPECT_EQ(readFile(path), X("3713 ZW CRLF")) << what;
        EXPECT_EQ(modeOf(path), row.after) << what;
        if (row.backup) {
            EXPECT_EQ(modeOf(path + ".bak"), row.before) << what;
        }
    }
}

// The same files named in several ways, by one thread and by eight: the same log, and every
// file rewritten once.
TEST(SiteRun, SameLogForAnyThreadCountAndEachFileOnce) {
    std::vector<std::vector<std::string>> logs;
    for (int jobs : {1, 8}) {
        TempDir dir;
        ::mkdir(dir.file("sub").c_str(), 0755);
        for (int k = 0; k < 20; ++k)
            writeFile(dir.file("f" + std::to_string(k) + ".html"), X("3713 3762 3737"));
        writeFile(dir.file("empty.html"), "");
        ::symlink("f1.html", dir.file("link.html").c_str());
        ::link(dir.file("f2.html").c_str(), dir.file("hard.html").c_str());
        std::vector<NamedFile> items;
        auto add = [&](const std::string& rel) { items.push_back({dir.file(rel), rel, {}, {}}); };
        for (int k = 0; k < 20; ++k) add("f" + std::to_string(k) + ".html");
        add("f0.html");
        add("link.html");
        add("hard.html");
        add("sub/../f3.html");
        add("missing.html");
        add("empty.html");
        add("f4.html");
        auto real = makeSystemFileService();
        FaultyFileService fs(*real);
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        RewriteSettings settings;
        SiteRun run{items, fs,
                    [&](const NamedFile& item) { return rewriteFile(fs, settings, item.path); },
                    jobs};
        const RunSummary result = runSite(run, log);
        EXPECT_EQ(result.failed, 2);
        logs.push_back(toolkit.calls);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(readFile(dir.file("f" + std::to_string(k) + ".html")),
                      X("3713 3762 3737 ZW CRLF"));
    }
    EXPECT_EQ(logs[0], logs[1]);
    ASSERT_GT(logs[0].size(), 20u);
    EXPECT_EQ(logs[0][2], "append List2 Inserting 27 files ...");
}

// The events of a committed group of n files in the given number of folders, with the lines
// logged before it: every new file flushed (f), then every rename (r), then each folder synced
// once (s and the lines logged by then).
std::string groupEvents(int n, int folders, std::size_t logged) {
    std::string events = std::string(static_cast<std::size_t>(n), 'f') +
                         std::string(static_cast<std::size_t>(n), 'r');
    for (int k = 0; k < folders; ++k) events += "s" + std::to_string(logged);
    return events;
}

// A site run that commits its files in groups, with the default settings.
RunSummary runGrouped(const std::vector<NamedFile>& items, FileService& fs, RunReporter& log,
                      int jobs, std::size_t pieceBytes = RewriteSettings{}.pieceBytes) {
    RewriteSettings settings;
    settings.pieceBytes = pieceBytes;
    SiteRun run{items, fs, nullptr, jobs};
    run.stagedJob = [&](const NamedFile& item, StagedReplacement& staged) {
        return stageRewrite(fs, settings, item.path, staged);
    };
    return runSite(run, log);
}

// Files are committed in groups: every new file of a group is flushed before any of them is
// renamed, each folder of the group is synced once after the renames, and the group's lines are
// logged only after those syncs. The order is the same on one thread and on eight; a folder of
// more files than a group is committed in several groups.
TEST(SiteRun, CommitsGroupsFlushThenRenameThenSyncFoldersThenLog) {
    struct Case {
        const char* name;
        std::vector<int> filesPerFolder;
        int jobs;
        std::string events;
    };
    const int g = static_cast<int>(kCommitGroup);
    const int big = g * 2 + 5;
    const Case cases[] = {
        {"two folders, one thread", {3, 2}, 1, groupEvents(5, 2, 1)},
        {"two folders, eight threads", {3, 2}, 8, groupEvents(5, 2, 1)},
        {"a folder of more than two groups",
         {big},
         8,
         groupEvents(g, 1, 1) + groupEvents(g, 1, 1 + kCommitGroup) +
             groupEvents(5, 1, 1 + 2 * kCommitGroup)},
        {"a group across three folders",
         {g - 2, 1, 3},
         3,
         groupEvents(g, 3, 1) + groupEvents(2, 1, 1 + kCommitGroup)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<NamedFile> items;
        std::vector<std::string> expectedLog{
            "Inserting " +
            std::to_string(std::accumulate(c.filesPerFolder.begin(), c.filesPerFolder.end(), 0)) +
            " files ..."};
        for (std::size_t f = 0; f < c.filesPerFolder.size(); ++f) {
            const std::string sub = "d" + std::to_string(f);
            ::mkdir(dir.file(sub).c_str(), 0755);
            for (int k = 0; k < c.filesPerFolder[f]; ++k) {
                const std::string rel = sub + "/p" + std::to_string(k) + ".html";
                writeFile(dir.file(rel), X("3713 3762 3737"));
                items.push_back({dir.file(rel), rel, {}, {}});
                expectedLog.push_back(rel + " inserted");
            }
        }
        expectedLog.push_back(std::to_string(items.size()) + " files inserted");
        auto real = makeSystemFileService();
        FaultyFileService fs(*real);
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        std::string events;
        std::mutex m;
        fs.beforeOperation = [&](int, const char* op) {
            const std::string name = op;
            std::lock_guard<std::mutex> lock(m);
            if (name == "sync")
                events += "f";
            else if (name == "renameAt")
                events += "r";
            else if (name == "syncFolder")
                events += "s" + std::to_string(toolkit.list2.size());
        };
        const RunSummary result = runGrouped(items, fs, log, c.jobs);
        EXPECT_EQ(result.failed, 0);
        EXPECT_EQ(toolkit.list2, expectedLog);
        EXPECT_EQ(events, c.events);
        for (const NamedFile& item : items)
            EXPECT_EQ(readFile(item.path), X("3713 3762 3737 ZW CRLF"));
    }
}

// In a group, the flush or the rename of one file that fails fails that file alone: it is logged
// as not inserted and stays byte for byte as it was, without a temporary file; the others are
// converted. No file is renamed before every flush of its group, and none whose flush failed.
TEST(SiteRun, AFailedFlushOrRenameInAGroupFailsThoseFilesAlone) {
    struct Case {
        const char* name;
        const char* op;  // the operation that fails
        int nth;         // its nth call of the run
        bool persistent;
        std::vector<int> failing;  // the files that end not inserted
        std::string events;        // f: a flush, r: a rename, s: a folder's sync
    };
    const Case cases[] = {
        {"the second flush", "sync", 2, false, {1}, "ffffrrrs"},
        {"the first flush", "sync", 1, false, {0}, "ffffrrrs"},
        {"every flush from the third on", "sync", 3, true, {2, 3}, "ffffrrs"},
        {"the third rename", "renameAt", 3, false, {2}, "ffffrrrrs"},
        {"every flush", "sync", 1, true, {0, 1, 2, 3}, "ffff"},
    };
    for (const Case& c : cases) {
        for (int jobs : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", -j " + std::to_string(jobs));
            TempDir dir;
            std::vector<NamedFile> items;
            std::vector<std::string> before;
            for (int k = 0; k < 4; ++k) {
                const std::string rel = "p" + std::to_string(k) + ".html";
                before.push_back(X("3713 3762 3737 \" \"") + std::to_string(k));
                writeFile(dir.file(rel), before.back());
                items.push_back({dir.file(rel), rel, {}, {}});
            }
            auto real = makeSystemFileService();
            FaultyFileService fs(*real);
            std::mutex m;
            std::string events;
            int calls = 0;
            fs.beforeOperation = [&](int n, const char* op) {
                const std::string name = op;
                std::lock_guard<std::mutex> lock(m);
                if (name == c.op && ++calls >= c.nth && (c.persistent || calls == c.nth))
                    fs.failAt(n, false);
                if (name == "sync") events += "f";
                if (name == "renameAt") events += "r";
                if (name == "syncFolder") events += "s";
            };
            RecordingToolkit toolkit;
            int numErrors = 0;
            WindowLog log(toolkit, numErrors);
            const RunSummary result = runGrouped(items, fs, log, jobs);
            EXPECT_EQ(events, c.events);
            EXPECT_EQ(result.failed, static_cast<int>(c.failing.size()));
            for (int k = 0; k < 4; ++k) {
                const bool fails =
                    std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end();
                const std::string& rel = items[static_cast<std::size_t>(k)].name;
                const std::string& b = before[static_cast<std::size_t>(k)];
                EXPECT_EQ(toolkit.list2[static_cast<std::size_t>(k) + 1],
                          rel + (fails ? " not inserted. ++ ERROR ++" : " inserted"));
                EXPECT_EQ(readFile(dir.file(rel)), fails ? b : converted(b)) << rel;
            }
            for (const std::string& name : dir.entries()) EXPECT_FALSE(isTemporary(name)) << name;
        }
    }
}

// A staged page waits for its group's commit without its bytes in memory, with and without a
// backup: a group of large pages would otherwise hold them all (and run out of memory under a
// tight address-space limit).
TEST(SiteRun, AStagedPageHoldsNoneOfItsBytes) {
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "backup" : "no backup");
        TempDir dir;
        std::string page;
        while (page.size() < 300000) page += X("3713 3762 3737 CR \" \"");
        writeFile(dir.file("big.html"), page);
        auto files = makeSystemFileService();
        RewriteSettings settings;
        if (backup) settings.backupSuffix = ".bak";
        StagedReplacement staged;
        ASSERT_FALSE(stageRewrite(*files, settings, dir.file("big.html"), staged));
        EXPECT_NE(staged.stage, StagedReplacement::Stage::None);
        EXPECT_LT(staged.file.bytes.capacity(), 1000u);
        EXPECT_FALSE(commitGroup(*files, {&staged}).front());
        EXPECT_EQ(readFile(dir.file("big.html")), converted(page));
    }
}

// A file that another program holds locked is rewritten on its own, and the run waits for it
// only while it holds no lock: the files before it are committed, and every other file of the
// run can be locked, while it waits. A second name of a staged file (a hard link) waits for that
// file's commit instead of for itself.
TEST(SiteRun, AFileLockedElsewhereWaitsOnlyWhileTheRunHoldsNoLock) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        TempDir dir;
        std::vector<NamedFile> items;
        for (int k = 0; k < 6; ++k) {
            const std::string rel = "p" + std::to_string(k) + ".html";
            writeFile(dir.file(rel), X("3713 3762 3737"));
            items.push_back({dir.file(rel), rel, {}, {}});
        }
        ASSERT_EQ(::link(dir.file("p0.html").c_str(), dir.file("h0.html").c_str()), 0);
        items.insert(items.begin() + 1, NamedFile{dir.file("h0.html"), "h0.html", {}, {}});
        const int held = ::open(dir.file("p3.html").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        auto real = makeSystemFileService();
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        RewriteSettings settings;
        SiteRun run{items, *real,
                    [&](const NamedFile& item) { return rewriteFile(*real, settings, item.path); },
                    jobs};
        run.stagedJob = [&](const NamedFile& item, StagedReplacement& staged) {
            return stageRewrite(*real, settings, item.path, staged);
        };
        RunSummary result;
        std::thread runner([&] { result = runSite(run, log); });
        auto lockable = [&](const std::string& rel) {
            const int fd = ::open(dir.file(rel).c_str(), O_RDONLY | O_CLOEXEC);
            const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) ::close(fd);
            return free;
        };
        const std::string done = X("3713 3762 3737 ZW CRLF");
        bool waiting = false;
        for (int tries = 0; tries < 1000 && !waiting; ++tries) {
            waiting =
                readFile(dir.file("p0.html")) == done && readFile(dir.file("h0.html")) == done &&
                readFile(dir.file("p1.html")) == done && readFile(dir.file("p2.html")) == done;
            for (const char* rel :
                 {"p0.html", "h0.html", "p1.html", "p2.html", "p4.html", "p5.html"})
                waiting = waiting && lockable(rel);
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(waiting) << "within 10 s the run did not commit the files before the locked "
                                "one and release every lock of its own";
        EXPECT_EQ(readFile(dir.file("p3.html")), X("3713 3762 3737"));
        ::close(held);
        runner.join();
        EXPECT_EQ(result.failed, 0);
        for (const NamedFile& item : items) EXPECT_EQ(readFile(item.path), done) << item.name;
        ASSERT_EQ(toolkit.list2.size(), items.size() + 2);
        for (std::size_t k = 0; k < items.size(); ++k)
            EXPECT_EQ(toolkit.list2[k + 1], items[k].name + " inserted");
    }
}

// converted(), worked out once for each page of the trials below.
const std::string& convertedOnce(const std::string& page) {
    static std::map<std::string, std::string> done;
    auto found = done.find(page);
    if (found == done.end()) found = done.emplace(page, converted(page)).first;
    return found->second;
}

// The same site run under every fault: each operation fails once, and from then on, on one
// thread and on several. Each file ends inserted and converted, or not inserted and as it was;
// no temporary file stays (unless removing it was what failed), and every failure is counted.
// With large pages each new content is written in several pieces: midStream says that a write
// failed right after another (on one thread, of the same file).
bool runStagedTrial(int jobs, int failAt, bool persistent, bool large, bool& midStream) {
    TempDir dir;
    std::vector<NamedFile> items;
    std::vector<std::string> before;
    std::string filler;
    while (large && filler.size() < 100000) filler += X("3713 3762 3737 CR \" \"");
    for (int f = 0; f < 2; ++f) {
        ::mkdir(dir.file("d" + std::to_string(f)).c_str(), 0755);
        for (int k = 0; k < 2; ++k) {
            const std::string rel = "d" + std::to_string(f) + "/p" + std::to_string(k) + ".html";
            before.push_back(X("3745 3780 3737 CR \" \"") + rel + filler);
            writeFile(dir.file(rel), before.back());
            items.push_back({dir.file(rel), rel, {}, {}});
        }
    }
    auto real = makeSystemFileService();
    FaultyFileService fs(*real);
    fs.failAt(failAt, persistent);
    bool lastWasWrite = false;
    fs.beforeOperation = [&](int n, const char* op) {
        const bool write = std::string(op) == "write";
        if (n == failAt && write && lastWasWrite) midStream = true;
        lastWasWrite = write;
    };
    RecordingToolkit toolkit;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    const RunSummary result = runGrouped(items, fs, log, jobs, large ? 16384 : 1 << 20);
    std::string what = "-j " + std::to_string(jobs) + ", operation " + std::to_string(failAt) +
                       (persistent ? " on" : " once") + (large ? ", large pages" : "") +
                       ", failed:";
    bool removeFailed = false;
    for (const auto& op : fs.failedOperations()) {
        what += " " + op;
        removeFailed |= op == "removeAt";
    }
    int failed = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string& line = toolkit.list2[k + 1];
        const std::string now = readFile(items[k].path);
        if (line == items[k].name + " inserted") {
            EXPECT_EQ(now, convertedOnce(before[k])) << what;
        } else {
            ++failed;
            EXPECT_EQ(line, items[k].name + " not inserted. ++ ERROR ++") << what;
            EXPECT_EQ(now, before[k]) << what;
        }
    }
    EXPECT_EQ(result.failed, failed) << what;
    if (!persistent && fs.faultsFired() > 0) {
        EXPECT_LE(failed, 1) << what;
    }
    if (!removeFailed) {
        for (const char* sub : {"d0", "d1"})
            for (const std::string& name : TempDir::entriesOf(dir.file(sub)))
                EXPECT_FALSE(isTemporary(name)) << what << " " << name;
    }
    return fs.faultsFired() > 0;
}

TEST(SiteRunFaults, EveryOperationFailsOnceAndFromThenOn) {
    for (bool large : {false, true}) {
        // Large pages on one thread, where a write's place in the file's stream is known.
        for (int jobs : large ? std::vector<int>{1} : std::vector<int>{1, 8}) {
            for (bool persistent : {false, true}) {
                bool midStream = false;
                int n = 1;
                while (runStagedTrial(jobs, n, persistent, large, midStream)) ++n;
                EXPECT_GT(n, 4 * 12);
                if (large) {
                    EXPECT_TRUE(midStream) << "no write failed in mid-stream";
                }
            }
        }
    }
}

// The run's events, in words, as a reporter receives them.
class EventLog final : public RunReporter {
public:
    void runStarted(int files) override { events.push_back("started " + std::to_string(files)); }
    void fileDone(const FileDone& done) override {
        static const char* const kOutcome[] = {"converted", "unchanged", "failed"};
        events.push_back(done.item.name + " " + kOutcome[static_cast<int>(done.outcome)] +
                         " (first " + std::to_string(done.first) + ", " +
                         std::to_string(done.done) + " done, " + std::to_string(done.failed) +
                         " failed)" + (done.failure ? ": " + done.failure.text() : ""));
    }
    void warning(std::string_view text) override { events.push_back(std::string(text)); }
    void progress(int percent) override { events.push_back(std::to_string(percent) + "%"); }
    void runEnded(const RunSummary& s) override {
        events.push_back("ended " + std::to_string(s.files) + ": " + std::to_string(s.converted()) +
                         " converted, " + std::to_string(s.unchanged) + " unchanged, " +
                         std::to_string(s.failed) + " failed");
    }
    std::vector<std::string> events;
};

// Each file is reported with its outcome: converted, unchanged (a job that found nothing to
// change, or staged nothing), or failed with its reason; a later mention of a file with the
// outcome and the index of its first. The same events on one thread and on four, with the
// files committed in groups or one by one.
TEST(SiteRun, ReportsEachFileWithItsOutcomeAndFirstMention) {
    const std::vector<std::string> expected{
        "started 4",
        "a converted (first 0, 1 done, 0 failed)",
        "25%",
        "same unchanged (first 1, 2 done, 0 failed)",
        "50%",
        "missing failed (first 2, 3 done, 1 failed): cannot find the file: No such file or "
        "directory",
        "75%",
        "a again converted (first 0, 4 done, 1 failed)",
        "100%",
        "ended 4: 2 converted, 1 unchanged, 1 failed",
    };
    for (bool grouped : {false, true}) {
        for (int jobs : {1, 4}) {
            SCOPED_TRACE(std::string(grouped ? "in groups" : "one by one") + ", -j " +
                         std::to_string(jobs));
            TempDir dir;
            writeFile(dir.file("a.html"), X("3713 3762 3737"));
            writeFile(dir.file("same.html"), "nothing Lao");
            const std::vector<NamedFile> items{{dir.file("a.html"), "a", {}, {}},
                                               {dir.file("same.html"), "same", {}, {}},
                                               {dir.file("missing.html"), "missing", {}, {}},
                                               {dir.path() + "//a.html", "a again", {}, {}}};
            auto files = makeSystemFileService();
            RewriteSettings settings;
            settings.document.skipMarkup = true;
            settings.keepUnchanged = true;
            SiteRun run{items, *files,
                        [&](const NamedFile& item) {
                            bool same = false;
                            const IoFailure f =
                                rewriteFile(*files, settings, item.path, {}, {}, &same);
                            return JobResult{f, same};
                        },
                        jobs};
            if (grouped)
                run.stagedJob = [&](const NamedFile& item, StagedReplacement& staged) {
                    return stageRewrite(*files, settings, item.path, staged);
                };
            EventLog log;
            const RunSummary summary = runSite(run, log);
            EXPECT_EQ(log.events, expected);
            EXPECT_EQ(summary.files, 4);
            EXPECT_EQ(readFile(dir.file("same.html")), "nothing Lao");
        }
    }
}

TEST(SiteRun, RewritesEachFileOnceWhenNamedTwice) {
    TempDir dir;
    writeFile(dir.file("a.html"), X("3713"));
    ::symlink("a.html", dir.file("l.html").c_str());
    auto real = makeSystemFileService();
    RecordingToolkit toolkit;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    int rewrites = 0;
    std::vector<NamedFile> items{{dir.file("a.html"), "a", {}, {}},
                                 {dir.file("l.html"), "l", {}, {}},
                                 {dir.path() + "//a.html", "a2", {}, {}}};
    SiteRun run{items, *real,
                [&](const NamedFile&) {
                    ++rewrites;
                    return IoFailure{};
                },
                4};
    (void)runSite(run, log);
    EXPECT_EQ(rewrites, 1);
    const std::vector<std::string> expected{"Inserting 3 files ...", "a inserted", "l inserted",
                                            "a2 inserted", "3 files inserted"};
    EXPECT_EQ(toolkit.list2, expected);
}

// A job that throws is that file's failure with the exception's own reason; running out of
// memory is said so. The run goes on with the next file.
TEST(SiteRun, ExceptionsAreFailuresWithTheirOwnReason) {
    for (int jobs : {1, 4}) {
        auto real = makeSystemFileService();
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        std::vector<NamedFile> items{{"a", "a", {}, {}}, {"b", "b", {}, {}}, {"c", "c", {}, {}}};
        SiteRun run{items, *real,
                    [](const NamedFile& item) -> IoFailure {
                        if (item.name == "a") throw std::runtime_error("the index is unreadable");
                        if (item.name == "b") throw std::bad_alloc();
                        return {};
                    },
                    jobs};
        const RunSummary result = runSite(run, log);
        EXPECT_EQ(result.failed, 2);
        ASSERT_EQ(toolkit.failures.size(), 2u);
        EXPECT_EQ(toolkit.failures[0], "a: failed: the index is unreadable");
        EXPECT_EQ(toolkit.failures[1], "b: out of memory; the file is left as it is");
    }
}

// A failure while taking up a result (memory running out while logging) ends the loop: no later
// result is taken up, and the failure reaches the caller once every thread has ended (a thread
// still running would abort the program).
TEST(OrderedParallel, AFailureInDoneEndsTheLoopCleanly) {
    std::atomic<int> worked{0};
    std::vector<int> done;
    EXPECT_THROW(forEachInOrder(
                     200, 4, [&](std::size_t) { ++worked; },
                     [&](std::size_t i) {
                         if (i == 3) throw std::bad_alloc();
                         done.push_back(static_cast<int>(i));
                     }),
                 std::bad_alloc);
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(worked.load(), 4);
}

// Without options a site run is the window's run: the same calls, in the same order.
TEST(SiteRun, DefaultRewriteEqualsTheWindowsRun) {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::vector<std::string>> contents;
    for (int way = 0; way < 2; ++way) {
        TempDir dir;
        const std::vector<std::string> names{"a.html", "missing.html", "empty.htm", "b.html"};
        writeFile(dir.file("a.html"), X("3713 CR 3755 3737 LF"));
        writeFile(dir.file("empty.htm"), "");
        writeFile(dir.file("b.html"), X("3745 3780 3737"));
        auto files = makeSystemFileService();
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        if (way == 0) {
            std::vector<std::string> sFiles{dir.path()};
            sFiles.insert(sFiles.end(), names.begin(), names.end());
            std::string sText;
            (void)runWindow({itemsFromSelection(sFiles), sText, *files, {}}, log);
        } else {
            std::vector<NamedFile> items;
            for (const auto& n : names) items.push_back({dir.path() + "/" + n, n, {}, {}});
            RewriteSettings settings;
            SiteRun run{
                items, *files,
                [&](const NamedFile& item) { return rewriteFile(*files, settings, item.path); }, 3};
            (void)runSite(run, log);
        }
        calls.push_back(toolkit.calls);
        for (const auto& f : toolkit.failures) calls.back().push_back(f.substr(dir.path().size()));
        contents.push_back({readFile(dir.file("a.html")), readFile(dir.file("empty.htm")),
                            readFile(dir.file("b.html"))});
    }
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(contents[0], contents[1]);
}

TEST(FolderWalk, HtmlFilesInSortedOrderWithoutHiddenFoldersLinksOrOwnFiles) {
    TempDir dir;
    for (const char* d : {"site", "site/sub", "site/.git", "site/Zed", "elsewhere"})
        ::mkdir(dir.file(d).c_str(), 0755);
    for (const char* f :
         {"site/b.html", "site/A.HTM", "site/c.txt", "site/page.Html", "site/.hidden.html",
          "site/.git/x.html", "site/sub/d.htm", "site/Zed/e.html", "site/x.html.bak",
          "site/y.html.orig.html", "site/.b.html.talvora-99999-abcdef.tmp", "site/notes.htmlx",
          "elsewhere/far.html"})
        writeFile(dir.file(f), "x");
    ::symlink("../elsewhere", dir.file("site/linkdir").c_str());
    ::symlink("../elsewhere/far.html", dir.file("site/linked.html").c_str());
    ::symlink("sub/d.htm", dir.file("site/inside.html").c_str());
    ::symlink("nothing", dir.file("site/dangling.html").c_str());
    auto files = makeSystemFileService();
    std::vector<std::string> skipped;
    const auto items = itemsFromArguments(*files, {dir.file("site/"), dir.file("site/b.html")},
                                          true, ".orig.html", {}, &skipped);
    std::vector<std::string> paths;
    for (const auto& i : items) paths.push_back(i.path.substr(dir.path().size() + 1));
    const std::vector<std::string> expected{
        "site/.hidden.html", "site/A.HTM",     "site/Zed/e.html", "site/b.html",
        "site/inside.html",  "site/page.Html", "site/sub/d.htm",  "site/b.html"};
    EXPECT_EQ(paths, expected);
    // A link to a file outside the walked folder is passed over, and said so.
    EXPECT_EQ(skipped,
              std::vector<std::string>{dir.file("site/linked.html") +
                                       ": skipped, a link to a file outside " + dir.file("site")});
    // Each walked file is bound to the walked folder, wherever its path leads later.
    std::string real;
    ASSERT_EQ(files->resolve(dir.file("site"), real), 0);
    for (std::size_t k = 0; k + 1 < items.size(); ++k) EXPECT_EQ(items[k].within, real) << k;
    EXPECT_EQ(items.back().within, "");
    // Without -r a folder stays one argument, which the rewrite then fails.
    const auto flat = itemsFromArguments(*files, {dir.file("site")}, false, ".bak");
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].path, dir.file("site"));
}

// Counts the folders open at once, and does what a test asks when a folder is listed.
class FolderCounter final : public ForwardingFileService {
public:
    using ForwardingFileService::ForwardingFileService;
    int most = 0;
    int listed = 0;
    std::function<void(int)> onList;

    int openParent(const std::string& path, Handle& folder, std::string& name,
                   std::string& realPath) override {
        return opened(inner_.openParent(path, folder, name, realPath));
    }
    int openSubfolder(Handle folder, const std::string& name, Handle& sub) override {
        return opened(inner_.openSubfolder(folder, name, sub));
    }
    int closeFolder(Handle folder) override {
        --open_;
        return inner_.closeFolder(folder);
    }
    int listFolder(Handle folder, std::vector<FolderEntry>& entries) override {
        const int err = inner_.listFolder(folder, entries);
        if (onList) onList(++listed);
        return err;
    }

private:
    int opened(int err) {
        if (err == 0) most = std::max(most, ++open_);
        return err;
    }
    int open_ = 0;
};

std::vector<std::string> walkedUnder(const TempDir& dir, const std::vector<NamedFile>& items) {
    std::vector<std::string> shown;
    for (const auto& i : items)
        shown.push_back(i.path.substr(dir.path().size() + 1) + (i.failure ? ": failed" : ""));
    return shown;
}

// However deep the tree, the walk keeps the walked folder and the one it is in open, and a
// folder opened again to go on in it (by "..") is checked first; the order stays depth first in
// byte order of the names.
TEST(FolderWalk, KeepsAFewFoldersOpenAtAnyDepth) {
    TempDir dir;
    std::string path = dir.file("site");
    std::vector<std::string> expected;
    std::vector<std::string> after;
    std::string rel = "site";
    ::mkdir(path.c_str(), 0755);
    for (int depth = 0; depth < 120; ++depth) {
        writeFile(path + "/z.html", "x");  // after the folder "d": found on the way back up
        after.push_back(rel + "/z.html");
        path += "/d";
        rel += "/d";
        ::mkdir(path.c_str(), 0755);
    }
    writeFile(path + "/a.html", "x");
    expected.push_back(rel + "/a.html");
    expected.insert(expected.end(), after.rbegin(), after.rend());
    auto real = makeSystemFileService();
    FolderCounter files(*real);
    const auto items = itemsFromArguments(files, {dir.file("site")}, true, ".bak");
    EXPECT_EQ(walkedUnder(dir, items), expected);
    EXPECT_LE(files.most, 4);
}

// A folder that was moved while the walk was below it is found again from the walked folder by
// the names the walk took; one that was replaced is that folder's failure, and no folder is
// entered by a way that leads somewhere else.
TEST(FolderWalk, AFolderMovedOrReplacedDuringTheWalkIsNeverEnteredAnotherWay) {
    const struct {
        const char* what;
        std::function<void(const TempDir&)> change;  // while site/a/b/c is listed
        std::vector<std::string> expected;
    } rows[] = {
        {"b moved out of a",
         [](const TempDir& d) {
             ASSERT_EQ(::rename(d.file("site/a/b").c_str(), d.file("site/b2").c_str()), 0);
         },
         {"site/a/b/c/x.html", "site/a/z.html", "site/y.html"}},
        {"b moved out of a, a replaced",
         [](const TempDir& d) {
             ASSERT_EQ(::rename(d.file("site/a/b").c_str(), d.file("site/b2").c_str()), 0);
             ASSERT_EQ(::rename(d.file("site/a").c_str(), d.file("site/a_old").c_str()), 0);
             ASSERT_EQ(::mkdir(d.file("site/a").c_str(), 0755), 0);
             writeFile(d.file("site/a/planted.html"), "x");
         },
         {"site/a/b/c/x.html", "site/a: failed", "site/y.html"}},
        {"nothing changed",
         [](const TempDir&) {},
         {"site/a/b/c/x.html", "site/a/z.html", "site/y.html"}},
    };
    for (const auto& row : rows) {
        TempDir dir;
        for (const char* d : {"site", "site/a", "site/a/b", "site/a/b/c"})
            ::mkdir(dir.file(d).c_str(), 0755);
        for (const char* f : {"site/a/b/c/x.html", "site/a/z.html", "site/y.html"})
            writeFile(dir.file(f), "x");
        auto real = makeSystemFileService();
        FolderCounter files(*real);
        files.onList = [&](int n) {
            if (n == 4) row.change(dir);
        };
        const auto items = itemsFromArguments(files, {dir.file("site")}, true, ".bak");
        EXPECT_EQ(walkedUnder(dir, items), row.expected) << row.what;
        for (const auto& i : items) {
            if (!i.failure) continue;
            EXPECT_EQ(i.failure.text(), "the folder was moved or replaced during the walk")
                << row.what;
        }
    }
}

// A stop, whenever it comes, ends the walk at its next entry: what was found before it stands,
// and nothing more of the tree is opened or listed.
TEST(FolderWalk, AStopEndsTheWalkAtItsNextEntry) {
    TempDir dir;
    for (const char* d : {"site", "site/a", "site/a/b", "site/c", "site/c/d"})
        ::mkdir(dir.file(d).c_str(), 0755);
    for (const char* f : {"site/a/b/1.html", "site/a/2.html", "site/c/d/3.html", "site/c/4.html",
                          "site/5.html", "other/6.html"}) {
        ::mkdir(dir.file("other").c_str(), 0755);
        writeFile(dir.file(f), "x");
    }
    auto real = makeSystemFileService();
    const std::vector<std::string> args{dir.file("site"), dir.file("other")};
    test::FaultyFileService counted(*real);
    const std::vector<std::string> whole =
        walkedUnder(dir, itemsFromArguments(counted, args, true, ".bak"));
    const int operations = counted.operations();
    ASSERT_EQ(whole.size(), 6u);
    for (int stopAt = 1; stopAt <= operations; ++stopAt) {
        test::FaultyFileService files(*real);
        bool stop = false;
        int afterStop = 0;
        files.beforeOperation = [&](int n, const char* name) {
            if (stop && std::string(name) != "closeFolder") ++afterStop;
            if (n == stopAt) stop = true;
        };
        const auto items =
            itemsFromArguments(files, args, true, ".bak", {}, nullptr, [&] { return stop; });
        const std::vector<std::string> found = walkedUnder(dir, items);
        ASSERT_LE(found.size(), whole.size()) << stopAt;
        EXPECT_EQ(found, std::vector<std::string>(whole.begin(), whole.begin() + found.size()))
            << stopAt;
        // The step under way when the stop came may finish (a folder opened is listed).
        EXPECT_LE(afterStop, 2) << stopAt;
    }
}

TEST(LeftoverTemps, NamesOfTheToolsTemporaryFiles) {
    const struct {
        const char* name;
        long owner;
    } rows[] = {
        {".a.html.talvora-1234-AbC9xz.tmp", 1234},
        {".a b.talvora-x.html.talvora-7-zzzzzz.tmp", 7},
        {"a.html.talvora-1234-AbC9xz.tmp", 0},  // not hidden
        {".a.html.talvora-1234-AbC9x.tmp", 0},  // five random characters
        {".a.html.talvora--AbC9xz.tmp", 0},     // no process id
        {".a.html.talvora-12a4-AbC9xz.tmp", 0},
        {".a.html.talvora-1234-AbC9xz.tmp.bak", 0},
        {"..talvora-5-abcdef.tmp", 0},  // no document name
        {".a.html", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(temporaryFileOwner(row.name), row.owner) << row.name;
    EXPECT_EQ(temporaryFileStem(".a b.talvora-x.html.talvora-7-zzzzzz.tmp"), "a b.talvora-x.html");
    EXPECT_EQ(temporaryFileStem(".a.html.bak.talvora-1-abcdef.tmp"), "a.html.bak");
    EXPECT_EQ(temporaryFileStem(".a.html.talvora-12a4-AbC9xz.tmp"), "");
}

// The sweep puts an earlier backup that a killed run moved aside back at the backup's name, or
// keeps it as BACKUP.earlier(-N); a name that another run fills between the sweep's look and
// its rename keeps what was put there, and the earlier backup takes the next free name.
TEST(LeftoverTemps, ANameFilledBeforeThePutBackIsNeverReplaced) {
    const struct {
        const char* name;
        std::vector<std::string> there;  // names taken from the start
        std::string filled;              // the name another run fills just before the rename
        std::string kept;                // where the earlier backup ends
    } rows[] = {
        {"put back", {}, "", "a.html.bak"},
        {"backup's name filled", {}, "a.html.bak", "a.html.bak.earlier"},
        {"kept beside", {"a.html.bak"}, "", "a.html.bak.earlier"},
        {".earlier filled", {"a.html.bak"}, "a.html.bak.earlier", "a.html.bak.earlier-2"},
        {".earlier-2 filled",
         {"a.html.bak", "a.html.bak.earlier"},
         "a.html.bak.earlier-2",
         "a.html.bak.earlier-3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeFile(dir.file("a.html"), "page");
        for (const std::string& n : row.there) writeFile(dir.file(n), "there: " + n);
        const std::string aside = ".a.html.bak~.talvora-1-abcdef.tmp";
        writeFile(dir.file(aside), "earlier backup");
        auto real = makeSystemFileService();
        FaultyFileService fs(*real);
        bool filled = false;
        fs.beforeOperation = [&](int, const char* op) {
            if (filled || row.filled.empty() || std::string(op).rfind("rename", 0) != 0) return;
            writeFile(dir.file(row.filled), "new: " + row.filled);
            filled = true;
        };
        SweepOutcome outcome;
        sweepLeftovers(fs, dir.path(), {}, outcome);
        EXPECT_EQ(readFile(dir.file(row.kept)), "earlier backup");
        EXPECT_FALSE(fileExists(dir.file(aside)));
        for (const std::string& n : row.there) EXPECT_EQ(readFile(dir.file(n)), "there: " + n);
        if (!row.filled.empty()) {
            EXPECT_EQ(readFile(dir.file(row.filled)), "new: " + row.filled);
        }
        const bool putBack = row.kept == "a.html.bak";
        EXPECT_EQ(outcome.restored.size(), putBack ? 1u : 0u);
        EXPECT_EQ(outcome.kept,
                  (putBack ? std::vector<std::pair<std::string, std::string>>{}
                           : std::vector<std::pair<std::string, std::string>>{{aside, row.kept}}));
    }
}

// Process ids are not trusted: what is locked is in use (whatever its process id says), and a
// name of the form proves nothing: only the tool's own files (its mark, or a second name of the
// file beside them) are removed, never a file the run names.
TEST(LeftoverTemps, RemovesOnlyProvenUnlockedOnesOfDocumentsBesideThem) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    TempDir dir;
    writeFile(dir.file("a.html"), "page");
    writeFile(dir.file("a.html.bak"), "backup");
    const std::string pid = std::to_string(child);
    const std::string dead = test::makeLeftover(dir.path(), "a.html");
    const std::string backup = test::makeLeftover(dir.path(), "a.html.bak");
    const std::string namedByPath = test::makeLeftover(dir.path(), "a.html");
    const std::string namedByIdentity = test::makeLeftover(dir.path(), "a.html");
    const std::string held = test::makeLeftover(dir.path(), "a.html");
    const std::string link = ".a.html.talvora-" + pid + "-linkAa.tmp";
    ASSERT_EQ(::link(dir.file("a.html").c_str(), dir.file(link).c_str()), 0);
    const std::string lookalike = ".a.html.talvora-" + pid + "-abcdef.tmp";
    const std::string otherMark = ".a.html.talvora-" + pid + "-mark00.tmp";
    const std::string alien = ".b.html.talvora-" + pid + "-abcdef.tmp";  // no b.html
    const std::string other = ".a.html.other-" + pid + "-abcdef.tmp";
    for (const auto& n : {lookalike, otherMark, alien, other}) writeFile(dir.file(n), "x");
    // The mark of a temporary file of another name: a copy of one, or a document it replaced.
    const std::string elsewhere = ".a.html.talvora-1-zzzzzz.tmp";
    ASSERT_EQ(::setxattr(dir.file(otherMark).c_str(), "user.talvora.temporary", elsewhere.data(),
                         elsewhere.size(), 0),
              0);
    ::symlink("a.html", dir.file(".a.html.talvora-1-linkxx.tmp").c_str());
    for (const auto& n : {dead, backup, namedByPath, namedByIdentity, held})
        ASSERT_FALSE(n.empty());
    const int lock = ::open(dir.file(held).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto files = makeSystemFileService();
    FileService::Handle folder = 0;
    FileIdentity byIdentity, page;
    ASSERT_EQ(files->openFolder(dir.path(), folder), 0);
    ASSERT_EQ(files->identifyAt(folder, namedByIdentity, byIdentity), 0);
    ASSERT_EQ(files->identifyAt(folder, "a.html", page), 0);
    ASSERT_EQ(files->closeFolder(folder), 0);
    // The page is named too: its second name (link) is still a leftover.
    const NamedFiles named{{dir.file(namedByPath), dir.file("a.html")}, {byIdentity, page}};
    SweepOutcome outcome;
    sweepLeftovers(*files, dir.path(), named, outcome);
    ::close(lock);
    std::sort(outcome.removed.begin(), outcome.removed.end());
    std::vector<std::string> expected{dead, backup, link};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outcome.removed, expected);
    EXPECT_EQ(outcome.restored.size() + outcome.kept.size(), 0u);
    for (const auto& n : {held, namedByPath, namedByIdentity, lookalike, otherMark, alien, other,
                          std::string("a.html"), std::string("a.html.bak")})
        EXPECT_TRUE(fileExists(dir.file(n))) << n;
    EXPECT_EQ(readFile(dir.file("a.html")), "page");
}

}  // namespace
}  // namespace talvora
