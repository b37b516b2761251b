// The Open command's selection text turned into sFiles, List1 and Label1, and the selection
// text built from a dialog's list of paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/open_command.h"
#include "selection/selection_text.h"
#include "tests/support/native_path.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/scripted_dialog.h"

namespace talvora {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using test::nativePath;
using test::nativePaths;
using test::RecordingToolkit;

struct PickCase {
    const char* name;
    std::string text;
    Strings sFiles;
    Strings list1;
    std::string caption;
};

const PickCase kPicks[] = {
    // One file: the folder keeps its final separator.
    {"one file", "/docs/a.html", {"/docs/", "a.html"}, {"a.html"}, "1 file selected from /docs/"},
    {"one file in the root", "/a.html", {"/", "a.html"}, {"a.html"}, "1 file selected from /"},
    {"no separator", "a.html", {"", "a.html"}, {"a.html"}, "1 file selected from "},
    // Several files: the folder as the dialog gives it.
    {"two files",
     "/docs\0a.html\0b.htm"s,
     {"/docs", "a.html", "b.htm"},
     {"a.html", "b.htm"},
     "2 files selected from /docs"},
    {"several in the root",
     "/\0a.html\0b.html"s,
     {"/", "a.html", "b.html"},
     {"a.html", "b.html"},
     "2 files selected from /"},
    // One NUL takes the several-files path although it names a single file.
    {"one NUL, one name",
     "/docs\0a.html"s,
     {"/docs", "a.html"},
     {"a.html"},
     "1 files selected from /docs"},
    // Empty names are kept, listed and counted.
    {"two NULs in a row",
     "/docs\0a.html\0\0b.htm"s,
     {"/docs", "a.html", "", "b.htm"},
     {"a.html", "", "b.htm"},
     "3 files selected from /docs"},
    {"trailing NUL",
     "/docs\0a.html\0"s,
     {"/docs", "a.html", ""},
     {"a.html", ""},
     "2 files selected from /docs"},
    // Names are not checked.
    {"other extension, UTF-8",
     "/d\xC3\xA9p\xC3\xB4t/\xE0\xBA\x81.txt",
     {"/d\xC3\xA9p\xC3\xB4t/", "\xE0\xBA\x81.txt"},
     {"\xE0\xBA\x81.txt"},
     "1 file selected from /d\xC3\xA9p\xC3\xB4t/"},
};

TEST(OpenCommand, Picks) {
    for (const PickCase& c : kPicks) {
        SCOPED_TRACE(c.name);
        RecordingToolkit toolkit;
        toolkit.list1 = {"old"};
        Strings sFiles = {"/old", "x.html", "y.html"};
        EXPECT_TRUE(applySelection(nativePath(c.text), sFiles, toolkit));
        EXPECT_EQ(sFiles, nativePaths(c.sFiles));
        EXPECT_EQ(toolkit.list1, nativePaths(c.list1));
        EXPECT_EQ(toolkit.caption, nativePath(c.caption));
        // Only List1 and Label1 are touched.
        for (const std::string& call : toolkit.calls)
            EXPECT_TRUE(call.rfind("clear List1", 0) == 0 || call.rfind("append List1", 0) == 0 ||
                        call.rfind("caption ", 0) == 0)
                << call;
    }
}

// Cancel or a failed pick (the empty text) changes nothing, at the first use or after a pick.
TEST(OpenCommand, EmptyTextChangesNothing) {
    const struct {
        const char* name;
        Strings sFiles;
        Strings list1;
        std::string caption;
    } rows[] = {
        {"first use", {}, {}, "No files selected"},
        {"after a pick",
         {"/docs", "a.html", "b.htm"},
         {"a.html", "b.htm"},
         "2 files selected from /docs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingToolkit toolkit;
        toolkit.list1 = row.list1;
        toolkit.caption = row.caption;
        Strings sFiles = row.sFiles;
        EXPECT_FALSE(applySelection("", sFiles, toolkit));
        EXPECT_EQ(sFiles, row.sFiles);
        EXPECT_EQ(toolkit.list1, row.list1);
        EXPECT_EQ(toolkit.caption, row.caption);
        EXPECT_TRUE(toolkit.calls.empty());
    }
}

TEST(OpenCommand, FiveFilesThenOne) {
    RecordingToolkit toolkit;
    test::ScriptedDialog dialog;
    dialog.results = {nativePath("/docs\0a.html\0b.html\0c.html\0d.html\0e.html"s),
                      nativePath("/other/z.htm")};
    Strings sFiles;
    openCommand(dialog, sFiles, toolkit);
    EXPECT_EQ(toolkit.list1.size(), 5u);
    EXPECT_EQ(toolkit.caption, nativePath("5 files selected from /docs"));
    openCommand(dialog, sFiles, toolkit);
    EXPECT_EQ(sFiles, nativePaths({"/other/", "z.htm"}));
    EXPECT_EQ(toolkit.list1, (Strings{"z.htm"}));
    EXPECT_EQ(toolkit.caption, nativePath("1 file selected from /other/"));
    // The dialog's title, and Cancel afterwards keeps the last pick.
    openCommand(dialog, sFiles, toolkit);
    EXPECT_EQ(sFiles, nativePaths({"/other/", "z.htm"}));
    EXPECT_EQ(dialog.titles, (Strings(3, "Open files...")));
}

// The list is cleared before the names are added, and the caption is set in between, so a
// caption never describes names that are not listed yet.
TEST(OpenCommand, OrderOfUpdates) {
    RecordingToolkit toolkit;
    Strings sFiles;
    applySelection(nativePath("/d\0a\0b"s), sFiles, toolkit);
    EXPECT_EQ(toolkit.calls, nativePaths({"clear List1", "caption 2 files selected from /d",
                                          "append List1 a", "append List1 b"}));
    toolkit.calls.clear();
    applySelection(nativePath("/d/a"), sFiles, toolkit);
    EXPECT_EQ(toolkit.calls,
              nativePaths({"clear List1", "append List1 a", "caption 1 file selected from /d/"}));
}

TEST(SelectionText, FromPaths) {
    const struct {
        const char* name;
        Strings paths;
        std::string text;
    } rows[] = {
        {"none", {}, ""},
        {"one file", {"/docs/a.html"}, "/docs/a.html"},
        {"two files", {"/docs/a.html", "/docs/b.htm"}, "/docs\0a.html\0b.htm"s},
        {"root", {"/a.html", "/b.html"}, "/\0a.html\0b.html"s},
#ifdef _WIN32
        {"drive root", {"C:\\a.html", "C:\\b.html"}, "C:\\\0a.html\0b.html"s},
#else
        {"a backslash is part of a name",
         {"/docs/a\\b.html", "/docs/c.html"},
         "/docs\0a\\b.html\0c.html"s},
#endif
        {"two folders", {"/docs/a.html", "/other/b.html"}, ""},
        {"a folder's prefix is not the folder", {"/docs/a.html", "/docs/sub/b.html"}, ""},
        {"no name", {"/docs/a.html", "/docs/"}, ""},
        {"no folder", {"a.html", "b.html"}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(selectionTextOf(row.paths), row.text);
    }
}

// The limit counts characters, not bytes: a Lao name takes three bytes per letter.
TEST(SelectionText, LongestSelection) {
    const std::string folder = "/d";
    const auto textOfLength = [&](std::size_t chars, const std::string& letter) {
        // folder, NUL, name: the name makes up the rest
        return Strings{folder + "/x.html", folder + "/" + [&] {
                           std::string name;
                           for (std::size_t k = 0; k < chars - folder.size() - 1 - 6 - 1; ++k)
                               name += letter;
                           return name;
                       }()};
    };
    for (const std::string& letter : {"a"s, "\xE0\xBA\x81"s}) {
        SCOPED_TRACE(letter);
        const std::string atLimit = selectionTextOf(textOfLength(kMaxSelectionChars, letter));
        ASSERT_FALSE(atLimit.empty());
        EXPECT_EQ(atLimit.substr(0, 10), "/d\0x.html\0"s);
        EXPECT_TRUE(selectionTextOf(textOfLength(kMaxSelectionChars + 1, letter)).empty());
    }
    // A single path is held to the same limit.
    EXPECT_TRUE(selectionTextOf({"/" + std::string(kMaxSelectionChars, 'a')}).empty());
    EXPECT_FALSE(selectionTextOf({"/" + std::string(kMaxSelectionChars - 1, 'a')}).empty());
}

}  // namespace
}  // namespace talvora
