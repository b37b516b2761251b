// talvora-cli's site options driven as a user would: the binary on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "files/leftover_temps.h"
#include "tests/support/expected.h"
#include "tests/support/notation.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "transform/document_transform.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::converted;

using test::fileExists;
using test::readFile;
using test::runProcess;
using test::TempDir;
using test::writeFile;
using test::X;

// Runs the built binary as a child process on pages in temporary folders, then compares exit
// status, both output streams and the bytes left on disk with expected values. Table rows give the
// arguments; with() puts the binary's path before them and runProcess starts the child, often with
// the temporary folder as its working folder so that logs carry short names. Tests that rewrite
// pages in a loop build a new folder for each pass, because a converted page is no longer the same
// input. Reporting modes share one folder, with snapshots taken before and after. The final test
// kills the child midway and judges what it left.
const std::string kCli = TALVORA_CLI_PATH;

// Bytes and modification time together: a page rewritten with identical bytes would still show in
// its time.
struct Snapshot {
    std::string bytes;
    long long mtimeNs;
};

Snapshot snap(const std::string& path) {
    // Zeroed because the result of stat is not checked: for a missing file the time is then 0
    // instead of an undefined value.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // One number in nanoseconds: 2 s and 5 ns give 2000000005. The LL factor makes the product 64
    // bits wide, which present-day times (about 1.7e18) need and fit.
    return {readFile(path), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Takes its list by value, so a row's constant arguments stay as they are and can be used again.
std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return args;
}

// Four pages in four states: without its mark, already as a conversion leaves it, with a mark one
// letter too early, and empty. The misplaced mark counts as one removed and one added, which is
// why the total over the first three is 2 added and 1 removed.
TEST(CliSite, CheckAndDryRunReportWithoutTouchingAnything) {
    TempDir dir;
    writeFile(dir.file("new.html"), X("3713 3762 3737"));
    writeFile(dir.file("done.html"), X("3713 3762 3737 ZW CRLF"));
    writeFile(dir.file("moved.html"), X("3713 ZW 3762 CRLF"));
    writeFile(dir.file("empty.html"), "");
    const std::vector<std::string> names{"new.html", "done.html", "moved.html", "empty.html"};
    std::vector<Snapshot> before;
    // Taken once before the rows, as no row may write. The pause that follows puts 20 ms between
    // the last write and the first run, so that a rewrite gets a different time even from a coarse
    // file clock.
    for (const auto& n : names) before.push_back(snap(dir.file(n)));
    ::usleep(20000);

    // The results on standard output, the summary on standard error; -q prints nothing when
    // nothing failed.
    const struct {
        std::vector<std::string> args;
        // --check gives 1 when a page would change and 0 when none would; --dry-run gives 0 in
        // both cases. A page that cannot be read gives 2 in either mode.
        int exit;
        std::string out;
        // Without the program's prefix, which the loop adds. Empty means that standard error must
        // be empty too.
        std::string summary;
    } rows[] = {
        {{"--check", "new.html", "done.html", "moved.html", "empty.html"},
         1,
         "new.html\nmoved.html\n",
         "2 of 4 files would change; to convert them: talvora-cli new.html moved.html\n"},
        {{"--check", "done.html", "empty.html"}, 0, "", "0 of 2 files would change\n"},
        {{"--check", "done.html", "missing.html"},
         2,
         "",
         "0 of 2 files would change, 1 cannot be read\n"},
        {{"--check", "--strip", "done.html", "new.html"},
         1,
         "done.html\n",
         "1 of 2 files would change; to convert them: talvora-cli --strip done.html\n"},
        {{"--check", "-q", "new.html", "done.html"}, 1, "", ""},
        {{"--dry-run", "--quiet", "new.html", "done.html"}, 0, "", ""},
        {{"--dry-run", "new.html", "done.html", "moved.html"},
         0,
         "new.html: 1 marks added, 0 removed\ndone.html: 0 marks added, 0 removed, unchanged\n"
         "moved.html: 1 marks added, 1 removed\n",
         "total: 2 marks added, 1 removed; 2 of 3 files would change\n"},
        {{"--dry-run", "--strip", "-j", "3", "done.html", "moved.html"},
         0,
         "done.html: 0 marks added, 1 removed\nmoved.html: 0 marks added, 1 removed\n",
         "total: 0 marks added, 2 removed; 2 of 2 files would change\n"},
        {{"--dry-run", "--diff", "moved.html", "done.html"},
         0,
         "--- moved.html\n+++ moved.html\n@@ -1,1 +1,1 @@\n-" + X("3713 ZW 3762 CR") + "\n+" +
             X("3713 3762 ZW CR") + "\n",
         ""},
        {{"--dry-run", "missing.html"},
         2,
         "",
         "total: 0 marks added, 0 removed; 0 of 1 files would change\n"},
    };
    for (const auto& row : rows) {
        // The failure messages below read args[1], so a row needs at least two arguments.
        const auto r = runProcess(with(row.args), "", dir.path());
        EXPECT_EQ(r.exitCode, row.exit) << row.args[0] << " " << row.args[1] << r.err;
        EXPECT_EQ(r.out, row.out) << row.args[0] << " " << row.args[1];
        const std::string summary = row.summary.empty() ? "" : "talvora-cli: " + row.summary;
        // Compares the end of standard error alone, since the reason for an unreadable file may
        // stand before the summary. The size is tested first: the unsigned subtraction would wrap
        // round on a shorter text.
        EXPECT_TRUE(r.err.size() >= summary.size() &&
                    r.err.compare(r.err.size() - summary.size(), summary.size(), summary) == 0)
            << row.args[0] << " " << row.args[1] << ": " << r.err;
        // An empty summary matches the end of any text, so these rows need a check of their own.
        if (row.summary.empty() && row.exit != 2) {
            EXPECT_EQ(r.err, "") << row.args[0];
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Snapshot now = snap(dir.file(names[i]));
        EXPECT_EQ(now.bytes, before[i].bytes) << names[i];
        EXPECT_EQ(now.mtimeNs, before[i].mtimeNs) << names[i];
    }
    // The same number of entries as pages written: no temporary file or backup has appeared.
    EXPECT_EQ(dir.entries().size(), names.size());
}

// Each row is run twice, on a file and through standard input, and both must give the same bytes.
// The rows pair an option with the default it changes: template code and code elements stay as
// they are until --no-templates or --mark-code, and attribute values keep their bytes in the rows
// for --strip, --skip-markup and --utf8.
TEST(CliSite, OptionsRewriteFiles) {
    // The letters of 3713 3762 3737 and the mark as raw UTF-8 bytes: E0 BA 81 is U+0E81, decimal
    // 3713, and E2 80 8B is U+200B, decimal 8203. They test input in characters against input in
    // numeric references.
    const std::string ko = "\xE0\xBA\x81", aa = "\xE0\xBA\xB2", no = "\xE0\xBA\x99",
                      zw = "\xE2\x80\x8B";
    const std::string word = X("3713 3762 3737"), marked = X("3713 3762 3737 ZW");
    // Two words: a mark between them, none before the space or the punctuation after them.
    const std::string two = word + word, twoMarked = marked + word;
    // Logs are compared whole, so the singular "1 file" matters here; the --as-window rows expect
    // "1 files" for the same count.
    const std::string converted = "Converting 1 file ...\np.html converted\n1 file converted\n";
    const std::string unchanged =
        "Converting 1 file ...\np.html unchanged\n0 files converted, 1 unchanged\n";
    const struct {
        // Without the page's name, so that the same list can end in p.html for one run and in -
        // for the other.
        std::vector<std::string> options;
        std::string in, out, log;
    } rows[] = {
        {{}, word + "\n", marked + "\n", converted},
        {{},
         "<a href=\"/" + word + "\">" + word + "</a>\r\n",
         "<a href=\"/" + word + "\">" + marked + "</a>\r\n",
         converted},
        {{},
         ko + aa + no + ko + aa + no + " " + word,
         ko + aa + no + zw + ko + aa + no + " " + marked,
         converted},
        {{}, marked + "\n", marked + "\n", unchanged},
        {{}, "", "", unchanged},
        {{}, "<p>{{ _(\"" + two + "\") }}</p>", "<p>{{ _(\"" + two + "\") }}</p>", unchanged},
        {{"--no-templates"},
         "<p>{{ " + two + " }}</p>",
         "<p>{{ " + twoMarked + " }}</p>",
         converted},
        {{}, "<code>" + two + "</code>", "<code>" + two + "</code>", unchanged},
        {{"--mark-code"},
         "<code>" + two + "</code>",
         "<code>" + twoMarked + X("ZW") + "</code>",
         converted},
        {{"--strip"}, "a&#8203;b&#x200b;\nc&ZeroWidthSpace;" + zw, "ab\nc", converted},
        {{"--strip"}, "<a title=\"&#8203;\">&#8203;</a>", "<a title=\"&#8203;\"></a>", converted},
        {{"--skip-markup"},
         "<a title=\"" + X("3713") + "\">" + X("3713") + "</a>\n",
         "<a title=\"" + X("3713") + "\">" + X("3713 ZW") + "</a>\n",
         converted},
        {{"--utf8"}, ko + aa + no + "\n", ko + aa + no + zw + "\n", converted},
        {{"--utf8"}, word, ko + aa + no + zw, converted},
        {{"--utf8"},
         "<b title=" + ko + ">" + ko + "</b>",
         "<b title=" + ko + ">" + ko + zw + "</b>",
         converted},
        {{"--utf8", "--strip"}, ko + zw + X("ZW") + aa, ko + aa, converted},
        {{"--strip"}, "", "", unchanged},
        {{"--as-window"},
         word + "\n",
         marked + "\n\r\n",
         "Inserting 1 files ...\np.html inserted\n1 files inserted\n"},
        {{"--as-window"},
         marked + "\r\n",
         marked + "\r\n",
         "Inserting 1 files ...\np.html inserted\n1 files inserted\n"},
    };
    for (const auto& row : rows) {
        const std::string name = (row.options.empty() ? "" : row.options[0]) + " " + row.in;
        // A new folder for each row, because the run rewrites p.html in place.
        TempDir dir;
        writeFile(dir.file("p.html"), row.in);
        std::vector<std::string> args = row.options;
        args.push_back("p.html");
        const auto r = runProcess(with(args), "", dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, row.log) << name;
        EXPECT_EQ(readFile(dir.file("p.html")), row.out) << name;
        // Standard input gets the same transform.
        const auto filtered = runProcess(with([&] {
                                             // Works on a copy, as the row is constant. The result
                                             // ends in - and so reads the page from standard
                                             // input.
                                             auto a = row.options;
                                             a.push_back("-");
                                             return a;
                                         }()),
                                         row.in);
        // Standard output must hold the page and nothing else here: a log line mixed into it would
        // break the comparison.
        EXPECT_EQ(filtered.out, row.out) << name;
    }
}

// Covers the default suffix, a chosen suffix whose backup exists already, a page that is missing
// and a suffix that is refused.
TEST(CliSite, BackupsKeepTheOldVersionWithItsMode) {
    TempDir dir;
    writeFile(dir.file("a.html"), X("3713"));
    ::chmod(dir.file("a.html").c_str(), 0640);
    writeFile(dir.file("b.html"), X("3745"));
    // Already there before the run, to show that a new backup replaces an old one: afterwards it
    // must hold the page's bytes from before this conversion.
    writeFile(dir.file("b.html.orig"), "older backup");
    auto r = runProcess(with({"--backup", "a.html"}), "", dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("a.html.bak")), X("3713"));
    struct stat st {};
    ::stat(dir.file("a.html.bak").c_str(), &st);
    // The mask drops the file type bits from st_mode. 0640 differs from the 0644 that a new file
    // commonly gets, so a backup made with default permissions would fail.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // One good and one missing page in the same run: the status is 1 for the failure, yet b.html
    // still gets its backup.
    r = runProcess(with({"--backup=.orig", "b.html", "missing.html"}), "", dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFile(dir.file("b.html.orig")), X("3745"));
    EXPECT_FALSE(fileExists(dir.file("missing.html.orig")));
    // The whole folder in name order, so a leftover temporary file or a backup of the missing page
    // would show as an extra entry.
    const std::vector<std::string> expected{"a.html", "a.html.bak", "b.html", "b.html.orig"};
    EXPECT_EQ(dir.entries(), expected);
    // A suffix that is no plain name is refused before anything happens.
    r = runProcess(with({"--backup=/x", "a.html"}), "", dir.path());
    // 2 stands for refused arguments, against 1 above for a run in which a page failed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--backup"), std::string::npos);
}

// The same tree is built and converted with one thread and with eight. The logs must be equal byte
// for byte, so the order of the lines may not depend on which thread finishes first.
TEST(CliSite, FoldersAndThreadsGiveTheSameLogAsOneThread) {
    std::vector<std::string> outs;
    for (const char* jobs : {"1", "8"}) {
        TempDir dir;
        ::mkdir(dir.file("site").c_str(), 0755);
        ::mkdir(dir.file("site/news").c_str(), 0755);
        // Even numbers go into site, odd ones into site/news. The number at the end of the text
        // makes each page different, so results swapped between threads would be noticed.
        for (int k = 0; k < 30; ++k)
            writeFile(dir.file("site/" + std::string(k % 2 ? "news/" : "") + "p" +
                               std::to_string(k) + ".html"),
                      X("3713 3762 3737") + std::to_string(k));
        writeFile(dir.file("site/empty.HTM"), "");
        // This backup and the temporary name after it lie in the walked folder but must not be
        // taken for pages.
        writeFile(dir.file("site/p1.html.bak"), "backup");
        writeFile(dir.file("site/.p3.html.talvora-1-abcdef.tmp"), "temp");
        // p0.html is found by the walk and also named, and counts both times: 30 pages, the empty
        // one and p0.html again make the 32 in the log.
        const auto r = runProcess(with({"-j", jobs, "-r", "site", "site/p0.html"}), "", dir.path());
        EXPECT_EQ(r.exitCode, 0);
        outs.push_back(r.out);
        EXPECT_EQ(readFile(dir.file("site/p2.html")),
                  referenceTransform(X("3713 3762 3737") + "2"));
        EXPECT_EQ(readFile(dir.file("site/p1.html.bak")), "backup");
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0].substr(0, 23), "Converting 32 files ...");
    // An empty page is empty converted: unchanged, not an error.
    EXPECT_NE(outs[0].find("site/empty.HTM unchanged\nsite/news/p1.html converted\n"),
              std::string::npos)
        << outs[0];
    EXPECT_NE(outs[0].find("\n31 files converted, 1 unchanged\n"), std::string::npos) << outs[0];
}

