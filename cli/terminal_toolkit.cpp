#include "cli/terminal_toolkit.h"

#include <cstdio>
#include <cstdlib>

#include "cli/shown_name.h"

namespace talvora {
namespace {
constexpr int kBarWidth = 40;
}

TerminalToolkit::TerminalToolkit(StandardOutput& out, StandardOutput& err, bool drawProgress)
    : out_(out), err_(err), drawProgress_(drawProgress) {}

void TerminalToolkit::clearList(ListId) {}

void TerminalToolkit::appendToList(ListId list, std::string_view text) {
    if (list != ListId::List2) return;
    eraseBar();
    std::string line(text);
    line += '\n';
    out_.write(line);
    drawBar();
}

// The line was printed when it was appended; a terminal has nothing to select.
void TerminalToolkit::setListText(ListId, std::string_view) {}

void TerminalToolkit::setCaption(std::string_view) {}

void TerminalToolkit::setProgress(float value) {
    percent_ = static_cast<int>(value);
    drawBar();
}

void TerminalToolkit::showMessage(std::string_view text) {
    eraseBar();
    err_.write("talvora-cli: " + std::string(text) + "\n");
}

void TerminalToolkit::processPendingEvents() {}

void TerminalToolkit::endProgram() {
    eraseBar();
    std::exit(finishProcess(0));
}

void TerminalToolkit::reportFailure(std::string_view path, std::string_view reason) {
    eraseBar();
    err_.write("talvora-cli: " + shownName(path) + ": " + std::string(reason) + "\n");
    drawBar();
}

void TerminalToolkit::eraseBar() {
    if (!barShown_) return;
    err_.write("\r\033[K");
    barShown_ = false;
}

void TerminalToolkit::drawBar() {
    // The bar shows the run's progress; at 0 (start and end of a run) there is nothing to show.
    if (!drawProgress_ || percent_ <= 0) {
        eraseBar();
        return;
    }
    const int filled = percent_ * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    char line[80];
    std::snprintf(line, sizeof line, "\r[%s] %3d%%", bar.c_str(), percent_);
    err_.write(line);
    barShown_ = true;
}

}  // namespace talvora
