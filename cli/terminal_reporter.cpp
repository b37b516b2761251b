#include "cli/terminal_reporter.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/shown_name.h"
#include "runs/conversion_log.h"
#include "runs/run_log.h"

namespace talvora {
namespace {

// The bar's own width on a wide terminal; a narrower one gets a shorter bar.
constexpr int kBarWidth = 40;
// "[", "] " and "100%" beside the bar.
constexpr int kBarFrame = 7;

// Set by SIGWINCH: the terminal's width is read again before the bar is next drawn.
std::atomic<bool> resized{true};

#ifndef _WIN32
extern "C" void onResize(int) { resized.store(true); }
#endif

bool dumbTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// The width of the terminal on standard error: what it says, else COLUMNS, else 80.
int terminalColumns() {
#ifndef _WIN32
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long n = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && n > 0 && n < 100000) return static_cast<int>(n);
    }
    return 80;
}

}  // namespace

bool escapeSequencesWanted() { return !dumbTerminal() && std::getenv("NO_COLOR") == nullptr; }

TerminalReporter::TerminalReporter(StandardOutput& out, StandardOutput& err, bool drawProgress,
                                   Texts texts, Lines lines)
    : out_(out),
      err_(err),
      drawProgress_(drawProgress && !dumbTerminal()),
      texts_(texts),
      lines_(lines) {
#ifndef _WIN32
    if (!drawProgress_) return;
    // Follows the terminal's width, unless something else already took the signal.
    struct sigaction old {};
    if (::sigaction(SIGWINCH, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = onResize;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, nullptr);
#endif
}

void TerminalReporter::line(const std::string& text) {
    eraseBar();
    out_.write(text + "\n");
    drawBar();
}

void TerminalReporter::error(const std::string& text) {
    eraseBar();
    err_.write("talvora-cli: " + text + "\n");
    drawBar();
}

void TerminalReporter::runStarted(int files) {
    progress(0);
    if (lines_ != Lines::Everything) return;
    line(texts_ == Texts::Window ? startLine(files) : conversionStartLine(files));
}

void TerminalReporter::fileDone(const FileDone& done) {
    const bool failed = done.outcome == FileOutcome::Failed;
    if (lines_ == Lines::Everything || (lines_ == Lines::Failures && failed)) {
        if (texts_ == Texts::Conversion)
            line(conversionLine(done.item.name, done.outcome));
        else
            line(failed ? failureLine(done.item.name) : successLine(done.item.name));
    }
    if (failed) error(shownName(done.item.path) + ": " + done.failure.text());
}

void TerminalReporter::warning(std::string_view text) { error(std::string(text)); }

void TerminalReporter::progress(int percent) {
    percent_ = percent;
    drawBar();
}

void TerminalReporter::runEnded(const RunSummary& summary) {
    progress(0);
    if (lines_ == Lines::Everything || (lines_ == Lines::Failures && summary.failed != 0)) {
        if (texts_ == Texts::Conversion)
            line(conversionSummary(summary.converted(), summary.unchanged, summary.failed));
        else
            line(summaryLine(summary.files, summary.failed));
    }
    // The window's message box, said once after its summary.
    if (texts_ == Texts::Window && summary.failed != 0) {
        eraseBar();
        err_.write("talvora-cli: " + std::string(kErrorMessage) + "\n");
    }
}

// Spaces over the bar, with no escape sequence, so that any terminal shows the line blank.
void TerminalReporter::eraseBar() {
    if (shownWidth_ == 0) return;
    if (resized.exchange(false)) columns_ = terminalColumns();
    const int blank = std::min(shownWidth_, columns_ - 1);
    err_.write("\r" + std::string(static_cast<std::size_t>(std::max(blank, 0)), ' ') + "\r");
    shownWidth_ = 0;
}

void TerminalReporter::drawBar() {
    // The bar shows the run's progress; at 0 (start and end of a run) there is nothing to show.
    if (!drawProgress_ || percent_ <= 0) {
        eraseBar();
        return;
    }
    if (resized.exchange(false)) {
        // A narrower terminal may have wrapped the longer bar: blank what is left of it.
        const int was = shownWidth_;
        columns_ = terminalColumns();
        if (was > columns_ - 1) eraseBar();
    }
    // One column is left free: a line that fills the last one wraps on some terminals.
    const int room = columns_ - 1;
    char line[32];
    if (room >= kBarFrame + 1) {
        const int width = std::min(kBarWidth, room - kBarFrame);
        const int filled = percent_ * width / 100;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::snprintf(line, sizeof line, "] %3d%%", percent_);
        const std::string text = "[" + bar + line;
        err_.write("\r" + text);
        shownWidth_ = static_cast<int>(text.size());
    } else if (room >= 4) {
        std::snprintf(line, sizeof line, "%3d%%", percent_);
        err_.write(std::string("\r") + line);
        shownWidth_ = 4;
    }
}

}  // namespace talvora