// --exclude through the walk: a trailing / means folders only, and a pattern of many stars
// against a long name answers at once (a backtracking match would still be at it for hours).
TEST(CliSite, ExcludePatternsLeaveOutFilesAndFolders) {
    // With its ending, a name of 105 characters that gives a pattern of many stars a huge number
    // of ways to try.
    const std::string as(100, 'a');
    // page.html is a folder here, although its name looks like a page. With it "*.html/" can be
    // seen to leave out the folder and what is in it, while a.html is still converted.
    const std::vector<std::string> pages{"a.html", "sub/b.html", "deep/sub/c.html",
                                         "page.html/d.html", as + ".html"};
    const struct {
        // "sub/" matches at any depth, so both sub folders are left out. "deep/sub/" has a slash
        // inside and is matched from the walked folder's root: sub/b.html is still converted.
        std::vector<std::string> excludes;
        std::vector<bool> converted;  // for each of pages
    } rows[] = {
        {{"sub/"}, {true, false, false, true, true}},
        {{"*.html/"}, {true, true, true, false, true}},
        {{"deep/sub/"}, {true, true, false, true, true}},
        {{"sub"}, {true, false, false, true, true}},
        {{"*a*a*a*a*a*a*a*a*b"}, {true, true, true, true, true}},
        {{"*a*a*a*a*a*a*a*a*l"}, {true, true, true, true, false}},
        {{"**a**a**a**a**a**a**a**a**b"}, {true, true, true, true, true}},
    };
    const std::string page = X("3713 3762 3737");
    for (const auto& row : rows) {
        TempDir dir;
        // Parents stand before their children, since mkdir makes one level at a time.
        for (const char* d : {"site", "site/sub", "site/deep", "site/deep/sub", "site/page.html"})
            ::mkdir(dir.file(d).c_str(), 0755);
        for (const auto& p : pages) writeFile(dir.file("site/" + p), page);
        std::vector<std::string> args{"-r", "--skip-markup", "--no-progress"};
        for (const auto& e : row.excludes) args.insert(args.end(), {"--exclude", e});
        args.push_back(dir.file("site"));
        const auto r = runProcess(with(args));
        EXPECT_EQ(r.exitCode, 0) << row.excludes[0] << "\n" << r.err;
        // Both outcomes are checked: a page left out must keep its exact bytes, not just lack a
        // log line.
        for (std::size_t k = 0; k < pages.size(); ++k)
            EXPECT_EQ(readFile(dir.file("site/" + pages[k])),
                      row.converted[k] ? X("3713 3762 3737 ZW") : page)
                << row.excludes[0] << ": " << pages[k];
    }
}

