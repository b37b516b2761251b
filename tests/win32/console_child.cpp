// Starts a program as a Windows parent can and a Unix shell under Wine cannot: with a standard
// handle that is missing or stands for nothing, or on a console of its own that is then sent
// Ctrl+C or Ctrl+Break once the program's output shows a given text.
//
//   talvora_console_child handles IN OUT -- PROGRAM ARGS...
//       IN, OUT: "null" (no handle), "invalid" (INVALID_HANDLE_VALUE), "closed" (a handle
//       value that was closed), or a file read (IN) or written (OUT).
//   talvora_console_child event ctrl-c|ctrl-break TEXT -- PROGRAM ARGS...
//       The program's output is passed on; once a line holds TEXT the event is sent, and
//       "talvora_console_child: sent EVENT" is written to standard error.
// Standard error is the program's own. The status is the program's, or 120 on a failure here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr int kOwnFailure = 120;

void say(HANDLE err, const std::string& text) {
    DWORD n = 0;
    ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritable(HANDLE h) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

HANDLE handleFor(const std::wstring& what, bool input) {
    if (what == L"null") return nullptr;
    if (what == L"invalid") return INVALID_HANDLE_VALUE;
    if (what == L"closed") {
        const HANDLE h = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
        ::CloseHandle(h);
        return h;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(what.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         input ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
}

BOOL WINAPI survive(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    int dash = 1;
    while (dash < argc && std::wstring(argv[dash]) != L"--") ++dash;
    if (argc < 4 || dash + 1 >= argc) {
        say(err, "usage: talvora_console_child handles IN OUT | event EVENT TEXT -- PROGRAM...\n");
        return kOwnFailure;
    }
    std::wstring command;
    for (int i = dash + 1; i < argc; ++i)
        command += (command.empty() ? L"" : L" ") + quoted(argv[i]);

    const std::wstring mode = argv[1];
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdError = inheritable(err);
    DWORD flags = 0;
    HANDLE readEnd = nullptr;
    std::string text;
    DWORD event = CTRL_C_EVENT;
    if (mode == L"handles" && dash == 4) {
        start.hStdInput = handleFor(argv[2], true);
        start.hStdOutput = handleFor(argv[3], false);
    } else if (mode == L"event" && dash == 4) {
        event = std::wstring(argv[2]) == L"ctrl-break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
        const std::wstring wide = argv[3];
        text.assign(wide.begin(), wide.end());  // ASCII
        // A console of this process's own, which the program shares; the standard handles
        // that AllocConsole puts on the console are not the ones the program gets.
        ::FreeConsole();
        if (!::AllocConsole()) {
            say(err, "talvora_console_child: no console\n");
            return kOwnFailure;
        }
        ::SetConsoleCtrlHandler(survive, TRUE);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0) ||
            !::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
            say(err, "talvora_console_child: no pipe\n");
            return kOwnFailure;
        }
        start.hStdOutput = writeEnd;
        start.hStdInput =
            ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
        // Ctrl+Break goes to the program's own group; Ctrl+C to every process on the console,
        // since a new group would start with Ctrl+C ignored.
        if (event == CTRL_BREAK_EVENT) flags |= CREATE_NEW_PROCESS_GROUP;
    } else {
        say(err, "talvora_console_child: unknown mode\n");
        return kOwnFailure;
    }

    PROCESS_INFORMATION child{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &start, &child)) {
        say(err, "talvora_console_child: cannot start the program (error " +
                     std::to_string(::GetLastError()) + ")\n");
        return kOwnFailure;
    }
    if (readEnd != nullptr) {
        ::CloseHandle(start.hStdOutput);  // the program's end
        std::string pending;
        bool sent = false;
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            DWORD written = 0;
            ::WriteFile(out, buffer, n, &written, nullptr);
            if (sent) continue;
            pending.append(buffer, n);
            if (pending.find(text) == std::string::npos) {
                // Keeps the end that could still begin the text.
                if (pending.size() > text.size()) pending.erase(0, pending.size() - text.size());
                continue;
            }
            const DWORD group = event == CTRL_BREAK_EVENT ? child.dwProcessId : 0;
            if (!::GenerateConsoleCtrlEvent(event, group)) {
                say(err, "talvora_console_child: GenerateConsoleCtrlEvent failed (error " +
                             std::to_string(::GetLastError()) + ")\n");
            } else {
                say(err, std::string("talvora_console_child: sent ") +
                             (event == CTRL_BREAK_EVENT ? "ctrl-break" : "ctrl-c") + "\n");
            }
            sent = true;
        }
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = kOwnFailure;
    ::GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
