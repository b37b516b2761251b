// Replacing one document safely: content, permissions, links, and the cases where the
// document must stay exactly as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <memory>

#include "files/safe_replace.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::FaultyFileService;
using test::modeOf;
using test::readFile;
using test::TempDir;
using test::writeFile;

class SafeReplaceTest : public testing::Test {
protected:
    // Loads and replaces the file at path; returns the failure text, empty on success.
    std::string convert(const std::string& path, const std::string& content, FileService& fs) {
        LoadedFile file;
        if (IoFailure f = loadFile(fs, path, file)) return f.text();
        if (IoFailure f = replaceFile(fs, file, content)) return f.text();
        return "";
    }
    std::string convert(const std::string& path, const std::string& content) {
        return convert(path, content, *files);
    }
    TempDir dir;
    std::unique_ptr<FileService> files = makeSystemFileService();
};

TEST_F(SafeReplaceTest, ReplacesContentAndLeavesNoTemporaryFile) {
    writeFile(dir.file("a.html"), "old");
    EXPECT_EQ(convert(dir.file("a.html"), "new\r\n"), "");
    EXPECT_EQ(readFile(dir.file("a.html")), "new\r\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.html"});
}

TEST_F(SafeReplaceTest, LoadsEveryByte) {
    std::string bytes;
    for (int k = 0; k < 200000; ++k) bytes += static_cast<char>(k * 7 % 256);
    writeFile(dir.file("big.html"), bytes);
    LoadedFile file;
    ASSERT_FALSE(loadFile(*files, dir.file("big.html"), file));
    EXPECT_EQ(file.bytes, bytes);
}

// Permission bits, owners and symbolic links are POSIX matters; Windows has its own tests.
#ifndef _WIN32
TEST_F(SafeReplaceTest, PermissionBitsKeptAndMadeWritableByOwner) {
    const struct {
        unsigned before, after;
    } rows[] = {{0644, 0644}, {0600, 0600}, {0640, 0640}, {0444, 0644}, {0400, 0600}, {0755, 0755}};
    for (const auto& row : rows) {
        const std::string path = dir.file("m.html");
        writeFile(path, "x");
        ASSERT_EQ(::chmod(path.c_str(), row.before), 0);
        EXPECT_EQ(convert(path, "y"), "") << std::oct << row.before;
        EXPECT_EQ(modeOf(path), row.after) << std::oct << row.before;
        std::remove(path.c_str());
    }
}

TEST_F(SafeReplaceTest, OwnerAndGroupKeptWhenPrivileged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    writeFile(dir.file("a.html"), "x");
    ASSERT_EQ(::chown(dir.file("a.html").c_str(), 65534, 65534), 0);
    EXPECT_EQ(convert(dir.file("a.html"), "y"), "");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("a.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(SafeReplaceTest, SymbolicLinkStaysALink) {
    ::mkdir(dir.file("real").c_str(), 0755);
    ::mkdir(dir.file("links").c_str(), 0755);
    writeFile(dir.file("real/a.html"), "old");
    ASSERT_EQ(::symlink("../real/a.html", dir.file("links/a.html").c_str()), 0);
    EXPECT_EQ(convert(dir.file("links/a.html"), "new"), "");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("links/a.html").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(dir.file("real/a.html")), "new");
    // The temporary file was made beside the real file, and is gone.
    auto names = [](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        return out;
    };
    EXPECT_EQ(names(dir.file("real")), std::vector<std::string>{"a.html"});
    EXPECT_EQ(names(dir.file("links")), std::vector<std::string>{"a.html"});
}

#endif

TEST_F(SafeReplaceTest, DoubledSeparatorReachesTheFile) {
    writeFile(dir.file("a.html"), "old");
    EXPECT_EQ(convert(dir.path() + "//a.html", "new"), "");
    EXPECT_EQ(readFile(dir.file("a.html")), "new");
}

TEST_F(SafeReplaceTest, WhatCannotBeConvertedStaysUntouched) {
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_NE(convert(dir.file("missing.html"), "new"), "");
    EXPECT_NE(convert(dir.file("folder"), "new"), "");
    EXPECT_NE(convert(dir.path() + "/", "new"), "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder"});
}

