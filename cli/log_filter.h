// What of a run's log reaches the terminal: with -q nothing at all unless a file failed (then
// its line, its reason and the summary), with --json none of the log's lines (the JSON objects
// take their place). Everything else is passed on unchanged.
#pragma once

#include <optional>
#include <string>

#include "runs/toolkit.h"

namespace talvora {

class LogFilter final : public Toolkit {
public:
    enum class Keep { Everything, Failures, NoLines };
    LogFilter(Toolkit& to, Keep keep) : to_(to), keep_(keep) {}

    void clearList(ListId list) override { to_.clearList(list); }
    void appendToList(ListId list, std::string_view text) override;
    void setListText(ListId list, std::string_view text) override;
    void setCaption(std::string_view text) override { to_.setCaption(text); }
    void setProgress(float value) override { to_.setProgress(value); }
    void showMessage(std::string_view text) override;
    void processPendingEvents() override { to_.processPendingEvents(); }
    [[noreturn]] void endProgram() override;
    void reportFailure(std::string_view path, std::string_view reason) override;

    // The run is over: its summary shows when a file failed (a log without the window's message
    // box has nothing else after the summary to say so).
    void endRun(bool failed);

private:
    void flushPending();

    Toolkit& to_;
    Keep keep_;
    // With Failures: the last line, shown once a failure follows it (its own, or the summary's
    // message of a run that had failures), else never.
    std::optional<std::string> pending_;
};

}  // namespace talvora
