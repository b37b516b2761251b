#include "cli/terminal_toolkit.h"

#include <cstdlib>

#include "cli/shown_name.h"

namespace talvora {
namespace {
constexpr int kBarWidth = 40;
}

TerminalToolkit::TerminalToolkit(std::FILE* out, std::FILE* err, bool drawProgress)
    : out_(out), err_(err), drawProgress_(drawProgress) {}

void TerminalToolkit::clearList(ListId) {}

void TerminalToolkit::appendToList(ListId list, std::string_view text) {
    if (list != ListId::List2) return;
    eraseBar();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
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
    std::fprintf(err_, "talvora-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void TerminalToolkit::processPendingEvents() {}

void TerminalToolkit::endProgram() {
    eraseBar();
    std::fflush(out_);
    std::exit(0);
}

void TerminalToolkit::reportFailure(std::string_view path, std::string_view reason) {
    eraseBar();
    const std::string shown = shownName(path);
    std::fprintf(err_, "talvora-cli: %s: %.*s\n", shown.c_str(), static_cast<int>(reason.size()),
                 reason.data());
    std::fflush(err_);
    drawBar();
}

void TerminalToolkit::eraseBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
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
    std::fprintf(err_, "\r[%s] %3d%%", bar.c_str(), percent_);
    std::fflush(err_);
    barShown_ = true;
}

}  // namespace talvora
