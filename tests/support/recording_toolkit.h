// A toolkit that records every call and keeps the lists as a window would, for tests of the
// batch run and the Open command. endProgram throws ProgramEnded so a test can see it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "selection/toolkit.h"

namespace talvora::test {

struct ProgramEnded {};

class RecordingToolkit : public Toolkit {
public:
    void clearList(ListId list) override;
    void appendToList(ListId list, std::string_view text) override;
    void setListText(ListId list, std::string_view text) override;
    void setCaption(std::string_view text) override;
    void setProgress(float value) override;
    void showMessage(std::string_view text) override;
    void processPendingEvents() override;
    [[noreturn]] void endProgram() override;
    void reportFailure(std::string_view path, std::string_view reason) override;

    std::vector<std::string> list1, list2;
    int selected2 = -1;  // index of List2's selected line, -1 for none
    std::string caption = "No files selected";
    std::vector<float> progress;        // every value set, in order
    std::vector<std::string> messages;  // every message box shown
    std::vector<std::string> failures;  // "path: reason"
    int eventsProcessed = 0;
    std::vector<std::string> calls;  // every call, in order, for ordering checks
    // Runs inside processPendingEvents, as a click handled there would.
    std::function<void(int eventCount)> onEvents;

private:
    std::vector<std::string>& listOf(ListId id) { return id == ListId::List1 ? list1 : list2; }
};

}  // namespace talvora::test
