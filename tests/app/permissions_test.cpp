// Permission cases, run as an unprivileged user: what a document's and its folder's mode bits
// allow, and that a rewrite keeps the document's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/form1.h"
#include "runs/window_run.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace talvora {
namespace {

using test::readFile;
using test::writeFile;
using test::X;

// One unprivileged scenario: a document set up with its folder, then converted by a run.
struct Scenario {
    const char* name;
    unsigned fileMode;
    unsigned folderMode;
    bool viaLink;
    bool inserted;
    // Compared only when inserted is true; the rows that expect a failure carry 0 here.
    unsigned modeAfter;  // when inserted
};

// Gives the empty string when every check held, otherwise the scenario's name followed by each
// problem found, so one comparison in the test reports them all.
std::string runScenario(const Scenario& s) {
    test::TempDir dir("/tmp");
    // The document gets a folder of its own: its mode can be restricted while the link stays
    // outside it, and the count of its entries below is exactly 1 unless something was left.
    const std::string folder = dir.file("docs");
    ::mkdir(folder.c_str(), 0755);
    const std::string doc = folder + "/a.html";
    const std::string original = X("3713 3762 3737 CRLF");
    writeFile(doc, original);
    ::chmod(doc.c_str(), s.fileMode);
    std::string target = doc;
    if (s.viaLink) {
        target = dir.file("link.html");
        if (::symlink(doc.c_str(), target.c_str()) != 0) return "symlink failed";
    }
    ::chmod(folder.c_str(), s.folderMode);

    auto files = makeSystemFileService();
    test::RecordingToolkit toolkit;
    std::string sText;
    int numErrors = 0;
    WindowLog log(toolkit, numErrors);
    (void)runWindow({{{target, "a.html", {}, {}}}, sText, *files, {}}, log);
    struct stat after {};
    // Taken before the two chmod calls below, which reopen the folder and the document for the
    // checks and would otherwise hide the mode the run left. The mask drops the file type bits.
    const bool modeWrong =
        ::stat(doc.c_str(), &after) != 0 || (after.st_mode & 07777) != s.modeAfter;
    ::chmod(folder.c_str(), 0755);
    ::chmod(doc.c_str(), 0600);

    const std::string expected = s.inserted ? X("3713 3762 3737 ZW CRLF") : original;
    std::string problems;
    const std::string line = s.inserted ? "a.html inserted" : "a.html not inserted. ++ ERROR ++";
    // Three lines are expected: the start line, the file's own at index 1, and the summary.
    if (toolkit.list2.size() != 3 || toolkit.list2[1] != line) problems += " wrong log line;";
    if (readFile(doc) != expected) problems += " wrong content;";
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++entries;
    if (entries != 1) problems += " a temporary file was left;";
    if (s.viaLink) {
        struct stat st {};
        // lstat looks at the link itself, so a rewrite that replaced the link with a regular file
        // shows here.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) problems += " link lost;";
    }
    // The mode is printed in decimal: 0644 appears as 420.
    if (s.inserted && modeWrong) problems += " mode " + std::to_string(after.st_mode & 07777) + ";";
    return problems.empty() ? "" : std::string(s.name) + ":" + problems;
}

TEST(Permissions, AsAnUnprivilegedUser) {
    // Owner write is added to a read-only document (0444 becomes 0644). Mode 0200 denies reading
    // the text; 0555 denies creating a new file in the folder, although the document itself is
    // writable.
    const Scenario rows[] = {
        {"read-only document rewritten", 0444, 0755, false, true, 0644},
        {"private document stays private", 0600, 0755, false, true, 0600},
        {"group-readable kept", 0640, 0755, false, true, 0640},
        {"unreadable document fails untouched", 0200, 0755, false, false, 0},
        {"read-only folder fails untouched", 0644, 0555, false, false, 0},
        {"symbolic link kept", 0644, 0755, true, true, 0644},
    };
    for (const Scenario& s : rows) {
        EXPECT_EQ(test::runUnprivileged([&] { return runScenario(s); }), "") << s.name;
    }
}

}  // namespace
}  // namespace talvora
