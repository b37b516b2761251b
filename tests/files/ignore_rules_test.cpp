// The patterns of .gitignore, .ignore and .talvoraignore files, one file at a time.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/folder_walk.h"
#include "files/ignore_rules.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

TEST(IgnoreRules, OneFilesPatternsAgainstPaths) {
    using M = IgnoreMatch;
    const struct {
        const char* file;
        const char* path;  // under the ignore file's folder
        bool folder;
        IgnoreMatch match;
    } rows[] = {
        // A trailing / matches folders only.
        {"node_modules/\n", "node_modules", true, M::Ignored},
        {"node_modules/\n", "node_modules", false, M::None},
        {"node_modules/\n", "a/node_modules", true, M::Ignored},
        // The last pattern that matches decides.
        {"*.html\n!keep.html\n", "keep.html", false, M::Kept},
        {"*.html\n!keep.html\n", "a/b.html", false, M::Ignored},
        {"!keep.html\n*.html\n", "keep.html", false, M::Ignored},
        // A / at the start or in the middle anchors the pattern at the file's folder.
        {"/build\n", "build", true, M::Ignored},
        {"/build\n", "sub/build", true, M::None},
        {"doc/frotz\n", "doc/frotz", true, M::Ignored},
        {"doc/frotz\n", "a/doc/frotz", true, M::None},
        {"frotz\n", "a/doc/frotz", false, M::Ignored},
        {"docs/*.html\n", "docs/a.html", false, M::Ignored},
        {"docs/*.html\n", "docs/x/a.html", false, M::None},
        // ** across names, standing for none too.
        {"a/**/b.html\n", "a/b.html", false, M::Ignored},
        {"a/**/b.html\n", "a/x/y/b.html", false, M::Ignored},
        {"**/lib\n", "lib", true, M::Ignored},
        {"**/lib\n", "x/y/lib", true, M::Ignored},
        {"lib/**\n", "lib/a.html", false, M::Ignored},
        {"lib/**\n", "lib", true, M::None},
        // Comments, escapes, blanks and line ends.
        {"# a.html\n", "# a.html", false, M::None},
        {"\\#hash.html\n", "#hash.html", false, M::Ignored},
        {"\\!bang.html\n", "!bang.html", false, M::Ignored},
        {"trail.html   \n", "trail.html", false, M::Ignored},
        {"space\\ \n", "space ", false, M::Ignored},
        {"space\\ \n", "space", false, M::None},
        {"crlf.html\r\nnext.html\r\n", "crlf.html", false, M::Ignored},
        {"\n\n   \n", "a.html", false, M::None},
        {"!\n/\n", "a.html", false, M::None},
        {"last.html", "last.html", false, M::Ignored},  // no line end at the end
    };
    for (const auto& row : rows) {
        EXPECT_EQ(matchIgnorePatterns(parseIgnoreFile(row.file), row.path, row.folder), row.match)
            << "file " << testing::PrintToString(std::string(row.file)) << ", path " << row.path;
    }
}

// An ignore file that is there but cannot be read leaves what it names unknown: nothing of its
// folder is taken and the walk names the failure; the folders beside it are walked.
TEST(IgnoreRules, AnUnreadableIgnoreFileLeavesItsFolderOut) {
    test::TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("site/sub")));
    test::writeFile(dir.file("site/a.html"), "a");
    test::writeFile(dir.file("site/sub/.gitignore"), "secret.html\n");
    test::writeFile(dir.file("site/sub/secret.html"), "s");
    test::writeFile(dir.file("site/sub/b.html"), "b");
    test::writeFile(dir.file("site/z.html"), "z");
    auto system = makeSystemFileService();
    const auto walk = [&](FileService& files) {
        std::vector<std::string> out;
        for (const NamedFile& item :
             itemsFromArguments(files, {dir.file("site")}, true, ".bak", {}, nullptr, {}, true))
            out.push_back(item.path.substr(dir.path().size() + 1) +
                          (item.failure ? " fails: " + item.failure.text() : ""));
        return out;
    };
    // Each read of the walk: the one that fails is the read of sub/.gitignore.
    std::vector<int> reads;
    {
        test::FaultyFileService counting(*system);
        counting.beforeOperation = [&](int n, const char* op) {
            if (std::string(op) == "read") reads.push_back(n);
        };
        EXPECT_EQ(walk(counting),
                  (std::vector<std::string>{"site/a.html", "site/sub/b.html", "site/z.html"}));
    }
    ASSERT_EQ(reads.size(), 2u);  // the read of its text and the read of its end
    test::FaultyFileService failing(*system);
    failing.failAt(reads[0], false, EACCES);
    EXPECT_EQ(walk(failing),
              (std::vector<std::string>{
                  "site/a.html",
                  "site/sub/.gitignore fails: cannot read the ignore file, so its folder is left "
                  "out: " +
                      errorText(EACCES),
                  "site/z.html"}));
}

}  // namespace
}  // namespace talvora
