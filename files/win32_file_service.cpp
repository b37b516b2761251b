// The file service on Windows. Paths arrive as UTF-8 and are converted to UTF-16 here, at the
// boundary, for the wide-character functions; long paths get the \\?\ prefix. Error numbers are
// the errno values closest to the system's error codes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "files/file_service.h"
#include "files/safe_replace.h"
#include "files/temp_name.h"
#include "files/win32_file_service.h"

namespace talvora {
namespace {

// Paths from this length on need the \\?\ form, which lifts the MAX_PATH limit (CreateDirectory
// reserves 12 characters of MAX_PATH for a file name).
constexpr std::size_t kLongPath = MAX_PATH - 12;
// The largest transfer handed to one ReadFile or WriteFile call.
constexpr DWORD kMaxTransfer = 1u << 30;
// 100-nanosecond ticks between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return EIO;  // a failure without a code is still a failure
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_UNIT:
        case ERROR_NOT_READY: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
        default: return EIO;
    }
}

int lastError() { return errnoOf(::GetLastError()); }

HANDLE toWin(FileService::Handle handle) { return reinterpret_cast<HANDLE>(handle); }
FileService::Handle fromWin(HANDLE handle) { return reinterpret_cast<FileService::Handle>(handle); }

// UTF-8 to UTF-16; fails on bytes that are not UTF-8.
int widen(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return 0;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return lastError();
    wide.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), n);
    return 0;
}

std::string narrow(const wchar_t* wide, std::size_t size) {
    if (size == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0,
                                        nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), text.data(), n, nullptr,
                          nullptr);
    return text;
}

bool startsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

int fullPath(const std::wstring& path, std::wstring& full) {
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    for (;;) {
        if (n == 0) return lastError();
        full.resize(n);
        const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
        if (got == 0) return lastError();
        if (got < n) {
            full.resize(got);
            return 0;
        }
        n = got;  // the path grew meanwhile (the current folder changed): ask again
    }
}

// The UTF-16 path to hand to the system. Doubled separators and forward slashes are accepted
// as the system's path functions accept them; a long path is made absolute and prefixed.
int systemPath(const std::string& path, std::wstring& out) {
    if (int err = widen(path, out)) return err;
    if (out.empty()) return ENOENT;
    if (out.size() < kLongPath || startsWith(out, L"\\\\?\\")) return 0;
    std::wstring full;
    if (int err = fullPath(out, full)) return err;
    if (startsWith(full, L"\\\\"))
        out = L"\\\\?\\UNC\\" + full.substr(2);
    else
        out = L"\\\\?\\" + full;
    return 0;
}

// The usual form of a path that the system gave in the \\?\ form.
std::wstring withoutPrefix(const std::wstring& path) {
    if (startsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (startsWith(path, L"\\\\?\\")) return path.substr(4);
    return path;
}

std::int64_t unixNanoseconds(const FILETIME& t) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - kUnixEpochTicks) * 100;
}

int identityOf(HANDLE h, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return lastError();
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                        info.nFileSizeLow);
    id.mtimeNs = unixNanoseconds(info.ftLastWriteTime);
    // The change time, where the file system keeps one, moves with attributes as well.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        id.ctimeNs = (basic.ChangeTime.QuadPart - kUnixEpochTicks) * 100;
    // The read-only mark is the only permission Windows keeps in the file itself.
    id.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    id.links = info.nNumberOfLinks;
    const DWORD kind = ::GetFileType(h);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        id.type = FileType::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        id.type = FileType::Folder;
    else if (kind == FILE_TYPE_DISK)
        id.type = FileType::Regular;
    else if (kind == FILE_TYPE_CHAR)
        id.type = FileType::CharDevice;
    else if (kind == FILE_TYPE_PIPE)
        id.type = FileType::Fifo;
    identity = id;
    return 0;
}

// Opens a file or folder for reading its attributes only, whoever else has it open.
HANDLE openForQuery(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Letters in one case only: Windows names ignore case.
std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}() ^
                                     (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                                     ::GetTickCount64()};
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(kTemporaryRandomLength, 'x');
    for (char& c : s) c = kChars[generator() % (sizeof kChars - 1)];
    return s;
}

// The process id says who made the file; its lock says whether it is in use.
std::string freshTemporaryName(const std::string& stem) {
    return temporaryName(stem, ::GetCurrentProcessId(), randomSuffix());
}