// Another program edits the document, or only its mode, while it is being converted (just
// before the temporary file is flushed): its change wins, even a same-size edit whose
// modification time is put back.
TEST_F(SafeReplaceTest, ChangedMeanwhileIsLeftAlone) {
    const std::string path = dir.file("a.html");
    const struct {
        const char* name;
        std::string after;  // the content the other program leaves
        bool restoreTime;
        bool chmodOnly;
    } rows[] = {
        {"an edit of another size", "edited elsewhere", false, false},
        {"a same-size edit with the time put back", "OLD", true, false},
#ifndef _WIN32
        {"a chmod", "old", false, true},
#endif
    };
    for (const auto& row : rows) {
        writeFile(path, "old");
#ifndef _WIN32
        ::chmod(path.c_str(), 0644);
        struct stat before {};
        ::stat(path.c_str(), &before);
#endif
        FaultyFileService fs(*files);
        fs.beforeOperation = [&](int, const char* op) {
            if (std::string(op) != "sync") return;
#ifndef _WIN32
            if (row.chmodOnly) {
                ::chmod(path.c_str(), 0600);
                return;
            }
#endif
            writeFile(path, row.after);
#ifndef _WIN32
            if (row.restoreTime) {
                const struct timespec times[2] = {before.st_atim, before.st_mtim};
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
#endif
        };
        const std::string failure = convert(path, "new", fs);
        EXPECT_NE(failure.find("changed by another program"), std::string::npos)
            << row.name << ": " << failure;
        EXPECT_EQ(readFile(path), row.after) << row.name;
#ifndef _WIN32
        EXPECT_EQ(modeOf(path), row.chmodOnly ? 0600u : 0644u) << row.name;
#endif
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.html"}) << row.name;
    }
}

#ifndef _WIN32
TEST_F(SafeReplaceTest, TemporaryFilesAreUniqueHiddenAndLocked) {
    FileService::Handle folder = 0;
    ASSERT_EQ(files->openFolder(dir.path(), folder), 0);
    std::string a, b;
    FileService::Handle ha = 0, hb = 0;
    ASSERT_EQ(files->createTempAt(folder, "a.html", a, ha), 0);
    ASSERT_EQ(files->createTempAt(folder, "a.html", b, hb), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".a.html.talvora-" + std::to_string(::getpid()) + "-", 0), 0u) << a;
    EXPECT_EQ(modeOf(dir.file(a)), 0600u);
    // Held locked while open: another open of it cannot take the lock.
    FileService::Handle other = 0;
    ASSERT_EQ(files->openReadAt(folder, a, other), 0);
    bool locked = true;
    EXPECT_EQ(files->tryLock(other, locked), 0);
    EXPECT_FALSE(locked);
    files->close(ha);
    EXPECT_EQ(files->tryLock(other, locked), 0);
    EXPECT_TRUE(locked);
    files->close(other);
    files->close(hb);
    // A very long document name still gives a temporary name the file system accepts.
    std::string c;
    FileService::Handle hc = 0;
    EXPECT_EQ(files->createTempAt(folder, std::string(250, 'n') + ".html", c, hc), 0);
    files->close(hc);
    files->closeFolder(folder);
}
#endif

// The rename that takes only a free name: a taken one fails it with EEXIST, and both files
// stay as they were.
TEST_F(SafeReplaceTest, RenameNoReplaceTakesOnlyAFreeName) {
    const struct {
        const char* name;
        bool taken;
    } rows[] = {{"free", false}, {"taken", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir here;
        writeFile(here.file("from.html"), "from");
        if (row.taken) writeFile(here.file("to.html"), "to");
        FileService::Handle folder = 0;
        ASSERT_EQ(files->openFolder(here.path(), folder), 0);
        EXPECT_EQ(files->renameNoReplaceAt(folder, "from.html", "to.html"), row.taken ? EEXIST : 0);
        EXPECT_EQ(files->closeFolder(folder), 0);
        EXPECT_EQ(readFile(here.file("to.html")), row.taken ? "to" : "from");
        EXPECT_EQ(here.entries(), row.taken ? (std::vector<std::string>{"from.html", "to.html"})
                                            : std::vector<std::string>{"to.html"});
        if (row.taken) {
            EXPECT_EQ(readFile(here.file("from.html")), "from");
        }
    }
}

TEST(PathParts, FolderAndName) {
    EXPECT_EQ(folderOf("/a/b/c.html"), "/a/b");
    EXPECT_EQ(nameOf("/a/b/c.html"), "c.html");
    EXPECT_EQ(folderOf("/c.html"), "/");
    EXPECT_EQ(folderOf("c.html"), ".");
    EXPECT_EQ(nameOf("c.html"), "c.html");
#ifndef _WIN32
    EXPECT_TRUE(pathInside("/a/b/c.html", "/a/b"));
    EXPECT_TRUE(pathInside("/a/b/c.html", "/a/b/"));
    EXPECT_TRUE(pathInside("/c.html", "/"));
    EXPECT_FALSE(pathInside("/a/bc.html", "/a/b"));  // a sibling with the same beginning
    EXPECT_FALSE(pathInside("/a/b", "/a/b"));
    EXPECT_FALSE(pathInside("/a/b/c.html", ""));
#endif
}

}  // namespace
}  // namespace talvora
