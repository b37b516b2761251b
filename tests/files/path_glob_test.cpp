// The patterns of --exclude against paths under a walked folder.
#include <gtest/gtest.h>

#include "files/path_glob.h"

namespace talvora {
namespace {

TEST(PathGlob, PatternsAgainstPaths) {
    const struct {
        const char* pattern;
        const char* path;
        bool excluded;
    } rows[] = {
        // A pattern without / is any one name of the path, at any depth.
        {"node_modules", "node_modules", true},
        {"node_modules", "a/node_modules/pkg/readme.html", true},
        {"node_modules", "node_modules_old/a.html", false},
        {"*.draft.html", "sub/page.draft.html", true},
        {"*.draft.html", "sub/page.html", false},
        {"?.html", "x/a.html", true},
        {"?.html", "ab.html", false},
        {"[ab]*.html", "b1.html", true},
        {"[!ab]*.html", "b1.html", false},
        {"[a-c].htm", "c.htm", true},
        {"[a-c].htm", "d.htm", false},
        {"\\*.html", "*.html", true},
        {"\\*.html", "a.html", false},
        {"[x", "[x", true},  // an unclosed bracket is an ordinary character
        // A pattern with / is the whole path; * never crosses a /, ** does.
        {"drafts/*.html", "drafts/a.html", true},
        {"drafts/*.html", "drafts/old/a.html", false},
        {"drafts/**", "drafts/old/a.html", true},
        {"/drafts/*", "drafts/a.html", true},
        {"docs/**/index.html", "docs/index.html", true},
        {"docs/**/index.html", "docs/a/b/index.html", true},
        {"docs/**/index.html", "docs/a/b/index.htm", false},
        {"a/b", "x/a/b", false},
        {"", "a.html", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pathExcludedBy(row.pattern, row.path), row.excluded)
            << row.pattern << " " << row.path;
}

// A pattern that ends in / stands for folders only, as rsync and .gitignore read it: every name
// before a slash of a path is a folder's.
TEST(PathGlob, TrailingSlashMeansFoldersOnly) {
    const struct {
        const char* pattern;
        const char* path;
        bool folder;
        bool excluded;
    } rows[] = {
        {"sub/", "sub", true, true},
        {"sub/", "sub", false, false},
        {"sub/", "a/sub", true, true},
        {"sub/", "a/sub", false, false},
        {"sub/", "sub/b.html", false, true},
        {"sub/", "a/sub/b.html", false, true},
        {"*.html/", "page.html", true, true},
        {"*.html/", "page.html", false, false},
        {"*.html/", "page.html/in.html", false, true},
        {"docs/old/", "docs/old", true, true},
        {"docs/old/", "docs/old", false, false},
        {"docs/old/", "x/docs/old", true, false},
        {"docs/**/", "docs/a/b", true, true},
        {"/", "a", true, false},
        {"sub", "sub", false, true},  // without the slash: files and folders alike
        {"sub", "sub", true, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pathExcludedBy(row.pattern, row.path, row.folder), row.excluded)
            << row.pattern << " " << row.path << (row.folder ? " (folder)" : "");
}

// Patterns whose stars a backtracking match would try against each other on and on: the
// answers come from one pass over the text, so these finish at once.
TEST(PathGlob, ManyStarsOnLongNames) {
    const std::string as(100, 'a');
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "a/";
    const struct {
        std::string pattern, text;
        bool matches;
    } rows[] = {
        {"*a*a*a*a*a*a*a*a*b", as, false},
        {"*a*a*a*a*a*a*a*a*b", as + "b", true},
        {"*a*a*a*a*a*a*a*a*b", as + ".html", false},
        {"**a**a**a**a**a**a**a**a**b", deep + as, false},
        {"**a**a**a**a**a**a**a**a**b", deep + "b", true},
        {"**/a*a*a*a*a*a*a*a*b", deep + as, false},
        {"**/a*a*a*a*a*a*a*a*b", deep + as + "b", true},
        {"*a*a*a*a*a*a*a*a*b", deep + "b", false},  // * stops at each /
        // ** takes the names that the * after it cannot.
        {"**/x*.html", "a/xb/xc.html", true},
        {"**x*.html", "a/xb/xc.html", true},
        {"**x*.html", "a/xb/c.html", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"[!a]*[!a]", as, false},
        {"?" + std::string(99, '*') + "?", as, true},
        {"*\\", "a\\", true},
        {"\\", "\\", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(globMatches(row.pattern, row.text), row.matches)
            << row.pattern << " " << row.text;
}

}  // namespace
}  // namespace talvora
