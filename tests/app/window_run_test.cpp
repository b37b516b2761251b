// The window's run through a recording toolkit: log lines, the selected line, progress values,
// the message box and when events are processed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <memory>
#include <set>

#include "app/form1.h"
#include "files/file_service.h"
#include "runs/run_log.h"
#include "runs/window_run.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::readFile;
using test::RecordingToolkit;
using test::TempDir;
using test::writeFile;
using test::X;

// A folder of n documents named f1.html .. fn.html, and a run over them.
class BatchRunTest : public testing::Test {
protected:
    void makeFiles(int n, const std::string& content = "") {
        sFiles = {dir.path()};
        for (int k = 1; k <= n; ++k) {
            const std::string name = "f" + std::to_string(k) + ".html";
            writeFile(dir.file(name), content.empty() ? X("3713 3762 3737 CRLF") : content);
            sFiles.push_back(name);
        }
    }

    void run() {
        WindowLog log(toolkit, numErrors);
        (void)runWindow({itemsFromSelection(sFiles), sText, *files, {}}, log);
    }

    std::vector<int> progress() const {
        return std::vector<int>(toolkit.progress.begin(), toolkit.progress.end());
    }

    TempDir dir;
    std::unique_ptr<FileService> files = makeSystemFileService();
    RecordingToolkit toolkit;
    std::vector<std::string> sFiles;
    std::string sText;
    int numErrors = 0;
};

TEST_F(BatchRunTest, ThreeGoodFiles) {
    makeFiles(3);
    run();
    EXPECT_EQ(progress(), (std::vector<int>{0, 33, 66, 100, 0}));
    EXPECT_EQ(toolkit.list2, (std::vector<std::string>{"Inserting 3 files ...", "f1.html inserted",
                                                       "f2.html inserted", "f3.html inserted",
                                                       "3 files inserted"}));
    EXPECT_EQ(toolkit.selected2, 4);
    EXPECT_TRUE(toolkit.messages.empty());
    EXPECT_EQ(numErrors, 0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(readFile(dir.file("f" + std::to_string(k) + ".html")),
                  X("3713 3762 3737 ZW CRLF"));
    // The buffer keeps the last document.
    EXPECT_EQ(sText, X("3713 3762 3737 ZW CRLF"));
}

TEST_F(BatchRunTest, ProgressIsTheTruncatedQuotient) {
    const struct {
        int n;
        std::vector<int> values;  // after each file, then the final 0
    } rows[] = {
        {1, {100, 0}},
        {7, {14, 28, 42, 57, 71, 85, 100, 0}},
    };
    for (const auto& row : rows) {
        toolkit = RecordingToolkit{};
        makeFiles(row.n);
        run();
        std::vector<int> expected{0};
        expected.insert(expected.end(), row.values.begin(), row.values.end());
        EXPECT_EQ(progress(), expected) << row.n << " files";
        EXPECT_EQ(toolkit.list2.front(), "Inserting " + std::to_string(row.n) + " files ...");
        EXPECT_EQ(toolkit.list2.back(), std::to_string(row.n) + " files inserted");
    }
}

TEST_F(BatchRunTest, TwoHundredFiles) {
    makeFiles(200);
    run();
    const std::vector<int> p = progress();
    ASSERT_EQ(p.size(), 202u);
    EXPECT_EQ(p[1], 0);  // 100 div 200
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[200], 100);
    EXPECT_EQ(p[201], 0);
    EXPECT_EQ(toolkit.list2.back(), "200 files inserted");
}

TEST(Percent, NeverOverflows) {
    EXPECT_EQ(percentAfter(328, 400), 82);
    EXPECT_EQ(percentAfter(32767, 32767), 100);
    EXPECT_EQ(percentAfter(1, 32767), 0);
    EXPECT_EQ(percentAfter(2000000000, 2000000000), 100);
}

TEST_F(BatchRunTest, SomeFilesFail) {
    makeFiles(5);
    std::remove(dir.file("f2.html").c_str());
    writeFile(dir.file("f4.html"), "");  // no line at all
    run();
    EXPECT_EQ(toolkit.list2,
              (std::vector<std::string>{"Inserting 5 files ...", "f1.html inserted",
                                        "f2.html not inserted. ++ ERROR ++", "f3.html inserted",
                                        "f4.html not inserted. ++ ERROR ++", "f5.html inserted",
                                        "3 files inserted, 2 files error"}));
    EXPECT_EQ(toolkit.selected2, 6);
    EXPECT_EQ(toolkit.messages,
              (std::vector<std::string>{"Error occured while insert into some or all files"}));
    EXPECT_EQ(numErrors, 2);
    EXPECT_EQ(readFile(dir.file("f4.html")), "");  // the empty file stays as it was
    EXPECT_FALSE(test::fileExists(dir.file("f2.html")));
    EXPECT_EQ(toolkit.failures.size(), 2u);
    // The message box comes after the summary line.
    EXPECT_EQ(toolkit.calls.back(), "message Error occured while insert into some or all files");
}