// An open folder: a handle that shares no delete access, so that the folder cannot be moved
// or removed while it is open, and its path, through which its files are named. Windows has
// no handle-relative opening in its documented interface; the held folder stands in for it.
struct Folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;  // UTF-8, without a trailing separator unless a root
};

Folder* toFolder(FileService::Handle handle) { return reinterpret_cast<Folder*>(handle); }

std::string joined(const Folder& folder, const std::string& name) {
    if (name == ".") return folder.path;
    std::string path = folder.path;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}

// The final path of an open handle, in the usual form.
int finalPath(HANDLE h, std::string& path) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final.size()) {
        final.resize(n);
        n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= final.size()) return lastError();
    final.resize(n);
    const std::wstring plain = withoutPrefix(final);
    path = narrow(plain.data(), plain.size());
    return 0;
}

std::string trimmed(std::string path) {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// Paths compared as Windows compares names, ASCII letters in either case.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y))) return false;
    }
    return true;
}

// Opens the folder at a real path and checks that the handle is that folder: a folder of the
// path swapped for a junction after the path was resolved is refused.
int openFolderAt(const std::string& path, Folder*& out) {
    std::wstring wide;
    if (int err = systemPath(path, wide)) return err;
    const HANDLE h =
        ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        const int err = lastError();
        ::CloseHandle(h);
        return err;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::CloseHandle(h);
        return ELOOP;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(h);
        return ENOTDIR;
    }
    out = new (std::nothrow) Folder{h, path};
    if (out == nullptr) {
        ::CloseHandle(h);
        return ENOMEM;
    }
    return 0;
}

// Locks of the tool lie beyond any file's end, so that they keep other copies of the tool out
// without keeping other programs from reading the file (Windows enforces byte-range locks).
int lockBeyondEnd(HANDLE h, bool wait) {
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFFEu;
    where.OffsetHigh = 0x7FFFFFFFu;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(h, flags, 0, 1, 0, &where)) return 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return EWOULDBLOCK;
    return errnoOf(error);
}

// Adds or takes off the read-only mark through an open handle; the times stay as they are.
int markReadOnly(HANDLE h, bool readOnly) {
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return lastError();
    DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (readOnly)
        attributes |= FILE_ATTRIBUTE_READONLY;
    else
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    FILE_BASIC_INFO change{};  // zero times: leave them as they are
    change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) ? 0 : lastError();
}

// Opens a name for changing its attributes only, whoever else has it open.
HANDLE openForAttributes(const std::wstring& path, DWORD extra = 0) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | extra,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

