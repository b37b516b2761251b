#include "cli/name_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#endif

namespace talvora {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

#ifdef _WIN32
std::wstring widePath(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}
#endif

// A list may be a pipe or a terminal: read to its end rather than by its size.
bool readAll(int fd, std::string& text, int& error) {
    char buffer[65536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::vector<std::string> namesInList(std::string_view text, bool nulSeparated) {
    std::vector<std::string> names;
    const char end = nulSeparated ? '\0' : '\n';
    while (!text.empty()) {
        const std::size_t at = text.find(end);
        std::string_view name = text.substr(0, at);
        text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
        // Names on Windows hold no CR: a list written there ends its lines in CR LF.
        if (kWindows && !nulSeparated && !name.empty() && name.back() == '\r')
            name.remove_suffix(1);
        if (name.empty()) continue;
        names.emplace_back(name == "-" ? "./-" : std::string(name));
    }
    return names;
}

bool readNameList(const std::string& from, bool nulSeparated, std::vector<std::string>& names,
                  int& error) {
    std::string text;
    if (from == "-") {
#ifdef _WIN32
        // A Ctrl+Z in the list must not end it, nor CR LF turn into LF behind -0's back.
        (void)_setmode(0, _O_BINARY);
#endif
        if (!readAll(0, text, error)) return false;
    } else {
#ifdef _WIN32
        // Windows opens no folder as a file, and says only "access denied" then.
        struct _stat64 folder {};
        if (_wstat64(widePath(from).c_str(), &folder) == 0 && (folder.st_mode & _S_IFDIR) != 0) {
            error = EISDIR;
            return false;
        }
        const int fd = _wopen(widePath(from).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#endif
        if (fd < 0) {
            error = errno;
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = EISDIR;
            return false;
        }
        const bool ok = readAll(fd, text, error);
        ::close(fd);
        if (!ok) return false;
    }
    const std::vector<std::string> read = namesInList(text, nulSeparated);
    names.insert(names.end(), read.begin(), read.end());
    return true;
}

}  // namespace talvora