// A page saved in UTF-16 or UTF-32 would come back with single bytes inserted between the
// halves of its characters: it is logged as not inserted, with its reason, and left as it was.
TEST_F(BatchRunTest, WideEncodedPagesAreRefused) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        const char* reason;
    } rows[] = {
        {"\xFF\xFE&\0#\0\r\0\n\0"s, "UTF-16 page: not converted"},
        {"\xFE\xFF\0&\0#\0\r\0\n"s, "UTF-16 page: not converted"},
        {"\xFF\xFE\0\0&\0\0\0\r\0\0\0"s, "UTF-32 page: not converted"},
        {"<meta charset=\"utf-16\">" + X("3713 3762 3737 CRLF"), "UTF-16 page: not converted"},
    };
    for (const auto& row : rows) {
        toolkit = RecordingToolkit{};
        makeFiles(2);
        writeFile(dir.file("f1.html"), row.bytes);
        run();
        EXPECT_EQ(toolkit.list2, (std::vector<std::string>{
                                     "Inserting 2 files ...", "f1.html not inserted. ++ ERROR ++",
                                     "f2.html inserted", "1 files inserted, 1 files error"}))
            << row.reason;
        EXPECT_EQ(toolkit.failures,
                  (std::vector<std::string>{dir.file("f1.html") + ": " + row.reason}));
        EXPECT_EQ(readFile(dir.file("f1.html")), row.bytes) << row.reason;
        EXPECT_EQ(readFile(dir.file("f2.html")), X("3713 3762 3737 ZW CRLF"));
    }
}

TEST_F(BatchRunTest, EveryFileFailsThenASecondRunStartsAfresh) {
    makeFiles(3);
    for (int k = 1; k <= 3; ++k) std::remove(dir.file("f" + std::to_string(k) + ".html").c_str());
    run();
    EXPECT_EQ(toolkit.list2.back(), "0 files inserted, 3 files error");
    EXPECT_EQ(numErrors, 3);
    EXPECT_EQ(toolkit.messages.size(), 1u);

    makeFiles(3);
    run();
    EXPECT_EQ(numErrors, 0);
    EXPECT_EQ(toolkit.list2, (std::vector<std::string>{"Inserting 3 files ...", "f1.html inserted",
                                                       "f2.html inserted", "f3.html inserted",
                                                       "3 files inserted"}));
    EXPECT_EQ(toolkit.messages.size(), 1u);  // no second box
}

// Events are processed after the start line and after each success, never after a failure.
TEST_F(BatchRunTest, EventsOnlyAfterStartLineAndSuccesses) {
    makeFiles(3);
    std::remove(dir.file("f2.html").c_str());
    run();
    const std::vector<std::string> expected = {
        "progress 0",
        "clear List2",
        "append List2 Inserting 3 files ...",
        "events",
        "append List2 f1.html inserted",
        "select List2 f1.html inserted",
        "events",
        "progress 33",
        "append List2 f2.html not inserted. ++ ERROR ++",
        "select List2 f2.html not inserted. ++ ERROR ++",
        "progress 66",
        "append List2 f3.html inserted",
        "select List2 f3.html inserted",
        "events",
        "progress 100",
        "progress 0",
        "append List2 2 files inserted, 1 files error",
        "select List2 2 files inserted, 1 files error",
        "message Error occured while insert into some or all files",
    };
    EXPECT_EQ(toolkit.calls, expected);
}

TEST_F(BatchRunTest, SelectionShapes) {
    // A one-file pick keeps the folder's trailing separator: the path has it doubled.
    writeFile(dir.file("a.html"), X("3713"));
    sFiles = {dir.path() + "/", "a.html"};
    run();
    EXPECT_EQ(toolkit.list2.back(), "1 files inserted");
    EXPECT_EQ(readFile(dir.file("a.html")), X("3713 ZW CRLF"));

    // An empty name names the folder itself: it fails, and its line begins with the space.
    sFiles = {dir.path(), ""};
    run();
    EXPECT_EQ(toolkit.list2[1], " not inserted. ++ ERROR ++");
    EXPECT_EQ(toolkit.list2.back(), "0 files inserted, 1 files error");
}

TEST_F(BatchRunTest, NoSelectionDoesNothing) {
    sFiles.clear();
    numErrors = 4;
    run();
    EXPECT_TRUE(toolkit.calls.empty());
    EXPECT_EQ(numErrors, 4);
}

