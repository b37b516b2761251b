// A run killed at any moment, and a disk that fills up: every document is either exactly as it
// was or exactly converted, never partial or missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "app/form1.h"
#include "runs/window_run.h"
#include "tests/support/expected.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::converted;

using test::readFile;
using test::writeFile;
using test::X;

// A document of about the given size with Lao references and mixed line ends.
std::string lao(std::size_t bytes, int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const char* tokens[] = {"3713 3762 3737", "\" \"", "3745 3780", "CR",   "\"<p>\"",
                            "3754 3761",      "LF",    "ZW",        "CRLF", "\".\""};
    std::string out;
    while (out.size() < bytes) out += X(tokens[rng() % 10]);
    return out;
}

// The reference engine keeps each file's conversion long enough for a kill to land mid-run.
void runOver(const std::vector<std::string>& paths) {
    std::vector<NamedFile> items;
    for (const auto& p : paths) items.push_back({p, p, {}, {}});
    auto files = makeSystemFileService();
    test::RecordingToolkit toolkit;
    std::string sText;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    (void)runWindow({std::move(items), sText, *files,
                     [](std::string& text) { text = referenceTransform(text); }},
                    log);
}

TEST(CrashSafety, KilledMidRunLeavesEveryDocumentOldOrNew) {
    std::mt19937 rng(8203);
    for (int trial = 0; trial < 12; ++trial) {
        test::TempDir dir;
        std::vector<std::string> paths, before, after;
        for (int k = 0; k < 8; ++k) {
            paths.push_back(dir.file("d" + std::to_string(k) + ".html"));
            before.push_back(lao(150000 + 20000 * static_cast<std::size_t>(k), trial * 10 + k));
            after.push_back(converted(before.back()));
            writeFile(paths.back(), before.back());
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            runOver(paths);
            std::_Exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        int converted = 0;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::string now = readFile(paths[k]);
            const bool isOld = now == before[k], isNew = now == after[k];
            EXPECT_TRUE(isOld || isNew) << "trial " << trial << ", " << paths[k];
            converted += isNew;
        }
        // What a killed run may leave beside them is its own hidden temporary files only.
        for (const std::string& name : dir.entries()) {
            if (name.rfind("d", 0) == 0) continue;
            EXPECT_NE(name.find(".talvora-" + std::to_string(child) + "-"), std::string::npos)
                << name;
        }
        RecordProperty("converted_in_trial_" + std::to_string(trial), converted);
    }
}

// A small file system that fills up: conversions that do not fit fail cleanly.
TEST(CrashSafety, FullDiskLeavesDocumentsIntact) {
    test::TempDir mountPoint;
    if (::geteuid() != 0 ||
        ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path()};

    const std::string big1 = mountPoint.file("big1.html"), big2 = mountPoint.file("big2.html"),
                      small = mountPoint.file("small.html");
    const std::string bigBytes = lao(100000, 1), smallBytes = lao(2000, 2);
    writeFile(big1, bigBytes);
    writeFile(big2, bigBytes);
    writeFile(small, smallBytes);

    runOver({big1, small, big2});
    EXPECT_EQ(readFile(big1), bigBytes);
    EXPECT_EQ(readFile(big2), bigBytes);
    EXPECT_EQ(readFile(small), converted(smallBytes));
    const std::vector<std::string> expected{"big1.html", "big2.html", "small.html"};
    EXPECT_EQ(test::TempDir::entriesOf(mountPoint.path()), expected);
}

}  // namespace
}  // namespace talvora
