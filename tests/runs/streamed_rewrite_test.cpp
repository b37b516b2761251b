// A page's new content streamed into its temporary file: the file ends as the converter's whole
// output, whether the change starts at once, late, or the output is only a shorter start of the
// page; a page left unchanged makes no temporary file; and a failure at any step, a write in
// mid-stream among them, leaves the page (and its backup) as it was with no temporary file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/temp_name.h"
#include "runs/document_rewrite.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"
#include "transform/converter.h"

namespace talvora {
namespace {

using test::FaultyFileService;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::X;

// Small pieces, so that pages of a few hundred kilobytes stream in many of them.
constexpr std::size_t kPiece = 16384;

struct Mode {
    const char* name;
    RewriteSettings settings;
};

std::vector<Mode> modes() {
    RewriteSettings markupSafe;
    markupSafe.document.skipMarkup = true;
    markupSafe.document.keepSpelling = true;
    markupSafe.document.skipTemplates = true;
    markupSafe.document.skipCode = true;
    markupSafe.keepUnchanged = true;
    RewriteSettings strip;
    strip.document.strip = true;
    std::vector<Mode> all{{"markup-safe", markupSafe}, {"window", {}}, {"strip", strip}};
    for (Mode& m : all) m.settings.pieceBytes = kPiece;
    return all;
}

std::string repeated(const std::string& unit, std::size_t size) {
    std::string s;
    while (s.size() < size) s += unit;
    return s;
}

// The pages: Lao from the first byte, Lao only after many pieces of plain lines, and old marks
// that strip removes (the last one at the very end: the output is then a start of the page).
std::vector<std::pair<const char*, std::string>> pages() {
    const std::string lao = X("\"<p>\" 3713 3762 3737 3745 3780 3737 ZW \"</p>\" CRLF");
    const std::string plain = "<p>plain text, nothing to convert</p>\r\n";
    return {
        {"changes at once", repeated(lao, 150000)},
        {"changes late", repeated(plain, 100000) + repeated(lao, 60000)},
        {"ends with a mark", repeated(plain, 100000) + X("3713 3762 ZW")},
    };
}

std::string wholeOutput(const RewriteSettings& settings, const std::string& page) {
    Converter converter;
    std::string out;
    EXPECT_TRUE(converter.convert(page, conversionOptionsOf(settings), out).ok());
    return out;
}

// Rewrites the page alone or staged and committed as a group of one.
IoFailure rewrite(FileService& files, const RewriteSettings& settings, const std::string& path,
                  bool staged) {
    if (!staged) return rewriteFile(files, settings, path);
    StagedReplacement s;
    if (IoFailure f = stageRewrite(files, settings, path, s)) return f;
    return commitGroup(files, {&s}).front();
}

std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.entries())
        if (temporaryFileOwner(name) != 0) found.push_back(name);
    return found;
}

TEST(StreamedRewrite, TheFileEndsAsTheWholeOutputAndAnUnchangedPageMakesNoTemporaryFile) {
    for (const Mode& mode : modes()) {
        for (const auto& [pageName, page] : pages()) {
            const std::string out = wholeOutput(mode.settings, page);
            // Old marks are the markup-safe conversion's to keep where they stand.
            if (out == page) continue;
            // The page once converted is what a second run finds.
            ASSERT_EQ(wholeOutput(mode.settings, out), out) << mode.name << ", " << pageName;
            for (bool backup : {false, true}) {
                for (bool staged : {false, true}) {
                    RewriteSettings settings = mode.settings;
                    if (backup) settings.backupSuffix = ".bak";
                    const std::string what = std::string(mode.name) + ", " + pageName +
                                             (backup ? ", backup" : "") +
                                             (staged ? ", staged" : "");
                    TempDir dir;
                    const std::string path = dir.file("page.html");
                    writeFile(path, page);
                    auto real = makeSystemFileService();
                    FaultyFileService files(*real);
                    int writes = 0, temps = 0;
                    files.beforeOperation = [&](int, const char* op) {
                        writes += std::string(op) == "write";
                        temps += std::string(op) == "createTempAt";
                    };
                    ASSERT_FALSE(rewrite(files, settings, path, staged)) << what;
                    EXPECT_EQ(readFile(path), out) << what;
                    if (backup) {
                        EXPECT_EQ(readFile(path + ".bak"), page) << what;
                    }
                    // Changed from its first piece on, the page's new content is written in
                    // several pieces: it was never handed over whole. (An unchanged start is
                    // written in one go, from the page itself.)
                    if (pageName == pages().front().first) {
                        EXPECT_GT(writes, 1) << what;
                    }
                    EXPECT_TRUE(temporaries(dir).empty()) << what;

                    // A second run: nothing to change.
                    temps = writes = 0;
                    ASSERT_FALSE(rewrite(files, settings, path, staged)) << what;
                    EXPECT_EQ(readFile(path), out) << what;
                    if (backup) {
                        EXPECT_EQ(readFile(path + ".bak"), page) << what;
                    }
                    const bool kept = backup || settings.keepUnchanged;
                    EXPECT_EQ(temps, kept ? 0 : 1) << what << ", second run";
                    EXPECT_EQ(writes > 0, !kept) << what << ", second run";
                }
            }
        }
    }
}

