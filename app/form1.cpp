#include "app/form1.h"

#include <cstdlib>

#include "runs/run_log.h"
#include "runs/window_run.h"
#include "selection/file_drop.h"
#include "selection/open_command.h"
#include "transform/repl.h"

namespace talvora {
namespace {

// Marks the run as going on for as long as it is in scope, whichever way the run leaves.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

void WindowLog::runStarted(int files) {
    toolkit_.setProgress(0);
    toolkit_.clearList(ListId::List2);
    toolkit_.appendToList(ListId::List2, startLine(files));
    toolkit_.processPendingEvents();
    numErrors_ = 0;
}

void WindowLog::fileDone(const FileDone& done) {
    const bool failed = done.outcome == FileOutcome::Failed;
    const std::string line = failed ? failureLine(done.item.name) : successLine(done.item.name);
    toolkit_.appendToList(ListId::List2, line);
    toolkit_.setListText(ListId::List2, line);
    if (failed) {
        ++numErrors_;
        toolkit_.reportFailure(done.item.path, done.failure.text());
    } else {
        toolkit_.processPendingEvents();
    }
}

void WindowLog::progress(int percent) { toolkit_.setProgress(static_cast<float>(percent)); }

void WindowLog::runEnded(const RunSummary& summary) {
    toolkit_.setProgress(0);
    const std::string line = summaryLine(summary.files, summary.failed);
    toolkit_.appendToList(ListId::List2, line);
    toolkit_.setListText(ListId::List2, line);
    if (summary.failed != 0) toolkit_.showMessage(kErrorMessage);
}

Form1::Form1(Toolkit& toolkit, FileDialog& comDlg) : toolkit_(toolkit), comDlg_(comDlg) {}

void Form1::cmdOpen_Click() {
    // A new pick would replace the selection the running loop walks.
    if (running_) return;
    openCommand(comDlg_, state_.sFiles, toolkit_);
}

void Form1::filesDropped(const std::vector<std::string>& paths) {
    if (running_) return;
    dropCommand(paths, state_.files(), state_.sFiles, toolkit_);
}

void Form1::cmdExecute_Click() {
    // A second run inside the first would reset its log and numErrors; before the first pick
    // there is nothing to run.
    if (running_ || state_.sFiles.empty()) return;
    RunningFlag flag(running_);
    loopRepl();
}

void Form1::loopRepl() {
    WindowLog log(toolkit_, state_.numErrors);
    (void)runWindow({itemsFromSelection(state_.sFiles), state_.sText, state_.files(), Repl}, log);
}

void Form1::cmdExit_Click() {
    toolkit_.endProgram();
    std::abort();  // not reached: a toolkit's endProgram does not return
}

void Form1::closeRequested() {
    toolkit_.endProgram();
    std::abort();  // not reached
}

}  // namespace talvora