// A click handled between files may replace the window's selection; the run keeps its own.
TEST_F(BatchRunTest, RunKeepsItsOwnFiles) {
    makeFiles(3);
    toolkit.onEvents = [&](int) { sFiles = {"/nonexistent", "x.html"}; };
    run();
    EXPECT_EQ(toolkit.list2.back(), "3 files inserted");
}

// Exit handled between two files ends the run there: later files stay untouched.
TEST_F(BatchRunTest, EndingBetweenFilesLeavesTheRestUntouched) {
    makeFiles(3);
    toolkit.onEvents = [&](int count) {
        if (count == 3) toolkit.endProgram();  // after the start line and two files
    };
    EXPECT_THROW(run(), test::ProgramEnded);
    EXPECT_EQ(readFile(dir.file("f1.html")), X("3713 3762 3737 ZW CRLF"));
    EXPECT_EQ(readFile(dir.file("f2.html")), X("3713 3762 3737 ZW CRLF"));
    EXPECT_EQ(readFile(dir.file("f3.html")), X("3713 3762 3737 CRLF"));
    EXPECT_EQ(toolkit.list2.back(), "f2.html inserted");
}

// Files fail at either end of a group and inside one (groups of 1, 1, 2, 4, ... 64 files):
// every line still comes in order with its own file's outcome.
TEST_F(BatchRunTest, FailuresInsideAndAtTheEdgesOfGroups) {
    const int n = 140;
    const std::set<int> missing{3, 8, 9, 64, 65, 127};
    const std::set<int> empty{4, 5, 66, 128, 140};
    makeFiles(n);
    for (int k : missing) std::remove(dir.file("f" + std::to_string(k) + ".html").c_str());
    for (int k : empty) writeFile(dir.file("f" + std::to_string(k) + ".html"), "");
    run();
    std::vector<std::string> expected{"Inserting 140 files ..."};
    for (int k = 1; k <= n; ++k) {
        const std::string name = "f" + std::to_string(k) + ".html";
        const bool fails = missing.count(k) != 0 || empty.count(k) != 0;
        expected.push_back(fails ? name + " not inserted. ++ ERROR ++" : name + " inserted");
        if (missing.count(k) != 0) continue;
        EXPECT_EQ(readFile(dir.file(name)), empty.count(k) != 0 ? "" : X("3713 3762 3737 ZW CRLF"))
            << name;
    }
    expected.push_back("129 files inserted, 11 files error");
    EXPECT_EQ(toolkit.list2, expected);
    EXPECT_EQ(numErrors, 11);
    EXPECT_EQ(toolkit.failures.size(), 11u);
    std::vector<int> values{0};
    for (int k = 1; k <= n; ++k) values.push_back(percentAfter(k, n));
    values.push_back(0);
    EXPECT_EQ(progress(), values);
    // No temporary file is left beside them.
    EXPECT_EQ(dir.entries().size(), static_cast<std::size_t>(n) - missing.size());
}

// A file named twice, and a second name of it (a hard link), in the same group: the later
// names find the file locked by the run itself, which must neither wait for itself nor lose
// the first rewrite. Each name is rewritten in its turn, as when the files went one by one.
TEST_F(BatchRunTest, OneFileNamedTwiceInAGroup) {
    makeFiles(8);
    std::size_t entries = 8;
    sFiles = {dir.path(), "f1.html", "f2.html", "f3.html", "f3.html", "f5.html", "f6.html"};
#ifndef _WIN32
    ASSERT_EQ(::link(dir.file("f5.html").c_str(), dir.file("g5.html").c_str()), 0);
    sFiles.push_back("g5.html");
    ++entries;
#endif
    sFiles.insert(sFiles.end(), {"f5.html", "f8.html"});
    writeFile(dir.file("f3.html"), X("3713 ZW 3762 CRLF"));
    run();
    const std::string count = std::to_string(sFiles.size() - 1);
    std::vector<std::string> expected{"Inserting " + count + " files ..."};
    for (std::size_t k = 1; k < sFiles.size(); ++k) expected.push_back(sFiles[k] + " inserted");
    expected.push_back(count + " files inserted");
    EXPECT_EQ(toolkit.list2, expected);
    EXPECT_EQ(readFile(dir.file("f3.html")), X("3713 3762 ZW CRLF"));
    for (std::size_t k = 5; k < sFiles.size(); ++k)
        EXPECT_EQ(readFile(dir.file(sFiles[k])), X("3713 3762 3737 ZW CRLF")) << sFiles[k];
    EXPECT_EQ(dir.entries().size(), entries);  // no temporary file left
}

TEST_F(BatchRunTest, TransformIsApplied) {
    makeFiles(1, X("3713 ZW 3762 ZW CR 3755 3737 3762"));
    run();
    EXPECT_EQ(readFile(dir.file("f1.html")), X("3713 3762 ZW CRLF 3804 3762 ZW CRLF"));
}

}  // namespace
}  // namespace talvora