// Options that contradict each other, need another one or have a value out of range. The message
// must name the option concerned, because the status 2 alone does not tell which rule was broken.
TEST(CliSite, ArgumentErrorsNameTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } rows[] = {
        {{"--check", "--dry-run", "a.html"}, "--dry-run"},
        {{"--diff", "a.html"}, "--dry-run"},
        {{"-j", "0", "a.html"}, "-j"},
        {{"--backup", "--check", "a.html"}, "--check"},
        {{"-r", "--backup", "-"}, "standard input"},
        {{"--as-window", "--utf8", "a.html"}, "--as-window"},
        {{"--as-window", "--strip", "a.html"}, "--as-window"},
    };
    for (const auto& row : rows) {
        const auto r = runProcess(with(row.args));
        EXPECT_EQ(r.exitCode, 2) << row.mentions;
        EXPECT_NE(r.err.find(row.mentions), std::string::npos) << r.err;
    }
    const auto v = runProcess(with({"--version"}));
    // Compared whole, so this line has to change together with the program's version.
    EXPECT_EQ(v.out, "talvora-cli 1.00.0003\n");
    const auto h = runProcess(with({"--help"}));
    for (const char* option :
         {"--check", "--dry-run", "--diff", "--strip", "--skip-markup", "--utf8", "--backup",
          "--recursive", "--jobs", "--version", "--as-window", "--no-templates", "--mark-code"})
        EXPECT_NE(h.out.find(option), std::string::npos) << option;
}

