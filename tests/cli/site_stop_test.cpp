// A site run told to stop before each of its file operations in turn, as a signal or a failed
// log write can tell it at any moment: every document is old or new, every backup is in its
// place, no temporary file stays, and the log names exactly the documents converted. And every
// descriptor the file layer keeps open is close-on-exec.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "app/form1.h"
#include "cli/stoppable_file_service.h"
#include "files/folder_walk.h"
#include "files/leftover_temps.h"
#include "runs/document_rewrite.h"
#include "runs/run_log.h"
#include "runs/site_run.h"
#include "tests/support/expected.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/linkless_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::converted;
using test::FaultyFileService;
using test::fileExists;
using test::readFile;
using test::RecordingToolkit;
using test::TempDir;
using test::writeFile;
using test::X;

// Runs whole site conversions over layered file services, with a counting layer beneath the
// stoppable one whose hook fires before each operation. In the stop trials that hook raises one
// shared flag, which both the file layer and the run consult, and the pages, backups, folder
// entries and log are then compared. A trial with no stop goes first, since its operation count
// sets how many stop points the later trials sweep. The descriptor test uses the same hook to
// inspect /proc/self/fd throughout a walk, a cleanup and a run.
struct StopTrial {
    int jobs;
    bool backups;
    bool noLinks;
    int stopAt;  // the run is stopped when this operation begins; 0: never
};

// Pages 0, 2 and 4 start with an earlier backup in trials with backups and pages 1 and 3 without,
// so both backup cases occur in one run.
constexpr int kPages = 5;

// One run; returns the number of file operations it made.
int runStopTrial(const StopTrial& t) {
    TempDir dir;
    std::vector<NamedFile> items;
    std::vector<std::string> before;
    for (int k = 0; k < kPages; ++k) {
        const std::string path = dir.file("p" + std::to_string(k) + ".html");
        // The page number at the end makes every text different, so a page or backup written under
        // another page's name would show.
        before.push_back(X("3713 3762 3737 CR 3745 3780 3737 \" \"") + std::to_string(k));
        writeFile(path, before.back());
        if (t.backups && k % 2 == 0) writeFile(path + ".bak", "earlier " + std::to_string(k));
        items.push_back({path, path, {}, {}});
    }
    auto real = makeSystemFileService();
    test::LinklessFileService linkless(*real);
    // The cast gives both branches the base type, so the choice binds a reference and copies no
    // service. The services are declared from the innermost out and so are destroyed in the
    // opposite order, each before the one it wraps.
    FaultyFileService counted(t.noLinks ? static_cast<FileService&>(linkless) : *real);
    std::atomic<bool> stop{false};
    counted.beforeOperation = [&](int n, const char*) {
        // Without the test for 0 an unstopped trial would stop at its first operation. With stopAt
        // 3, operations 1 and 2 begin with the flag down; it goes up at 3 and is never lowered.
        if (t.stopAt > 0 && n >= t.stopAt) stop = true;
    };
    auto stopped = [&] { return stop.load(); };
    StoppableFileService files(counted, stopped, std::chrono::seconds(10));
    RecordingToolkit toolkit;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    RewriteSettings settings;
    if (t.backups) settings.backupSuffix = ".bak";
    SiteRun run{items, files,
                [&](const NamedFile& item) {
                    // The flag is read only after the rewrite has returned, so a stop raised
                    // during this document's own operations is taken into account when its failure
                    // is judged.
                    const IoFailure f = rewriteFile(files, settings, item.path);
                    return givenUpWhenStopped(f, stopped());
                },
                t.jobs};
    run.stopped = stopped;
    const RunSummary result = runSite(run, log);

    const std::string what = "-j " + std::to_string(t.jobs) + (t.backups ? ", backups" : "") +
                             (t.noLinks ? ", no hard links" : "") + ", stopped at operation " +
                             std::to_string(t.stopAt);
    // What is on disk decides which documents count as converted; the log and the summary are then
    // held to that set.
    std::set<std::string> done;
    for (int k = 0; k < kPages; ++k) {
        const std::string& path = items[static_cast<std::size_t>(k)].path;
        const std::string now = readFile(path);
        const bool isNew = now == converted(before[static_cast<std::size_t>(k)]);
        EXPECT_TRUE(isNew || now == before[static_cast<std::size_t>(k)]) << what << " " << path;
        if (isNew) done.insert(path);
        const std::string earlier = "earlier " + std::to_string(k);
        // A converted page's backup must hold the text just replaced, even where an earlier backup
        // stood: page 2 then has its old text in .bak, not "earlier 2". Unconverted, page 2 must
        // still have "earlier 2" and page 1 no backup at all.
        if (t.backups && isNew) {
            EXPECT_EQ(readFile(path + ".bak"), before[static_cast<std::size_t>(k)]) << what;
        } else if (t.backups && k % 2 == 0) {
            EXPECT_TRUE(fileExists(path + ".bak") && readFile(path + ".bak") == earlier)
                << what << ": the earlier backup of " << path;
        } else {
            EXPECT_FALSE(fileExists(path + ".bak")) << what << " " << path;
        }
    }
    for (const std::string& name : dir.entries())
        EXPECT_EQ(temporaryFileOwner(name), 0) << what << " " << name;
    // The log: the start, one line per document converted, in order, and their summary.
    std::vector<std::string> expected{startLine(kPages)};
    // Going through the items rather than the set keeps input order, which the log must follow
    // with eight jobs too, whichever page finishes first.
    for (const NamedFile& item : items)
        if (done.count(item.path)) expected.push_back(successLine(item.name));
    expected.push_back(summaryLine(static_cast<int>(done.size()), 0));
    EXPECT_EQ(toolkit.list2, expected) << what << "\n"
                                       << ::testing::PrintToString(toolkit.failures);
    EXPECT_EQ(result.files, static_cast<int>(done.size())) << what;
    // A document given up because of the stop is neither a success nor a failure, so the failed
    // count stays 0 in every trial.
    EXPECT_EQ(result.failed, 0) << what;
    if (t.stopAt == 0) {
        EXPECT_EQ(done.size(), std::size_t{kPages}) << what;
    }
    return counted.operations();
}

