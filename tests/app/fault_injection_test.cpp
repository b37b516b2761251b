// Every file operation of a run made to fail in turn, once and from then on, until no fault
// fires: each file ends inserted with its new content, or not inserted and byte for byte as it
// was, with no temporary file left and each failure logged and counted once.
#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "runs/window_run.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::FaultyFileService;
using test::readFile;
using test::RecordingToolkit;
using test::TempDir;
using test::writeFile;
using test::X;

struct Trial {
    int files;
    int failAt;
    bool persistent;
};

std::string describe(const Trial& t, const FaultyFileService& fs) {
    std::string s = std::to_string(t.files) + " files, operation " + std::to_string(t.failAt) +
                    (t.persistent ? " and after" : " once") + ", failed:";
    for (const auto& op : fs.failedOperations()) s += " " + op;
    return s;
}

// Runs one trial; returns false when the fault never fired (the run has fewer operations).
bool runTrial(const Trial& t) {
    TempDir dir;
    std::vector<std::string> sFiles{dir.path()};
    std::vector<std::string> before, after;
    for (int k = 1; k <= t.files; ++k) {
        const std::string name = "doc" + std::to_string(k) + ".html";
        // Distinct documents, so that a mix-up between files would show.
        before.push_back(X("3713 3762 3737 CR \"<p>\" 3745 3780 3737 \"</p> \"") +
                         std::to_string(k));
        std::string text;
        toLineText(before.back(), text);
        after.push_back(referenceTransform(text));
        writeFile(dir.file(name), before.back());
        sFiles.push_back(name);
    }
    auto real = makeSystemFileService();
    FaultyFileService fs(*real);
    fs.failAt(t.failAt, t.persistent);
    RecordingToolkit toolkit;
    std::string sText;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    (void)runWindow({itemsFromSelection(sFiles), sText, fs, {}}, log);

    const std::string what = describe(t, fs);
    bool removeFailed = false;
    for (const auto& op : fs.failedOperations()) removeFailed |= op == "removeAt";
    int failed = 0;
    for (int k = 1; k <= t.files; ++k) {
        const std::string name = sFiles[static_cast<std::size_t>(k)];
        const std::string& line = toolkit.list2[static_cast<std::size_t>(k)];
        const std::string content = readFile(dir.file(name));
        if (line == name + " inserted") {
            EXPECT_EQ(content, after[static_cast<std::size_t>(k - 1)]) << what << ", " << name;
        } else {
            EXPECT_EQ(line, name + " not inserted. ++ ERROR ++") << what;
            EXPECT_EQ(content, before[static_cast<std::size_t>(k - 1)]) << what << ", " << name;
            ++failed;
        }
    }
    EXPECT_EQ(numErrors, failed) << what;
    EXPECT_EQ(toolkit.list2.size(), static_cast<std::size_t>(t.files) + 2) << what;
    EXPECT_EQ(toolkit.messages.size(), failed > 0 ? 1u : 0u) << what;
    if (!t.persistent && fs.faultsFired() > 0) {
        EXPECT_LE(failed, 1) << what;
    }
    // Only a failed removal of the temporary file itself may leave it behind.
    if (!removeFailed) {
        std::vector<std::string> names(sFiles.begin() + 1, sFiles.end());
        EXPECT_EQ(dir.entries(), names) << what;
    }
    return fs.faultsFired() > 0;
}

TEST(FaultInjection, EveryOperationOfOneAndThreeFileRuns) {
    for (int files : {1, 3}) {
        for (bool persistent : {false, true}) {
            int n = 1;
            while (runTrial({files, n, persistent})) ++n;
            // The loop must have reached past the last operation of the run.
            EXPECT_GT(n, files * 10) << files << " files";
        }
    }
}

// Eight files are committed in groups of 1, 1, 2 and 4: a fault inside a group fails that
// file alone, and every other file of the group is still logged as it ended.
TEST(FaultInjection, EveryOperationOfARunCommittedInGroups) {
    for (bool persistent : {false, true}) {
        int n = 1;
        while (runTrial({8, n, persistent})) ++n;
        EXPECT_GT(n, 8 * 10);
    }
}

}  // namespace
}  // namespace talvora
