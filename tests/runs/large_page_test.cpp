// A page larger than the run's limit for one page is refused before it is read, in every mode
// of the rewrite and with a backup too, and left as it was; a page at the limit is converted.
#include <gtest/gtest.h>

#include "runs/document_rewrite.h"
#include "tests/support/notation.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using test::X;

TEST(LargePage, RefusedAboveTheLimitBeforeItIsRead) {
    const std::string page = X("3713 3762 3737 LF 3745 3780 3737");
    const std::uint64_t size = page.size();
    const struct {
        std::uint64_t limit;
        bool strip, backup;
        bool refused;
    } rows[] = {
        {size - 1, false, false, true}, {size - 1, true, false, true},
        {size - 1, false, true, true},  {1, false, false, true},
        {size, false, false, false},    {size, false, true, false},
        {0, false, false, false},
    };
    for (const auto& row : rows) {
        TempDir dir;
        writeFile(dir.file("page.html"), page);
        auto files = makeSystemFileService();
        RewriteSettings settings;
        settings.largestPage = row.limit;
        settings.document.strip = row.strip;
        if (row.backup) settings.backupSuffix = ".bak";
        const IoFailure f = rewriteFile(*files, settings, dir.file("page.html"));
        const std::string what = "limit " + std::to_string(row.limit) +
                                 (row.strip ? ", --strip" : "") + (row.backup ? ", backup" : "");
        if (row.refused) {
            EXPECT_EQ(f.text(), "too large for the memory available: pages of up to " +
                                    std::to_string(row.limit >> 20) + " MB are converted")
                << what;
            EXPECT_EQ(readFile(dir.file("page.html")), page) << what;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"page.html"}) << what;
        } else {
            EXPECT_FALSE(f) << what << ": " << f.text();
            EXPECT_NE(readFile(dir.file("page.html")), page) << what;
        }
    }
}

}  // namespace
}  // namespace talvora
