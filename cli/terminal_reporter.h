// A run's events on a terminal: the run log on standard output, a progress bar and the failure
// reasons, warnings and the window's message on standard error. The log reads as the window's
// (runs/run_log.h) or as the command line's own (runs/conversion_log.h); with Lines::Failures
// (-q) it shows nothing unless a file failed, then that file's line and reason and the summary,
// and with Lines::None (--json, whose objects take the lines' place) only the reasons and
// messages on standard error. The bar is drawn only when standard error is a terminal and TERM
// is not dumb; it fits the terminal's width (read again after SIGWINCH) and is drawn and erased
// with carriage returns and spaces alone, no escape sequence. Every write is checked
// (process_guard.h): one that fails stops the run.
#pragma once

#include <string>
#include <string_view>

#include "cli/process_guard.h"
#include "runs/run_reporter.h"

namespace talvora {

// Whether escape sequences (colour) may be written to a terminal: not when TERM is dumb or
// NO_COLOR is set.
bool escapeSequencesWanted();

class TerminalReporter final : public RunReporter {
public:
    enum class Texts { Window, Conversion };
    enum class Lines { Everything, Failures, None };
    TerminalReporter(StandardOutput& out, StandardOutput& err, bool drawProgress, Texts texts,
                     Lines lines);

    void runStarted(int files) override;
    void fileDone(const FileDone& done) override;
    void warning(std::string_view text) override;
    void progress(int percent) override;
    void runEnded(const RunSummary& summary) override;

private:
    void line(const std::string& text);
    void error(const std::string& text);
    void eraseBar();
    void drawBar();

    StandardOutput& out_;
    StandardOutput& err_;
    bool drawProgress_;
    Texts texts_;
    Lines lines_;
    int shownWidth_ = 0;  // of the bar on the terminal now, 0 when none is
    int columns_ = 80;
    int percent_ = 0;
};

}  // namespace talvora