TEST(SiteStop, StoppedBeforeEveryOperation) {
    for (int jobs : {1, 8}) {
        for (bool backups : {false, true}) {
            for (bool noLinks : {false, true}) {
                // This leaves three set-ups for each job count: no backups, backups with hard
                // links, and backups without them.
                if (noLinks && !backups) continue;
                const int operations = runStopTrial({jobs, backups, noLinks, 0});
                // More than 40 operations for five pages; a lower count would mean the sweep below
                // covers too little to prove anything.
                ASSERT_GT(operations, kPages * 8);
                // The last value lies one past the counted run's final operation, so a run of the
                // same length finishes before the hook would stop it.
                for (int n = 1; n <= operations + 1; ++n) runStopTrial({jobs, backups, noLinks, n});
            }
        }
    }
}

// The descriptors open at this moment that were not open before, without close-on-exec.
std::vector<int> inheritableSince(const std::set<int>& before) {
    std::vector<int> found;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty listing instead of an
    // exception inside the hook.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(e.path().filename().c_str());
        if (before.count(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        // Gone meanwhile, or the listing's own descriptor (opened with close-on-exec).
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) found.push_back(fd);
    }
    return found;
}

TEST(SiteStop, EveryDescriptorOpenedIsCloseOnExec) {
    std::set<int> before;
    // The listing sees its own descriptor too. Were that number kept, the next open could reuse
    // it, as the lowest free number is taken, and the check would skip a descriptor it should
    // test.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        before.insert(std::atoi(e.path().filename().c_str()));
    // The listing's own descriptor is closed again.
    std::erase_if(before, [](int fd) { return ::fcntl(fd, F_GETFD) < 0; });
    TempDir dir;
    ::mkdir(dir.file("site").c_str(), 0755);
    for (int k = 0; k < 6; ++k) {
        const std::string path = dir.file("site/p" + std::to_string(k) + ".html");
        writeFile(path, X("3713 3762 3737") + std::to_string(k));
        if (k % 2 == 0) writeFile(path + ".bak", "earlier");
    }
    auto real = makeSystemFileService();
    // The second round works on the pages and backups as the first left them.
    for (bool noLinks : {false, true}) {
        test::LinklessFileService linkless(*real);
        FaultyFileService files(noLinks ? static_cast<FileService&>(linkless) : *real);
        std::vector<int> inheritable;
        int checked = 0;
        files.beforeOperation = [&](int, const char*) {
            ++checked;
            // A descriptor opened by one operation is seen when the next begins, if it is still
            // open then.
            for (int fd : inheritableSince(before)) inheritable.push_back(fd);
        };
        std::vector<NamedFile> items = itemsFromArguments(files, {dir.file("site")}, true, ".bak");
        std::vector<std::string> removed;
        removeLeftoverTemps(files, dir.file("site"), removed);
        RecordingToolkit toolkit;
        int numErrors = 0;
        WindowLog log(toolkit, numErrors);
        RewriteSettings settings;
        settings.backupSuffix = ".bak";
        // One job, because the hook changes a plain counter and a vector without a lock.
        SiteRun run{items, files,
                    [&](const NamedFile& item) { return rewriteFile(files, settings, item.path); },
                    1};
        const RunSummary result = runSite(run, log);
        EXPECT_EQ(result.failed, 0);
        // Shows that the hook really ran, since an empty list of descriptors would otherwise prove
        // nothing.
        EXPECT_GT(checked, 50);
        EXPECT_EQ(inheritable, std::vector<int>{}) << "descriptors without close-on-exec";
    }
}

}  // namespace
}  // namespace talvora
