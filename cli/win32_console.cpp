#include "cli/win32_console.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace talvora {

void useUtf8Arguments(int& argc, char**& argv) {
    int n = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr) return;
    // Kept for the whole run: argv points into them.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.assign(static_cast<std::size_t>(n), std::string());
    for (int i = 0; i < n; ++i) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string& text = texts[static_cast<std::size_t>(i)];
        text.resize(size > 0 ? static_cast<std::size_t>(size) : 1);
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        text.resize(text.size() - 1);  // the terminating zero
    }
    ::LocalFree(wide);
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = n;
    argv = pointers.data();
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

// Missing, or there but standing for nothing (a handle value the parent had closed).
bool usable(DWORD id) {
    const HANDLE h = ::GetStdHandle(id);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    ::SetLastError(NO_ERROR);
    return ::GetFileType(h) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

}  // namespace

StandardHandles usableStandardHandles() {
    return {usable(STD_INPUT_HANDLE), usable(STD_OUTPUT_HANDLE)};
}

}  // namespace talvora
