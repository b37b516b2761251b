// The window `Form1` without its widgets: the window-level state and the handlers of its three
// buttons. A backend (Qt, Win32) builds the controls, implements the toolkit operations and the
// open-files dialog, and calls these handlers on the clicks; nothing here knows the toolkit.
//
// A run processes pending events between files, so a handler can be entered while Execute's run
// is still going on. Open and Execute are then refused (nothing changes, the run keeps its own
// selection and counters); Exit and a close request still end the program at once. A drop of
// files is refused the same way.
#pragma once

#include <string>
#include <vector>

#include "app/window_state.h"
#include "runs/run_reporter.h"
#include "selection/file_dialog.h"
#include "selection/toolkit.h"

namespace talvora {

// A run's events as the window shows them (runs/run_log.h): the progress bar at 0, List2
// cleared, the start line and pending events processed; each file's line selected, a failure
// counted in numErrors (from 0 at the start) and explained, pending events processed after a
// success; the progress after each file; at the end the progress at 0, the summary line
// selected and the message box when a file failed.
class WindowLog final : public RunReporter {
public:
    WindowLog(Toolkit& toolkit, int& numErrors) : toolkit_(toolkit), numErrors_(numErrors) {}

    void runStarted(int files) override;
    void fileDone(const FileDone& done) override;
    void progress(int percent) override;
    void runEnded(const RunSummary& summary) override;

private:
    Toolkit& toolkit_;
    int& numErrors_;
};

class Form1 {
public:
    Form1(Toolkit& toolkit, FileDialog& comDlg);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Open: GetFiles("Open files..."), then sFiles, List1 and Label1 from a non-empty result.
    void cmdOpen_Click();
    // Execute: a batch run over the current selection. Does nothing before the first pick.
    void cmdExecute_Click();
    // Files dropped onto the window (absolute UTF-8 paths): a pick as the dialog's, or a
    // refusal in Label1 (see selection/file_drop.h).
    void filesDropped(const std::vector<std::string>& paths);
    // Exit: ends the program at once, also between two files of a run.
    [[noreturn]] void cmdExit_Click();
    // The close box, Alt+F4 or the system menu's Close: the program ends at once, like Exit.
    [[noreturn]] void closeRequested();

    // True while Execute's run is going on.
    bool running() const { return running_; }

    WindowState& state() { return state_; }
    const WindowState& state() const { return state_; }

private:
    // The run over the selection, its events shown by WindowLog.
    void loopRepl();

    Toolkit& toolkit_;
    FileDialog& comDlg_;
    WindowState state_;
    bool running_ = false;
};

}  // namespace talvora
