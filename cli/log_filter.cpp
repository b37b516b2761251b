#include "cli/log_filter.h"

#include <cstdlib>

namespace talvora {

void LogFilter::appendToList(ListId list, std::string_view text) {
    if (list != ListId::List2 || keep_ == Keep::Everything) {
        to_.appendToList(list, text);
        return;
    }
    if (keep_ == Keep::NoLines) return;
    // A quiet run logs only failures and its summary; the summary is the one line no failure
    // follows.
    pending_ = std::string(text);
}

void LogFilter::setListText(ListId list, std::string_view text) {
    if (list != ListId::List2 || keep_ == Keep::Everything) to_.setListText(list, text);
}

void LogFilter::flushPending() {
    if (!pending_) return;
    to_.appendToList(ListId::List2, *pending_);
    to_.setListText(ListId::List2, *pending_);
    pending_.reset();
}

void LogFilter::showMessage(std::string_view text) {
    flushPending();
    to_.showMessage(text);
}

void LogFilter::reportFailure(std::string_view path, std::string_view reason) {
    flushPending();
    to_.reportFailure(path, reason);
}

void LogFilter::endRun(bool failed) {
    if (failed) flushPending();
    pending_.reset();
}

void LogFilter::endProgram() {
    to_.endProgram();
    std::abort();  // not reached: the program has ended
}

}  // namespace talvora
