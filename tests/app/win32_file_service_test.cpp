// The Windows file service and the run on Windows paths: backslashes, a doubled backslash,
// forward slashes, read-only and locked documents, a document on another drive than the
// program, names outside ASCII and paths longer than MAX_PATH.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/form1.h"
#include "files/backup_replace.h"
#include "files/file_service.h"
#include "files/safe_replace.h"
#include "files/win32_file_service.h"
#include "runs/window_run.h"
#include "tests/support/faulty_file_service.h"
#include "tests/support/notation.h"
#include "tests/support/recording_toolkit.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

using test::RecordingToolkit;
using test::TempDir;
using test::X;

namespace fs = std::filesystem;

// Paths in these tests are UTF-8, as the window hands them over.
fs::path u8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The same path for the test's own file calls: absolute ones in the \\?\ form, which has no
// MAX_PATH limit, so that the checks reach long paths as the service does.
fs::path sys(const std::string& utf8) {
    std::wstring w = u8(utf8).wstring();
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') w = L"\\\\?\\" + w;
    return fs::path(w);
}

void writeU8(const std::string& path, const std::string& bytes) {
    std::ofstream out(sys(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string readU8(const std::string& path) {
    std::ifstream in(sys(path), std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(sys(path).c_str()); }

bool isReadOnly(const std::string& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

void setReadOnly(const std::string& path) {
    ASSERT_TRUE(::SetFileAttributesW(sys(path).c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

// The folder's entries, sorted; FindFirstFileW, since std::filesystem here does not reach
// folders beyond MAX_PATH.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = sys(folder).wstring() + L"\\*";
    const HANDLE h = ::FindFirstFileW(pattern.c_str(), &found);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << folder;
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::u8string n = fs::path(found.cFileName).u8string();
        if (n != u8"." && n != u8"..") names.emplace_back(n.begin(), n.end());
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kBefore = X("3713 3762 3737 CR 3745 3780 3737");
const std::string kAfter = X("3713 3762 3737 ZW CRLF 3745 ZW 3780 3737 ZW CRLF");

class Win32Run : public testing::Test {
protected:
    // The run over a selection array, as the window's Execute makes it.
    void run(const std::vector<std::string>& sFiles) {
        toolkit = RecordingToolkit{};
        WindowLog log(toolkit, numErrors);
        (void)runWindow({itemsFromSelection(sFiles), sText, *files, {}}, log);
    }
    std::string folder() const { return dir.path(); }  // backslashes only
    std::string file(const std::string& name) const { return dir.path() + "\\" + name; }

    TempDir dir;
    std::unique_ptr<FileService> files = makeSystemFileService();
    RecordingToolkit toolkit;
    std::string sText;
    int numErrors = 0;
};

TEST_F(Win32Run, SelectionShapesReachTheFiles) {
    const struct {
        const char* name;
        std::vector<std::string> sFiles;  // {folder, names...}; the folder is appended to dir
    } rows[] = {
        // Several files: the folder without a final backslash, joined with one.
        {"SeveralFiles", {"", "a.html", "b.htm"}},
        // One file: the folder keeps its backslash, so the path has two in a row.
        {"OneFileDoubledBackslash", {"\\", "a.html"}},
        // Forward slashes, as a typed name may give them.
        {"ForwardSlashes", {"/", "a.html"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> sFiles = row.sFiles;
        sFiles[0] = folder() + sFiles[0];
        for (std::size_t k = 1; k < sFiles.size(); ++k) writeU8(file(sFiles[k]), kBefore);
        run(sFiles);
        EXPECT_EQ(numErrors, 0) << row.name << ": "
                                << (toolkit.failures.empty() ? "" : toolkit.failures[0]);
        EXPECT_EQ(toolkit.list2.back(), std::to_string(sFiles.size() - 1) + " files inserted")
            << row.name;
        for (std::size_t k = 1; k < sFiles.size(); ++k)
            EXPECT_EQ(readU8(file(sFiles[k])), kAfter) << row.name << " " << sFiles[k];
        std::vector<std::string> names(sFiles.begin() + 1, sFiles.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(folder()), names) << row.name << ": no temporary file left";
        for (const auto& n : names) fs::remove(sys(file(n)));
    }
}

TEST_F(Win32Run, JoinUsesBackslash) {
    const auto items = itemsFromSelection({"C:\\Docs", "a.html", ""});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, "C:\\Docs\\a.html");
    EXPECT_EQ(items[0].name, "a.html");
    EXPECT_EQ(items[1].path, "C:\\Docs\\");  // an empty name names the folder itself
}

TEST_F(Win32Run, ReadOnlyDocumentIsRewrittenWithoutTheMark) {
    writeU8(file("ro.html"), kBefore);
    setReadOnly(file("ro.html"));
    run({folder(), "ro.html"});
    EXPECT_EQ(toolkit.list2.back(), "1 files inserted");
    EXPECT_EQ(readU8(file("ro.html")), kAfter);
    EXPECT_FALSE(isReadOnly(file("ro.html")));
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"ro.html"});
}

std::wstring daclOf(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(sys(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"(unreadable)";
    LPWSTR text = nullptr;
    std::wstring sddl = L"(no text)";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        sddl = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sddl;
}

// The document's own access control list (here: protected, everyone may only read and run it)
// and its hidden mark are the new file's too, not what the folder would give a new file.
TEST_F(Win32Run, AccessControlListAndMarksAreKept) {
    writeU8(file("acl.html"), kBefore);
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;SY)(A;;FRFX;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
    std::wstring path = sys(file("acl.html")).wstring();
    ASSERT_EQ(
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr),
        static_cast<DWORD>(ERROR_SUCCESS));
    ::LocalFree(wanted);
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::wstring before = daclOf(file("acl.html"));
    run({folder(), "acl.html"});
    EXPECT_EQ(toolkit.list2.back(), "1 files inserted")
        << (toolkit.failures.empty() ? "" : toolkit.failures[0]);
    EXPECT_EQ(readU8(file("acl.html")), kAfter);
    EXPECT_EQ(daclOf(file("acl.html")), before);
    EXPECT_NE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"acl.html"});
}

// A document that another program holds open without shared delete cannot be replaced: it
// fails, stays as it was, keeps its read-only mark, and the run goes on.
TEST_F(Win32Run, LockedDocumentFailsAndStaysAsItWas) {
    writeU8(file("locked.html"), kBefore);
    writeU8(file("next.html"), kBefore);
    setReadOnly(file("locked.html"));
    const HANDLE lock = ::CreateFileW(sys(file("locked.html")).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    run({folder(), "locked.html", "next.html"});
    ::CloseHandle(lock);
    EXPECT_EQ(toolkit.list2[1], "locked.html not inserted. ++ ERROR ++");
    EXPECT_EQ(toolkit.list2[2], "next.html inserted");
    EXPECT_EQ(numErrors, 1);
    EXPECT_EQ(readU8(file("locked.html")), kBefore);
    EXPECT_TRUE(isReadOnly(file("locked.html")));
    EXPECT_EQ(readU8(file("next.html")), kAfter);
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"locked.html", "next.html"}));
    ::SetFileAttributesW(sys(file("locked.html")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The drive letter of the running program, such as 'Z'.
wchar_t programDrive() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return static_cast<wchar_t>(::towupper(path[0]));
}

// A drive letter mapped onto a folder for as long as the object lives; 0 when none could be.
// Wine accepts the mapping but does not resolve paths through it: it is checked before use.
class SubstitutedDrive {
public:
    SubstitutedDrive(const std::string& folder, const std::string& probeName)
        : target_(u8(folder).wstring()) {
        const DWORD used = ::GetLogicalDrives();
        for (wchar_t d = L'T'; d <= L'Y' && letter_ == 0; ++d) {
            if (used & (1u << (d - L'A'))) continue;
            const wchar_t device[] = {d, L':', 0};
            if (!::DefineDosDeviceW(0, device, target_.c_str())) continue;
            letter_ = d;
            const std::wstring probe = std::wstring(device) + L"\\" + u8(probeName).wstring();
            if (::GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES) remove();
        }
    }
    ~SubstitutedDrive() { remove(); }
    char letter() const { return static_cast<char>(letter_); }

private:
    void remove() {
        if (letter_ == 0) return;
        const wchar_t device[] = {letter_, L':', 0};
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device,
                           target_.c_str());
        letter_ = 0;
    }

    std::wstring target_;
    wchar_t letter_ = 0;
};

wchar_t driveOf(const std::string& path) {
    return static_cast<wchar_t>(::towupper(static_cast<wint_t>(path[0])));
}

TEST_F(Win32Run, DocumentOnAnotherDriveThanTheProgram) {
    writeU8(file("a.html"), kBefore);
    // Under Wine the program runs from Z: and the temporary folder is on C:; on Windows both
    // are usually on C:, and a drive letter is mapped onto the folder instead.
    std::vector<std::string> sFiles{folder(), "a.html"};
    std::unique_ptr<SubstitutedDrive> drive;
    if (folder()[1] != ':' || driveOf(folder()) == programDrive()) {
        drive = std::make_unique<SubstitutedDrive>(folder(), "a.html");
        if (drive->letter() == 0) GTEST_SKIP() << "no drive but the program's can be had";
        // A one-file pick in the root of the drive: "T:\" and the name, joined with a
        // second backslash.
        sFiles = {std::string(1, drive->letter()) + ":\\", "a.html"};
    }
    ASSERT_NE(driveOf(sFiles[0]), programDrive());
    run(sFiles);
    EXPECT_EQ(toolkit.list2.back(), "1 files inserted") << sFiles[0];
    EXPECT_EQ(readU8(file("a.html")), kAfter);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"a.html"});
}

TEST_F(Win32Run, NamesOutsideAsciiAndLongPaths) {
    // "ທົດລອງ" (Lao for "test") in UTF-8.
    const std::string lao =
        "\xE0\xBA\x97\xE0\xBA\xBB\xE0\xBA\x94\xE0\xBA\xA5\xE0\xBA\xAD\xE0\xBA\x87";
    std::string deep = folder();
    while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
    fs::create_directories(sys(deep));
    const struct {
        const char* name;
        std::string folder, file;
    } rows[] = {
        {"LaoName", folder(), lao + ".html"},
        {"LaoFolder", folder() + "\\" + lao, "a.html"},
        {"LongerThanMaxPath", deep, "a.html"},
    };
    for (const auto& row : rows) {
        fs::create_directories(sys(row.folder));
        const std::string path = row.folder + "\\" + row.file;
        writeU8(path, kBefore);
        run({row.folder, row.file});
        EXPECT_EQ(toolkit.list2[1], row.file + " inserted") << row.name;
        EXPECT_EQ(readU8(path), kAfter) << row.name;
        for (const auto& n : namesIn(row.folder))
            EXPECT_EQ(n.find(".talvora-"), std::string::npos) << row.name << ": " << n;
    }
    // The deep folder holds the document only: the temporary file was moved into its place.
    EXPECT_EQ(namesIn(deep), std::vector<std::string>{"a.html"});
    EXPECT_EQ(namesIn(folder() + "\\" + lao), std::vector<std::string>{"a.html"});
}

TEST_F(Win32Run, ResolveGivesTheFullPlainPath) {
    writeU8(file("a.html"), "x");
    std::string real;
    ASSERT_EQ(files->resolve(folder() + "\\\\a.html", real), 0);
    EXPECT_EQ(nameOf(real), "a.html");
    EXPECT_EQ(real.find("\\\\"), std::string::npos) << real;
    EXPECT_EQ(real.find('/'), std::string::npos) << real;
    EXPECT_EQ(real.rfind("\\\\?\\", 0), std::string::npos) << real;
    std::string viaSlashes;
    ASSERT_EQ(files->resolve(folder() + "/a.html", viaSlashes), 0);
    EXPECT_EQ(viaSlashes, real);

    EXPECT_EQ(files->resolve(file("missing.html"), real), ENOENT);
    EXPECT_EQ(files->resolve(folder() + "\\\xFF\xFE.html", real), EILSEQ);  // not UTF-8
}

TEST_F(Win32Run, TemporaryFilesAreNewUniqueAndLocked) {
    FileService::Handle dir = 0;
    ASSERT_EQ(files->openFolder(folder(), dir), 0);
    std::string a, b, c;
    FileService::Handle ha = 0, hb = 0, hc = 0;
    ASSERT_EQ(files->createTempAt(dir, "a.html", a, ha), 0);
    ASSERT_EQ(files->createTempAt(dir, "a.html", b, hb), 0);
    EXPECT_NE(a, b);
    const std::string prefix = ".a.html.talvora-" + std::to_string(::GetCurrentProcessId()) + "-";
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    // Locked while open: another handle on it cannot take the lock, and can read it.
    FileService::Handle other = 0;
    ASSERT_EQ(files->openReadAt(dir, a, other), 0);
    bool locked = true;
    EXPECT_EQ(files->tryLock(other, locked), 0);
    EXPECT_FALSE(locked);
    char byte = 0;
    std::size_t got = 1;
    EXPECT_EQ(files->read(other, &byte, 1, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(files->close(other), 0);
    // A long name of three-byte characters is cut between characters, never inside one.
    std::string longLao;
    for (int k = 0; k < 100; ++k) longLao += "\xE0\xBA\x81";
    ASSERT_EQ(files->createTempAt(dir, longLao + ".html", c, hc), 0);
    for (FileService::Handle h : {ha, hb, hc}) EXPECT_EQ(files->close(h), 0);
    EXPECT_EQ(files->closeFolder(dir), 0);
    EXPECT_EQ(namesIn(folder()).size(), 3u);
    EXPECT_FALSE(isReadOnly(file(a)));
}

// The move itself, with a read-only target: the mark comes off for the move, and is put back
// when the move fails.
TEST_F(Win32Run, RenameOverReadOnlyTarget) {
    writeU8(file("new.tmp"), "new");
    writeU8(file("doc.html"), "old");
    setReadOnly(file("doc.html"));
    FileService::Handle dir = 0;
    ASSERT_EQ(files->openFolder(folder(), dir), 0);
    const HANDLE lock = ::CreateFileW(sys(file("doc.html")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_NE(files->renameAt(dir, "new.tmp", "doc.html"), 0);
    ::CloseHandle(lock);
    EXPECT_TRUE(isReadOnly(file("doc.html")));
    EXPECT_EQ(readU8(file("doc.html")), "old");
    EXPECT_EQ(readU8(file("new.tmp")), "new");

    EXPECT_EQ(files->renameAt(dir, "new.tmp", "doc.html"), 0);
    EXPECT_EQ(files->closeFolder(dir), 0);
    EXPECT_EQ(readU8(file("doc.html")), "new");
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"doc.html"});
}

// The command line's service keeps a document's read-only mark through a rewrite, with or
// without a backup, and gives none to a document that had none; the window's drops it. The
// backup holds the old text either way.
TEST_F(Win32Run, ReadOnlyMarkKeptOrDroppedByTheReplacement) {
    const struct {
        const char* name;
        ReadOnlyMark mark;
        bool readOnly, backup, readOnlyAfter;
    } rows[] = {
        {"KeptReadOnly", ReadOnlyMark::Kept, true, false, true},
        {"KeptReadOnlyWithBackup", ReadOnlyMark::Kept, true, true, true},
        {"KeptWritable", ReadOnlyMark::Kept, false, false, false},
        {"KeptWritableWithBackup", ReadOnlyMark::Kept, false, true, false},
        {"DroppedReadOnly", ReadOnlyMark::Dropped, true, false, false},
        {"DroppedReadOnlyWithBackup", ReadOnlyMark::Dropped, true, true, false},
    };
    for (const auto& row : rows) {
        const auto service = makeWin32FileService(row.mark);
        writeU8(file("doc.html"), kBefore);
        if (row.readOnly) setReadOnly(file("doc.html"));
        {
            LoadedFile loaded;
            ASSERT_FALSE(loadFile(*service, file("doc.html"), loaded)) << row.name;
            const IoFailure f = row.backup ? replaceFileWithBackup(*service, loaded, kAfter, ".bak")
                                           : replaceFile(*service, loaded, kAfter);
            EXPECT_FALSE(f) << row.name << ": " << f.text();
        }
        EXPECT_EQ(readU8(file("doc.html")), kAfter) << row.name;
        EXPECT_EQ(isReadOnly(file("doc.html")), row.readOnlyAfter) << row.name;
        std::vector<std::string> expected{"doc.html"};
        if (row.backup) {
            expected.push_back("doc.html.bak");
            EXPECT_EQ(readU8(file("doc.html.bak")), kBefore) << row.name;
        }
        EXPECT_EQ(namesIn(folder()), expected) << row.name;
        for (const auto& n : namesIn(folder())) {
            ::SetFileAttributesW(sys(file(n)).c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(sys(file(n)));
        }
    }
}

// Only a new file of the tool (createTempAt) takes the read-only mark of what it replaces: a
// second name of the document moved over a read-only backup must not mark the document.
TEST_F(Win32Run, ReadOnlyMarkGoesOnlyToNewFilesOfTheTool) {
    const auto service = makeWin32FileService(ReadOnlyMark::Kept);
    FileService::Handle dir = 0;
    ASSERT_EQ(service->openFolder(folder(), dir), 0);
    for (bool made : {true, false}) {
        writeU8(file("target.html"), "old");
        setReadOnly(file("target.html"));
        std::string from = "other.html";
        if (made) {
            FileService::Handle h = 0;
            ASSERT_EQ(service->createTempAt(dir, "target.html", from, h), 0);
            EXPECT_EQ(service->close(h), 0);
        } else {
            writeU8(file(from), "");
        }
        EXPECT_EQ(service->renameAt(dir, from, "target.html"), 0) << made;
        EXPECT_EQ(isReadOnly(file("target.html")), made) << made;
        EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"target.html"});
        ::SetFileAttributesW(sys(file("target.html")).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(service->closeFolder(dir), 0);
}

// A document that another program holds open without shared delete cannot be replaced, and
// the backup's hard link of it could then be neither moved nor removed: a failed --backup
// leaves the document, the earlier backup (or none) and no other name in the folder.
TEST_F(Win32Run, FailedBackupOfADocumentHeldOpenLeavesNoTemporaryFile) {
    const struct {
        const char* name;
        bool earlierBackup;
        bool readOnly;
    } rows[] = {
        {"NoEarlierBackup", false, false},
        {"EarlierBackup", true, false},
        {"ReadOnlyDocument", false, true},
    };
    for (const auto& row : rows) {
        writeU8(file("held.html"), kBefore);
        std::vector<std::string> expected{"held.html"};
        if (row.earlierBackup) {
            writeU8(file("held.html.bak"), "earlier");
            expected.push_back("held.html.bak");
        }
        if (row.readOnly) setReadOnly(file("held.html"));
        const HANDLE holder =
            ::CreateFileW(sys(file("held.html")).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << row.name;
        IoFailure failure;
        {
            LoadedFile loaded;
            ASSERT_FALSE(loadFile(*files, file("held.html"), loaded)) << row.name;
            failure = replaceFileWithBackup(*files, loaded, kAfter, ".bak");
        }
        ::CloseHandle(holder);
        EXPECT_TRUE(failure) << row.name << ": the held document was replaced";
        EXPECT_EQ(readU8(file("held.html")), kBefore) << row.name;
        EXPECT_EQ(isReadOnly(file("held.html")), row.readOnly) << row.name;
        if (row.earlierBackup) {
            EXPECT_EQ(readU8(file("held.html.bak")), "earlier") << row.name;
        }
        EXPECT_EQ(namesIn(folder()), expected) << row.name;
        for (const auto& n : namesIn(folder())) {
            ::SetFileAttributesW(sys(file(n)).c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(sys(file(n)));
        }
    }
}

// Windows replaces no file that is open under any of its names: a backup that stands there
// already is replaced all the same (a failure keeps it), a read-only one and one of a long Lao
// name too, run after run, and no other name is left in the folder.
TEST_F(Win32Run, BackupReplacesAnEarlierBackup) {
    // A page's name of 40 Lao characters: the names aside are cut between characters.
    std::string longLao;
    for (int k = 0; k < 40; ++k) longLao += "\xE0\xBA\x81";
    const struct {
        const char* name;
        std::string page;
        bool readOnlyEarlier;
    } rows[] = {
        {"EarlierBackup", "page.html", false},
        {"ReadOnlyEarlierBackup", "page.html", true},
        {"LongLaoName", longLao + ".html", false},
    };
    const std::string third = X("3713 ZW 3762");
    for (const auto& row : rows) {
        writeU8(file(row.page), kBefore);
        writeU8(file(row.page + ".bak"), "earlier");
        if (row.readOnlyEarlier) setReadOnly(file(row.page + ".bak"));
        for (const std::string& next : {kAfter, third}) {
            const std::string was = readU8(file(row.page));
            const std::string backupWas = readU8(file(row.page + ".bak"));
            LoadedFile loaded;
            ASSERT_FALSE(loadFile(*files, file(row.page), loaded)) << row.name;
            const IoFailure f = replaceFileWithBackup(*files, loaded, next, ".bak");
            EXPECT_FALSE(f) << row.name << ": " << f.text();
            loaded.close();
            EXPECT_EQ(readU8(file(row.page)), f ? was : next) << row.name;
            EXPECT_EQ(readU8(file(row.page + ".bak")), f ? backupWas : was) << row.name;
            EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{row.page, row.page + ".bak"}))
                << row.name;
        }
        for (const auto& n : namesIn(folder())) {
            ::SetFileAttributesW(sys(file(n)).c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(sys(file(n)));
        }
    }
}

// A replacement that fails once the new backup is in place, while the document is still open
// (its examination before the rename fails): the earlier backup is put back at its name, and
// no other name is left in the folder.
TEST_F(Win32Run, FailedReplacementPutsTheEarlierBackupBack) {
    writeU8(file("page.html"), kBefore);
    writeU8(file("page.html.bak"), "earlier");
    test::FaultyFileService faulty(*files);
    int renames = 0;
    bool failed = false;
    faulty.beforeOperation = [&](int n, const char* op) {
        const std::string name = op;
        if (name == "renameAt") ++renames;
        // The second rename puts the new backup in place; the commit examines the document.
        if (!failed && renames == 2 && name == "identifyAt") {
            faulty.failAt(n, false);
            failed = true;
        }
    };
    IoFailure f;
    {
        LoadedFile loaded;
        ASSERT_FALSE(loadFile(faulty, file("page.html"), loaded));
        f = replaceFileWithBackup(faulty, loaded, kAfter, ".bak");
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(f);
    EXPECT_EQ(readU8(file("page.html")), kBefore);
    EXPECT_EQ(readU8(file("page.html.bak")), "earlier");
    EXPECT_EQ(namesIn(folder()), (std::vector<std::string>{"page.html", "page.html.bak"}));
}

TEST_F(Win32Run, LinksAndFolders) {
    writeU8(file("a.html"), "one");
    fs::create_directory(sys(file("sub")));
    FileService::Handle dir = 0, doc = 0;
    std::string name, real;
    ASSERT_EQ(files->openParent(file("a.html"), dir, name, real), 0);
    EXPECT_EQ(name, "a.html");
    ASSERT_EQ(files->openReadAt(dir, "a.html", doc), 0);
    std::string linked;
    ASSERT_EQ(files->linkTempAt(doc, dir, "a.html.bak", linked), 0);
    EXPECT_EQ(readU8(file(linked)), "one");
    FileIdentity a, b;
    ASSERT_EQ(files->identify(doc, a), 0);
    ASSERT_EQ(files->identifyAt(dir, linked, b), 0);
    EXPECT_TRUE(a.sameFile(b)) << "a hard link is the same file";
    EXPECT_TRUE(a.regular());
    EXPECT_EQ(files->close(doc), 0);

    std::vector<FolderEntry> entries;
    ASSERT_EQ(files->listFolder(dir, entries), 0);
    std::vector<std::pair<std::string, FolderEntry::Kind>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.kind);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, FolderEntry::Kind>>{
                       {linked, FolderEntry::Kind::File},
                       {"a.html", FolderEntry::Kind::File},
                       {"sub", FolderEntry::Kind::Folder}}));
    FileService::Handle sub = 0;
    ASSERT_EQ(files->openSubfolder(dir, "sub", sub), 0);
    EXPECT_EQ(files->closeFolder(sub), 0);
    EXPECT_EQ(files->openSubfolder(dir, "a.html", sub), ENOTDIR);
    EXPECT_EQ(files->removeAt(dir, linked), 0);
    EXPECT_EQ(files->closeFolder(dir), 0);
    EXPECT_EQ(files->openFolder(file("missing"), dir), ENOENT);
}

TEST(Win32PathParts, BothSeparatorsAndDriveRoots) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } rows[] = {
        {"C:\\Docs\\a.html", "C:\\Docs", "a.html"},
        {"C:\\a.html", "C:\\", "a.html"},
        {"C:/Docs/a.html", "C:/Docs", "a.html"},
        {"C:\\Docs/sub\\a.html", "C:\\Docs/sub", "a.html"},
        {"\\\\server\\share\\a.html", "\\\\server\\share", "a.html"},
        {"\\a.html", "\\", "a.html"},
        {"a.html", ".", "a.html"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(folderOf(row.path), row.folder) << row.path;
        EXPECT_EQ(nameOf(row.path), row.name) << row.path;
    }
}

}  // namespace
}  // namespace talvora
