#include "app/win32/start_files.h"

#include <windows.h>
#include <shellapi.h>

#include "app/win32/wide_text.h"

namespace talvora::win32 {
namespace {

// The full path as the shell's drop gives it: no separator at the end but a drive's root one.
std::wstring fullPath(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(name, static_cast<DWORD>(path.size()), path.data(), nullptr);
        if (n == 0) return name;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n);
    }
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

std::vector<std::string> startPaths(const wchar_t* commandLine) {
    std::vector<std::string> paths;
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr) return paths;
    for (int k = 1; k < count; ++k) {
        if (k == 1 && std::wstring_view(arguments[k]) == L"--") continue;
        paths.push_back(toUtf8(fullPath(arguments[k])));
    }
    ::LocalFree(arguments);
    return paths;
}

}  // namespace talvora::win32
