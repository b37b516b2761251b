// The toolkit operations on a terminal: the run log on standard output, a progress bar and the
// failure reasons on standard error. The bar is drawn only when standard error is a terminal
// and TERM is not dumb; it fits the terminal's width (read again after SIGWINCH) and is drawn
// and erased with carriage returns and spaces alone, no escape sequence. Every write is
// checked (process_guard.h): one that fails stops the run.
#pragma once

#include <string>

#include "cli/process_guard.h"
#include "runs/toolkit.h"

namespace talvora {

// Whether escape sequences (colour) may be written to a terminal: not when TERM is dumb or
// NO_COLOR is set.
bool escapeSequencesWanted();

class TerminalToolkit final : public Toolkit {
public:
    TerminalToolkit(StandardOutput& out, StandardOutput& err, bool drawProgress);

    void clearList(ListId list) override;
    void appendToList(ListId list, std::string_view text) override;
    void setListText(ListId list, std::string_view text) override;
    void setCaption(std::string_view text) override;
    void setProgress(float value) override;
    void showMessage(std::string_view text) override;
    void processPendingEvents() override;
    [[noreturn]] void endProgram() override;
    void reportFailure(std::string_view path, std::string_view reason) override;

private:
    void eraseBar();
    void drawBar();

    StandardOutput& out_;
    StandardOutput& err_;
    bool drawProgress_;
    int shownWidth_ = 0;  // of the bar on the terminal now, 0 when none is
    int columns_ = 80;
    int percent_ = 0;
};

}  // namespace talvora