struct Trial {
    const Mode& mode;
    const std::string& page;
    bool backup, staged, persistent;
    int failAt;
};

// One trial; false when the fault never fired. midStream: the fault failed a write after
// another write of the same content had succeeded.
bool runTrial(const Trial& t, bool& midStream) {
    RewriteSettings settings = t.mode.settings;
    if (t.backup) settings.backupSuffix = ".bak";
    TempDir dir;
    const std::string path = dir.file("page.html");
    writeFile(path, t.page);
    if (t.backup) writeFile(path + ".bak", "old backup");
    auto real = makeSystemFileService();
    FaultyFileService files(*real);
    files.failAt(t.failAt, t.persistent);
    int writesBefore = 0;
    files.beforeOperation = [&](int n, const char* op) {
        if (n < t.failAt) writesBefore += std::string(op) == "write";
        if (n == t.failAt && std::string(op) == "write" && writesBefore > 0) midStream = true;
    };
    const IoFailure f = rewrite(files, settings, path, t.staged);
    std::string what = std::string(t.mode.name) + (t.backup ? ", backup" : "") +
                       (t.staged ? ", staged" : "") + ", operation " + std::to_string(t.failAt) +
                       (t.persistent ? " on" : " once") + ", failed:";
    bool removeFailed = false, renameFailed = false;
    for (const std::string& op : files.failedOperations()) {
        what += " " + op;
        removeFailed |= op == "removeAt";
        renameFailed |= op == "renameAt";
    }
    if (!f) {
        EXPECT_EQ(readFile(path), wholeOutput(settings, t.page)) << what;
        if (t.backup) {
            EXPECT_EQ(readFile(path + ".bak"), t.page) << what;
        }
    } else {
        EXPECT_EQ(readFile(path), t.page) << what;
        // The earlier backup is back, or, where putting it back failed too, the backup holds
        // the page as it still is, or the earlier backup is whole under the name it was
        // renamed aside to (where the system replaces no open file).
        if (t.backup && test::fileExists(path + ".bak")) {
            const std::string backup = readFile(path + ".bak");
            EXPECT_TRUE(backup == "old backup" ||
                        ((removeFailed || renameFailed) && backup == t.page))
                << what;
        } else if (t.backup) {
            bool kept = false;
            for (const std::string& name : temporaries(dir))
                kept |= readFile(dir.file(name)) == "old backup";
            EXPECT_TRUE(renameFailed && kept) << what;
        }
    }
    if (!removeFailed && !renameFailed) {
        EXPECT_TRUE(temporaries(dir).empty()) << what;
    }
    return files.faultsFired() > 0;
}

TEST(StreamedRewrite, AFailureAtAnyStepLeavesThePageAsItWas) {
    const std::string page = pages()[1].second;  // its change starts after many pieces
    for (const Mode& mode : modes()) {
        for (bool backup : {false, true}) {
            for (bool staged : {false, true}) {
                for (bool persistent : {false, true}) {
                    bool midStream = false;
                    int n = 1;
                    while (runTrial({mode, page, backup, staged, persistent, n}, midStream)) ++n;
                    EXPECT_TRUE(midStream) << mode.name << ": no write failed in mid-stream";
                    EXPECT_GT(n, 10) << mode.name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvora
