// Files dropped onto the window: a pick of the pages of one folder, exactly as the dialog's pick
// of the same files, or a refusal in Label1 that leaves the selection as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_service.h"
#include "selection/file_drop.h"
#include "selection/open_command.h"
#include "tests/support/native_path.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace talvora {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using test::nativePath;

void makeFolder(const std::string& path) {
#ifdef _WIN32
    ASSERT_EQ(::_mkdir(path.c_str()), 0) << path;
#else
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
#endif
}

// Paths with @ for the test folder and / for the separator.
std::string at(const std::string& dir, const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '@')
            out += dir;
        else
            out += c;
    }
    return nativePath(out);
}

Strings at(const std::string& dir, const Strings& paths) {
    Strings out;
    for (const std::string& p : paths) out.push_back(at(dir, p));
    return out;
}

class FileDrop : public testing::Test {
protected:
    void SetUp() override {
        // Pages of either extension and case, a file of another kind, a hidden page, a folder
        // with one page and a folder without any.
        for (const char* name : {"a.html", "b.htm", "C.HTML", "notes.txt", ".hidden.html"})
            test::writeFile(dir.file(name), "x");
        makeFolder(dir.file("sub"));
        test::writeFile(dir.file("sub/e.html"), "x");
        makeFolder(dir.file("empty"));
        test::writeFile(dir.file("empty/readme.txt"), "x");
    }

    test::TempDir dir;
    std::unique_ptr<FileService> files = makeSystemFileService();
};

TEST_F(FileDrop, PicksAsTheDialog) {
    const struct {
        const char* name;
        Strings dropped;
        std::string dialogText;  // the dialog's selection text for the same pick
    } rows[] = {
        {"two pages, in the order dropped", {"@/b.htm", "@/a.html"}, "@\0b.htm\0a.html"s},
        {"one page", {"@/a.html"}, "@/a.html"},
        {"upper-case extension", {"@/C.HTML"}, "@/C.HTML"},
        {"a page dropped twice", {"@/a.html", "@/a.html"}, "@/a.html"},
        // A folder: its pages in byte order, without the hidden one, the other file or the
        // subfolders.
        {"one folder", {"@"}, "@\0C.HTML\0a.html\0b.htm"s},
        {"a folder with one page", {"@/sub"}, "@/sub/e.html"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingToolkit dropped, picked;
        Strings droppedFiles = {"/old", "x.html"}, pickedFiles = droppedFiles;
        EXPECT_TRUE(dropCommand(at(dir.path(), row.dropped), *files, droppedFiles, dropped));
        ASSERT_TRUE(applySelection(at(dir.path(), row.dialogText), pickedFiles, picked));
        EXPECT_EQ(droppedFiles, pickedFiles);
        EXPECT_EQ(dropped.list1, picked.list1);
        EXPECT_EQ(dropped.caption, picked.caption);
        EXPECT_EQ(dropped.calls, picked.calls);
    }
}

// A drop that is not a pick of pages of one folder is refused whole: Label1 says why, the
// selection and List1 stay.
TEST_F(FileDrop, RefusalsKeepTheSelection) {
    const struct {
        const char* name;
        Strings dropped;
        std::string caption;
    } rows[] = {
        {"files of two folders", {"@/a.html", "@/sub/e.html"}, "Not dropped: files from 2 folders"},
        {"a file of another kind among pages",
         {"@/a.html", "@/notes.txt"},
         "Not dropped: notes.txt is not an .html or .htm file"},
        {"two folders", {"@/sub", "@/empty"}, "Not dropped: 2 folders"},
        {"a folder and a file", {"@/sub", "@/a.html"}, "Not dropped: a folder together with files"},
        {"a folder without pages", {"@/empty"}, "Not dropped: no .html or .htm files in @/empty"},
        {"a page that is gone",
         {"@/a.html", "@/gone.html"},
         "Not dropped: @/gone.html is not a file or folder"},
        {"nothing", {}, "Not dropped: nothing to select"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingToolkit toolkit;
        toolkit.list1 = {"x.html"};
        Strings sFiles = {"/old", "x.html"};
        EXPECT_FALSE(dropCommand(at(dir.path(), row.dropped), *files, sFiles, toolkit));
        EXPECT_EQ(toolkit.caption, at(dir.path(), row.caption));
        EXPECT_EQ(sFiles, (Strings{"/old", "x.html"}));
        EXPECT_EQ(toolkit.list1, Strings{"x.html"});
        EXPECT_EQ(toolkit.calls.size(), 1u);  // the caption only
    }
}

// More pages than one selection text holds: refused, not cut short.
TEST_F(FileDrop, TooManyFilesIsRefused) {
    Strings dropped;
    for (int k = 0; k < 1200; ++k) {
        const std::string name = "page-with-a-long-name-" + std::to_string(k) + ".html";
        test::writeFile(dir.file(name), "x");
        dropped.push_back(dir.file(name));
    }
    test::RecordingToolkit toolkit;
    Strings sFiles;
    EXPECT_FALSE(dropCommand(dropped, *files, sFiles, toolkit));
    EXPECT_EQ(toolkit.caption, "Not dropped: too many files for one selection");
    EXPECT_TRUE(sFiles.empty());
}

}  // namespace
}  // namespace talvora
