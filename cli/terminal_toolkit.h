// The toolkit operations on a terminal: the run log on standard output, a progress bar and the
// failure reasons on standard error. The bar is drawn only when standard error is a terminal.
// Every write is checked (process_guard.h): one that fails stops the run.
#pragma once

#include <string>

#include "cli/process_guard.h"
#include "runs/toolkit.h"

namespace talvora {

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
    bool barShown_ = false;
    int percent_ = 0;
};

}  // namespace talvora