// A run killed at any moment, with backups and eight threads: every document is old or new and
// whole, every new one has its old version as backup, and the next run removes what the killed
// one left and says so.
TEST(CliSite, KilledRunWithBackupsAndThreadsLosesNothing) {
    // A fixed seed gives the same pages' delays in each run of the test, but the point a kill hits
    // still depends on the machine's speed.
    std::mt19937 rng(3713);
    for (int trial = 0; trial < 8; ++trial) {
        TempDir dir;
        std::vector<std::string> before;
        std::vector<std::string> args{kCli, "--as-window", "--backup", "-j", "8"};
        for (int k = 0; k < 24; ++k) {
            std::string doc;
            // At least 60000 bytes for the first page and 175000 for the last, so that the threads
            // finish at different times and a kill can land in the middle of a write.
            while (doc.size() < 60000 + 5000 * static_cast<std::size_t>(k))
                doc +=
                    X("3713 3762 3737 \" \" 3745 3780 3737 CRLF \"<p>\" 3754 3761 3713 3713 3747 "
                      "3762 3722 ");
            before.push_back(doc + std::to_string(k));
            const std::string path = dir.file("d" + std::to_string(k) + ".html");
            writeFile(path, before.back());
            args.push_back(path);
        }
        const pid_t child = test::startQuietly(args);
        // Must stop the test on failure: with a child of -1 the kill below would go to every
        // process this user may signal.
        ASSERT_GE(child, 0);
        // From 0 to just under 300 ms, so a kill may come before the first write, between writes
        // or after the end. The waitpid that follows makes sure the child is gone before the
        // folder is read.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        int leftovers = 0;
        // A nonzero owner marks a name as a temporary file, and each such name adds one. None at
        // all is a valid result too, when the kill fell between writes.
        for (const std::string& name : dir.entries()) leftovers += temporaryFileOwner(name) != 0;
        for (int k = 0; k < 24; ++k) {
            const std::string path = dir.file("d" + std::to_string(k) + ".html");
            const std::string now = readFile(path);
            const bool isOld = now == before[static_cast<std::size_t>(k)];
            const bool isNew = now == converted(before[static_cast<std::size_t>(k)]);
            EXPECT_TRUE(isOld || isNew) << trial << " " << path;
            // A new page without its backup would mean that the old version was lost, so the
            // backup has to be in place before the page is replaced.
            if (isNew) {
                EXPECT_EQ(readFile(path + ".bak"), before[static_cast<std::size_t>(k)]) << trial;
            }
        }
        // 0 or 1 means that the page could be read after the kill, whichever version it holds; 2
        // would mean that it could not.
        const auto again = runProcess({kCli, "--as-window", "--check", dir.file("d0.html")});
        EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 1);
        const auto rerun = runProcess({kCli, "--as-window", "-j", "8", dir.file("d0.html")});
        EXPECT_EQ(rerun.exitCode, 0);
        // Both ways round: leftovers must be reported when there were some, and must not be when
        // there were none.
        EXPECT_EQ(rerun.err.find("leftover") != std::string::npos, leftovers > 0) << rerun.err;
        // The rerun names d0.html alone, yet the temporary files of the other pages in its folder
        // must be gone as well.
        for (const std::string& name : dir.entries())
            EXPECT_EQ(temporaryFileOwner(name), 0) << name;
    }
}

}  // namespace
}  // namespace talvora