bool sameFileIndex(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

std::atomic<ReadOnlyMark> gSystemReadOnlyMark{ReadOnlyMark::Dropped};

class Win32FileService final : public FileService {
public:
    explicit Win32FileService(ReadOnlyMark mark) : mark_(mark) {}

    int openParent(const std::string& path, Handle& folder, std::string& name,
                   std::string& realPath) override {
        if (int err = resolve(path, realPath)) return err;
        std::string dir = folderOf(realPath);
        name = nameOf(realPath);
        if (name.empty()) {  // a drive's root
            dir = realPath;
            // One character, not a text: GCC 12's -Wrestrict takes the copy of "." here for
            // an overlapping one.
            name.assign(1, '.');
        }
        Folder* f = nullptr;
        if (int err = openFolderAt(dir, f)) return err;
        // The folder held must be the one resolved: one swapped in between is refused.
        std::string held;
        if (finalPath(f->handle, held) == 0 && !sameText(trimmed(held), trimmed(dir))) {
            closeFolder(reinterpret_cast<Handle>(f));
            return ENOLINK;
        }
        folder = reinterpret_cast<Handle>(f);
        return 0;
    }

    int openFolder(const std::string& path, Handle& folder) override {
        std::string real;
        if (int err = resolve(path, real)) return err;
        Folder* f = nullptr;
        if (int err = openFolderAt(real, f)) return err;
        folder = reinterpret_cast<Handle>(f);
        return 0;
    }

    int openSubfolder(Handle folder, const std::string& name, Handle& sub) override {
        // The folder above by its path without the last name, so that a walk that comes back
        // up again and again does not lengthen the path by "\.." each time.
        const std::string& path = toFolder(folder)->path;
        Folder* f = nullptr;
        if (int err =
                openFolderAt(name == ".." ? folderOf(path) : joined(*toFolder(folder), name), f))
            return err;
        sub = reinterpret_cast<Handle>(f);
        return 0;
    }

    int closeFolder(Handle folder) override {
        Folder* f = toFolder(folder);
        const bool ok = ::CloseHandle(f->handle) != 0;
        const int err = ok ? 0 : lastError();
        delete f;
        return err;
    }

    int listFolder(Handle folder, std::vector<FolderEntry>& entries) override {
        entries.clear();
        std::string pattern = toFolder(folder)->path;
        if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
        pattern += '*';
        std::wstring wide;
        if (int err = systemPath(pattern, wide)) return err;
        WIN32_FIND_DATAW found{};
        const HANDLE h = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, 0);
        if (h == INVALID_HANDLE_VALUE) return lastError();
        int result = 0;
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            FolderEntry entry{narrow(name.data(), name.size()), FolderEntry::Kind::File};
            // A reparse point (symbolic link, junction) is reported as a link, as lstat would.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                entry.kind = FolderEntry::Kind::Link;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                entry.kind = FolderEntry::Kind::Folder;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
                entry.kind = FolderEntry::Kind::Other;
            entries.push_back(std::move(entry));
        } while (::FindNextFileW(h, &found));
        if (::GetLastError() != ERROR_NO_MORE_FILES) result = lastError();
        ::FindClose(h);
        return result;
    }

    // Windows cannot flush a folder; MOVEFILE_WRITE_THROUGH already made the move durable.
    int syncFolder(Handle) override { return 0; }

    int identifyFolder(Handle folder, FileIdentity& identity) override {
        return identityOf(toFolder(folder)->handle, identity);
    }

    int openReadAt(Handle folder, const std::string& name, Handle& handle) override {
        std::wstring wide;
        if (int err = systemPath(joined(*toFolder(folder), name), wide)) return err;
        // Sharing delete lets the replacement proceed while another program reads the file;
        // a reparse point is opened itself, never followed.
        const HANDLE h = ::CreateFileW(
            wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING,
            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
            nullptr);
        if (h == INVALID_HANDLE_VALUE) return lastError();
        handle = fromWin(h);
        return 0;
    }

    int identifyAt(Handle folder, const std::string& name, FileIdentity& identity) override {
        std::wstring wide;
        if (int err = systemPath(joined(*toFolder(folder), name), wide)) return err;
        const HANDLE h = ::CreateFileW(
            wide.c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return lastError();
        const int err = identityOf(h, identity);
        ::CloseHandle(h);
        return err;
    }

    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = freshTemporaryName(stem);
            std::wstring wide;
            if (int err = systemPath(joined(*toFolder(folder), candidate), wide)) return err;
            // CREATE_NEW fails if the name exists: the file is ours alone. WRITE_DAC: the
            // document's access control list is put on it.
            const HANDLE h =
                ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                              FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                if (int err = lockBeyondEnd(h, true)) {
                    ::CloseHandle(h);
                    ::DeleteFileW(wide.c_str());
                    return err;
                }
                name = candidate;
                handle = fromWin(h);
                remember(wide);
                return 0;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return errnoOf(error);
        }
        return EEXIST;
    }

    int linkTempAt(Handle handle, Handle folder, const std::string& stem,
                   std::string& name) override {
        std::string existing;
        if (int err = finalPath(toWin(handle), existing)) return err;
        std::wstring wideFrom;
        if (int err = systemPath(existing, wideFrom)) return err;
        // A second name can be neither moved nor removed while another program has the file
        // open without shared delete, so no link is made then (the caller copies instead): a
        // handle with delete access, which such a program's open excludes, is held while the
        // link is made.
        const HANDLE guard = ::CreateFileW(
            wideFrom.c_str(), FILE_READ_ATTRIBUTES | DELETE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (guard == INVALID_HANDLE_VALUE) return lastError();
        if (!sameFileIndex(guard, toWin(handle))) {
            ::CloseHandle(guard);
            return ENOLINK;  // its name holds another file by now
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = freshTemporaryName(stem);
            std::wstring wideTo;
            if (int err = systemPath(joined(*toFolder(folder), candidate), wideTo)) {
                ::CloseHandle(guard);
                return err;
            }
            if (::CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr)) {
                ::CloseHandle(guard);
                name = candidate;
                return 0;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                ::CloseHandle(guard);
                return errnoOf(error);
            }
        }
        ::CloseHandle(guard);
        return EEXIST;
    }

    // Windows moves no file that is open without shared delete access: the temporary file is
    // closed by now, the document open with shared delete.
    int renameAt(Handle folder, const std::string& fromName, const std::string& toName) override {
        std::wstring wideFrom, wideTo;
        if (int err = systemPath(joined(*toFolder(folder), fromName), wideFrom)) return err;
        if (int err = systemPath(joined(*toFolder(folder), toName), wideTo)) return err;
        // A read-only target cannot be replaced; its mark is taken off for the move and put
        // back if the move fails, so that a failure leaves it as it was.
        const DWORD attributes = ::GetFileAttributesW(wideTo.c_str());
        const bool readOnly =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        const bool newFile = forgetMade(wideFrom);
        // With ReadOnlyMark::Kept a new file of the tool takes the target's mark, through a
        // handle of its own: after the move its name may already stand for another file.
        HANDLE moved = INVALID_HANDLE_VALUE;
        if (readOnly && newFile && mark_ == ReadOnlyMark::Kept) {
            moved = openForAttributes(wideFrom);
            if (moved == INVALID_HANDLE_VALUE) {
                const int err = lastError();
                remember(wideFrom);
                return err;
            }
        }
        if (readOnly &&
            !::SetFileAttributesW(wideTo.c_str(),
                                  attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
            const int err = lastError();
            if (moved != INVALID_HANDLE_VALUE) ::CloseHandle(moved);
            if (newFile) remember(wideFrom);
            return err;
        }
        int err = 0;
        if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            err = lastError();
            if (readOnly) ::SetFileAttributesW(wideTo.c_str(), attributes);
            if (newFile) remember(wideFrom);
        } else if (moved != INVALID_HANDLE_VALUE) {
            (void)markReadOnly(moved, true);
        }
        if (moved != INVALID_HANDLE_VALUE) ::CloseHandle(moved);
        return err;
    }

    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
    int renameNoReplaceAt(Handle folder, const std::string& fromName,
                          const std::string& toName) override {
        std::wstring wideFrom, wideTo;
        if (int err = systemPath(joined(*toFolder(folder), fromName), wideFrom)) return err;
        if (int err = systemPath(joined(*toFolder(folder), toName), wideTo)) return err;
        const bool newFile = forgetMade(wideFrom);
        if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
        const int err = lastError();
        if (newFile) remember(wideFrom);
        return err;
    }

    int removeAt(Handle folder, const std::string& name) override {
        std::wstring wide;
        if (int err = systemPath(joined(*toFolder(folder), name), wide)) return err;
        forgetMade(wide);
        int err = ::DeleteFileW(wide.c_str()) ? 0 : lastError();
        // A read-only file (a copy or link of a read-only document) is deleted through a handle
        // that takes its mark off; a file with other names gets the mark back for them.
        if (err == EACCES) err = removeReadOnly(wide);
        return err;
    }

    int identify(Handle handle, FileIdentity& identity) override {
        return identityOf(toWin(handle), identity);
    }

    int read(Handle handle, char* buffer, std::size_t capacity, std::size_t& got) override {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(capacity, kMaxTransfer));
        if (!::ReadFile(toWin(handle), buffer, ask, &n, nullptr)) return lastError();
        got = n;
        return 0;
    }

    int write(Handle handle, const char* data, std::size_t size, std::size_t& written) override {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, kMaxTransfer));
        if (!::WriteFile(toWin(handle), data, ask, &n, nullptr)) return lastError();
        written = n;
        return 0;
    }

    // A new file belongs to whoever creates it; keeping another owner would need a privilege
    // that an ordinary user lacks. Its access control list is the document's (copyAttributes).
    int setOwner(Handle, std::uint32_t, std::uint32_t) override { return 0; }

    // Windows keeps only the read-only mark: set when the owner may not write.
    int setMode(Handle handle, std::uint32_t mode) override {
        FILE_BASIC_INFO info{};
        if (!::GetFileInformationByHandleEx(toWin(handle), FileBasicInfo, &info, sizeof info))
            return lastError();
        DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
        if (mode & 0200)
            attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        else
            attributes |= FILE_ATTRIBUTE_READONLY;
        if (attributes == (info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)))
            return 0;
        FILE_BASIC_INFO change{};  // zero times: leave them as they are
        change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(toWin(handle), FileBasicInfo, &change, sizeof change))
            return lastError();
        return 0;
    }

    // The document's access control list (explicit entries and whether it inherits) and its
    // hidden, system, archive and not-indexed marks. A document whose list cannot be read
    // (a file system without one) has none to keep.
    int copyAttributes(Handle from, Handle to) override {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::GetSecurityInfo(toWin(from), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR_CONTROL control = 0;
            DWORD revision = 0;
            ::GetSecurityDescriptorControl(descriptor, &control, &revision);
            const SECURITY_INFORMATION what =
                DACL_SECURITY_INFORMATION |
                ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION);
            const DWORD error =
                ::SetSecurityInfo(toWin(to), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
            ::LocalFree(descriptor);
            if (error != ERROR_SUCCESS) return errnoOf(error);
        }
        FILE_BASIC_INFO source{}, target{};
        if (!::GetFileInformationByHandleEx(toWin(from), FileBasicInfo, &source, sizeof source) ||
            !::GetFileInformationByHandleEx(toWin(to), FileBasicInfo, &target, sizeof target))
            return lastError();
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        DWORD attributes =
            (target.FileAttributes & ~kKept & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
            (source.FileAttributes & kKept);
        FILE_BASIC_INFO change{};
        change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(toWin(to), FileBasicInfo, &change, sizeof change))
            return lastError();
        return 0;
    }

    // Windows files carry no mark of the tool's: no temporary file is proven the tool's own by
    // one, so the sweep removes only second names of a file beside them.
    int hasTempMark(Handle, const std::string&, bool& marked) override {
        marked = false;
        return 0;
    }
    int clearTempMark(Handle) override { return 0; }

    int lock(Handle handle) override { return lockBeyondEnd(toWin(handle), true); }

    int tryLock(Handle handle, bool& locked) override {
        const int err = lockBeyondEnd(toWin(handle), false);
        locked = err == 0;
        return err == EWOULDBLOCK ? 0 : err;
    }

    // Windows has no call that starts a file's writing without waiting for it: sync does it all.
    int startSync(Handle) override { return 0; }

    int sync(Handle handle) override { return ::FlushFileBuffers(toWin(handle)) ? 0 : lastError(); }

    int close(Handle handle) override { return ::CloseHandle(toWin(handle)) ? 0 : lastError(); }

    int resolve(const std::string& path, std::string& realPath) override {
        std::wstring wide;
        if (int err = systemPath(path, wide)) return err;
        const HANDLE h = openForQuery(wide);
        if (h == INVALID_HANDLE_VALUE) return lastError();
        // The final path follows links and substituted drives to where the file really is.
        const int err = finalPath(h, realPath);
        ::CloseHandle(h);
        if (err == 0) return 0;
        // Some file systems cannot name the final path; the full path then serves.
        std::wstring full;
        if (int fullErr = fullPath(wide, full)) return fullErr;
        const std::wstring plain = withoutPrefix(full);
        realPath = narrow(plain.data(), plain.size());
        return 0;
    }

