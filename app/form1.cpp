#include "app/form1.h"

#include <cstdlib>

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
    WindowRun run{itemsFromSelection(state_.sFiles),
                  state_.sText,
                  state_.numErrors,
                  state_.files(),
                  toolkit_,
                  Repl};
    runWindow(run);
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
