// Form1's handlers through a recording toolkit and a scripted dialog: Open and Execute
// together, Execute before any pick, clicks handled in the middle of a run, and Exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/form1.h"
#include "tests/support/native_path.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using test::readFile;
using test::X;

const std::string kOld = X("3713 3762 3737 CRLF");
const std::string kNew = X("3713 3762 3737 ZW CRLF");

class Form1Test : public testing::Test {
protected:
    // Three files f1..f3 in the folder, picked with the dialog's next result.
    void pickThree() {
        for (const char* name : {"f1.html", "f2.html", "f3.html"})
            test::writeFile(dir.file(name), kOld);
        dialog.results.push_back(dir.path() + "\0f1.html\0f2.html\0f3.html"s);
        form.cmdOpen_Click();
    }

    Strings runLog(int n, const Strings& names) const {
        Strings log{"Inserting " + std::to_string(n) + " files ..."};
        for (const std::string& name : names) log.push_back(name + " inserted");
        log.push_back(std::to_string(n) + " files inserted");
        return log;
    }

    test::TempDir dir;
    test::RecordingToolkit toolkit;
    test::ScriptedDialog dialog;
    Form1 form{toolkit, dialog};
};

TEST_F(Form1Test, OpenThenExecute) {
    pickThree();
    EXPECT_EQ(toolkit.caption, "3 files selected from " + dir.path());
    form.cmdExecute_Click();
    EXPECT_EQ(toolkit.list2, runLog(3, {"f1.html", "f2.html", "f3.html"}));
    EXPECT_EQ(readFile(dir.file("f3.html")), kNew);
    EXPECT_FALSE(form.running());
    // The selection survives the run: Execute again goes over the same files.
    form.cmdExecute_Click();
    EXPECT_EQ(toolkit.list2, runLog(3, {"f1.html", "f2.html", "f3.html"}));
    EXPECT_EQ(toolkit.progress.size(), 10u);
}

TEST_F(Form1Test, OneFilePickRuns) {
    test::writeFile(dir.file("a.html"), kOld);
    dialog.results.push_back(dir.file("a.html"));
    form.cmdOpen_Click();
    form.cmdExecute_Click();
    EXPECT_EQ(toolkit.list2, runLog(1, {"a.html"}));
    EXPECT_EQ(readFile(dir.file("a.html")), kNew);
}

TEST_F(Form1Test, ExecuteBeforeAnyPickDoesNothing) {
    form.cmdExecute_Click();
    dialog.results.push_back("");  // Cancel: still no selection
    form.cmdOpen_Click();
    form.cmdExecute_Click();
    EXPECT_TRUE(toolkit.calls.empty());
    EXPECT_EQ(form.state().numErrors, 0);
    EXPECT_FALSE(form.running());
}

// Open and Execute clicked, and files dropped, between two files of a run are refused; the run
// goes on with its own selection and counters and ends with its own summary.
TEST_F(Form1Test, OpenAndExecuteRefusedMidRun) {
    pickThree();
    dialog.results.push_back(test::nativePath("/elsewhere/z.html"));
    const Strings sFiles = form.state().sFiles;
    std::vector<bool> runningSeen;
    toolkit.onEvents = [&](int count) {
        if (count != 2) return;  // after the first file
        runningSeen.push_back(form.running());
        form.cmdOpen_Click();
        form.cmdExecute_Click();
        test::writeFile(dir.file("z.html"), kOld);
        form.filesDropped({dir.file("z.html")});
    };
    form.cmdExecute_Click();
    EXPECT_EQ(runningSeen, (std::vector<bool>{true}));
    EXPECT_EQ(dialog.titles.size(), 1u);   // the dialog was not shown again
    EXPECT_EQ(dialog.results.size(), 1u);  // and its next result not taken
    EXPECT_EQ(form.state().sFiles, sFiles);
    EXPECT_EQ(toolkit.caption, "3 files selected from " + dir.path());
    EXPECT_EQ(toolkit.list2, runLog(3, {"f1.html", "f2.html", "f3.html"}));
    EXPECT_EQ(std::vector<float>(toolkit.progress), (std::vector<float>{0, 33, 66, 100, 0}));
    EXPECT_EQ(toolkit.eventsProcessed, 4);  // one run: start line and three files
    EXPECT_FALSE(form.running());
    EXPECT_EQ(readFile(dir.file("z.html")), kOld);
    // After the run Open and a drop work again.
    form.cmdOpen_Click();
    EXPECT_EQ(form.state().sFiles, test::nativePaths({"/elsewhere/", "z.html"}));
    form.filesDropped({dir.file("f1.html")});
    EXPECT_EQ(form.state().sFiles, (Strings{dir.path() + test::nativePath("/"), "f1.html"}));
}

// A run with failures still counts in the window's numErrors, and a refused Execute does not
// reset it.
TEST_F(Form1Test, FailuresCountedOnceMidRunExecute) {
    pickThree();
    std::remove(dir.file("f1.html").c_str());
    toolkit.onEvents = [&](int count) {
        if (count == 2) form.cmdExecute_Click();  // after f2, the first success
    };
    form.cmdExecute_Click();
    EXPECT_EQ(form.state().numErrors, 1);
    EXPECT_EQ(toolkit.list2.back(), "2 files inserted, 1 files error");
    EXPECT_EQ(toolkit.messages.size(), 1u);
}

TEST_F(Form1Test, ExitEndsTheProgram) {
    EXPECT_THROW(form.cmdExit_Click(), test::ProgramEnded);
    EXPECT_THROW(form.closeRequested(), test::ProgramEnded);
}

// Exit or a close request between two files ends the program there: the files done stay done,
// the rest untouched, no summary.
TEST_F(Form1Test, EndingMidRun) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close request" : "Exit");
        toolkit = test::RecordingToolkit{};
        pickThree();
        toolkit.onEvents = [&](int count) {
            if (count != 3) return;  // after the start line and two files
            if (byClose)
                form.closeRequested();
            else
                form.cmdExit_Click();
        };
        EXPECT_THROW(form.cmdExecute_Click(), test::ProgramEnded);
        EXPECT_EQ(readFile(dir.file("f1.html")), kNew);
        EXPECT_EQ(readFile(dir.file("f2.html")), kNew);
        EXPECT_EQ(readFile(dir.file("f3.html")), kOld);
        EXPECT_EQ(toolkit.list2,
                  (Strings{"Inserting 3 files ...", "f1.html inserted", "f2.html inserted"}));
        EXPECT_TRUE(toolkit.messages.empty());
    }
}

}  // namespace
}  // namespace talvora
