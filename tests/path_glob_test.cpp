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

}  // namespace
}  // namespace talvora
