#include "tests/support/recording_toolkit.h"

#include <stdexcept>

namespace talvora::test {
namespace {
const char* name(ListId id) { return id == ListId::List1 ? "List1" : "List2"; }
}  // namespace

void RecordingToolkit::clearList(ListId list) {
    listOf(list).clear();
    if (list == ListId::List2) selected2 = -1;
    calls.push_back(std::string("clear ") + name(list));
}

void RecordingToolkit::appendToList(ListId list, std::string_view text) {
    listOf(list).emplace_back(text);
    calls.push_back(std::string("append ") + name(list) + " " + std::string(text));
}

void RecordingToolkit::setListText(ListId list, std::string_view text) {
    auto& items = listOf(list);
    // A list box selects the first item with that text; the caller relies on it being the
    // line just appended, so insist on it.
    if (items.empty() || items.back() != text)
        throw std::logic_error("setListText for a line that was not just appended");
    if (list == ListId::List2) selected2 = static_cast<int>(items.size()) - 1;
    calls.push_back(std::string("select ") + name(list) + " " + std::string(text));
}

void RecordingToolkit::setCaption(std::string_view text) {
    caption = text;
    calls.push_back("caption " + caption);
}

void RecordingToolkit::setProgress(float value) {
    progress.push_back(value);
    calls.push_back("progress " + std::to_string(static_cast<int>(value)));
}

void RecordingToolkit::showMessage(std::string_view text) {
    messages.emplace_back(text);
    calls.push_back("message " + std::string(text));
}

void RecordingToolkit::processPendingEvents() {
    ++eventsProcessed;
    calls.push_back("events");
    if (onEvents) onEvents(eventsProcessed);
}

void RecordingToolkit::endProgram() {
    calls.push_back("end");
    throw ProgramEnded{};
}

void RecordingToolkit::reportFailure(std::string_view path, std::string_view reason) {
    failures.push_back(std::string(path) + ": " + std::string(reason));
}

}  // namespace talvora::test