private:
    static int removeReadOnly(const std::wstring& wide) {
        const HANDLE h = openForAttributes(wide, DELETE);
        if (h == INVALID_HANDLE_VALUE) return lastError();
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
            ::CloseHandle(h);
            return EACCES;
        }
        int err = markReadOnly(h, false);
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (err == 0 &&
            !::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
            err = lastError();
        if (err != 0 || info.nNumberOfLinks > 1) (void)markReadOnly(h, true);
        ::CloseHandle(h);
        return err;
    }

    void remember(const std::wstring& wide) {
        std::lock_guard<std::mutex> hold(mutex_);
        try {
            made_.push_back(wide);
        } catch (const std::bad_alloc&) {
            // Only the read-only mark of its target depends on knowing it.
        }
    }

    // Whether the name is a file of createTempAt that has not moved yet; it is forgotten.
    bool forgetMade(const std::wstring& wide) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = std::find(made_.begin(), made_.end(), wide);
        if (it == made_.end()) return false;
        made_.erase(it);
        return true;
    }

    const ReadOnlyMark mark_;
    std::mutex mutex_;
    std::vector<std::wstring> made_;
};

}  // namespace

std::unique_ptr<FileService> makeWin32FileService(ReadOnlyMark mark) {
    return std::make_unique<Win32FileService>(mark);
}

void setSystemReadOnlyMark(ReadOnlyMark mark) { gSystemReadOnlyMark.store(mark); }

std::unique_ptr<FileService> makeSystemFileService() {
    return makeWin32FileService(gSystemReadOnlyMark.load());
}

std::string errorText(int code) { return std::strerror(code); }

}  // namespace talvora
