// The patterns of .gitignore, .ignore and .talvoraignore files, one file at a time.
#include <gtest/gtest.h>

#include "files/ignore_rules.h"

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

}  // namespace
}  // namespace talvora
