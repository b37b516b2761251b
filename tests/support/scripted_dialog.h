// An open-files dialog that gives back prepared selection texts in turn (the empty text once
// they run out) and records the titles it was shown with.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "selection/file_dialog.h"

namespace talvora::test {

class ScriptedDialog final : public FileDialog {
public:
    std::string GetFiles(const std::string& sTitle) override {
        titles.push_back(sTitle);
        if (results.empty()) return {};
        std::string next = results.front();
        results.pop_front();
        return next;
    }

    std::deque<std::string> results;
    std::vector<std::string> titles;
};

}  // namespace talvora::test
