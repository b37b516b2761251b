#include "cli/process_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvora {
namespace {

// Set from a signal handler (or, on Windows, the console's handler thread): lock-free.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gExitAtOnce{false};
bool gClosedAtStart[3] = {false, false, false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void recordStop(int signal) {
    int none = 0;
    gStopSignal.compare_exchange_strong(none, signal);
}

#ifdef _WIN32

constexpr int kCtrlBreak = 21;  // SIGBREAK of the Windows C library

BOOL WINAPI onConsoleEvent(DWORD event) {
    int signal = 0;
    if (event == CTRL_C_EVENT)
        signal = SIGINT;
    else if (event == CTRL_BREAK_EVENT)
        signal = kCtrlBreak;
    // Closing the console, logging off and shutting down end the process as usual: every
    // document is old or new at any moment.
    if (signal == 0) return FALSE;
    recordStop(signal);
    if (gExitAtOnce.load()) ::ExitProcess(static_cast<UINT>(128 + signal));
    return TRUE;
}

HANDLE handleOf(int fd) {
    return ::GetStdHandle(fd == 0   ? STD_INPUT_HANDLE
                          : fd == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE);
}

bool absent(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

// A handle that is there but stands for nothing any more (a closed console, a closed pipe end
// handed down): the same as none.
bool unusable(HANDLE h) {
    if (absent(h)) return true;
    ::SetLastError(NO_ERROR);
    return ::GetFileType(h) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR;
}

int errnoOfWrite(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

#else

extern "C" void onStopSignal(int signal) {
    recordStop(signal);
    if (gExitAtOnce.load()) ::_exit(128 + signal);
}

void handle(int signal) {
    struct sigaction old {};
    // A signal ignored from the start (nohup, a background job) stays ignored, as the caller
    // wanted.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&action.sa_mask, s);
    // Interrupted file operations resume: the handler only records the stop.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void ignore(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

#endif

}  // namespace

bool ensureStandardDescriptors() {
#ifdef _WIN32
    const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        const DWORD id = ids[fd];
        if (!unusable(::GetStdHandle(id))) continue;
        gClosedAtStart[fd] = true;
        // Not inheritable, like every handle the tool opens.
        HANDLE nul =
            ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (absent(nul) || !::SetStdHandle(id, nul)) return false;
    }
    return true;
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        gClosedAtStart[fd] = true;
        // The lowest free number is fd itself, since the ones below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            const bool moved = ::dup2(opened, fd) == fd;
            ::close(opened);
            if (!moved) return false;
        }
    }
    return true;
#endif
}

bool closedAtStart(int fd) { return fd >= 0 && fd <= 2 && gClosedAtStart[fd]; }

void installStopHandlers(bool exitAtOnce) {
    gExitAtOnce.store(exitAtOnce);
#ifdef _WIN32
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    for (int s : {SIGINT, SIGTERM, SIGHUP}) handle(s);
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
#endif
}

int stopSignal() { return gStopSignal.load(); }

std::string signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
#ifdef _WIN32
        case kCtrlBreak: return "Ctrl+Break";
#else
        case SIGHUP: return "SIGHUP";
#endif
        default: return "signal " + std::to_string(signal);
    }
}

bool StandardOutput::write(std::string_view text) {
    if (failed() || closed_) return false;
#ifdef _WIN32
    HANDLE h = handleOf(fd_);
    if (absent(h)) return true;  // no console and no file: like the null device
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        if (!::WriteFile(h, text.data(), chunk, &written, nullptr)) {
            const DWORD error = ::GetLastError();
            // A handle that stands for nothing (a standard handle closed by the caller, which
            // the start could not tell from a file): like the null device.
            if (error == ERROR_INVALID_HANDLE) return true;
            error_.store(errnoOfWrite(error));
            return false;
        }
        if (written == 0) {
            error_.store(EIO);
            return false;
        }
        text.remove_prefix(written);
    }
#else
    if (kind_ == Kind::Unknown) {
        struct stat st {};
        kind_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? Kind::File : Kind::Stream;
    }
    // A pipe or terminal whose reader stops reading must not keep a stopped run from ending:
    // wait for room a little at a time, and give up once a stop signal came. Where a stop signal
    // ends the process at once (the filter), a write that blocks cannot keep it alive, and the
    // text goes in whole pieces.
    const bool whole = kind_ == Kind::File || gExitAtOnce.load();
    while (!text.empty()) {
        std::size_t chunk = text.size();
        if (!whole) {
            // Room for one piece of PIPE_BUF bytes is what a ready pipe promises.
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready <= 0) {
                if (ready < 0 && errno != EINTR && errno != EAGAIN) {
                    error_.store(errno);
                    return false;
                }
                if (stopSignal() != 0) {
                    error_.store(EINTR);
                    return false;
                }
                continue;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = ::write(fd_, text.data(), chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Interrupted, or a non-blocking descriptor inherited from the caller that is full:
            // wait until it takes more.
            if (whole) {
                pollfd p{fd_, POLLOUT, 0};
                (void)::poll(&p, 1, 100);
            }
            continue;
        }
        if (n <= 0) {
            error_.store(n < 0 && errno != 0 ? errno : EIO);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
    return true;
}

bool StandardOutput::close() {
    if (closed_) return !failed();
    closed_ = true;
#ifdef _WIN32
    HANDLE h = handleOf(fd_);
    if (!absent(h) && !::CloseHandle(h) && !failed()) error_.store(EIO);
#else
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports at exit on standard error: the closing is checked on a copy.
    const int fd = fd_ == 2 ? ::dup(fd_) : fd_;
#else
    const int fd = fd_;
#endif
    // Linux releases the descriptor even when close fails; EINTR is no failure of the data.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && !failed()) error_.store(errno);
#endif
    return !failed();
}

StandardOutput& standardOutput() {
    static StandardOutput out(1);
    return out;
}

StandardOutput& standardError() {
    static StandardOutput err(2);
    return err;
}

bool stopRequested() {
    return stopSignal() != 0 || standardOutput().failed() || standardError().failed();
}

int finishProcess(int status) {
    StandardOutput& out = standardOutput();
    StandardOutput& err = standardError();
    const bool outOk = out.close();
    if (!outOk)
        err.write(std::string("talvora-cli: cannot write standard output: ") +
                  std::strerror(out.error()) + "\n");
    const bool errOk = err.close();
    if (const int signal = stopSignal()) return 128 + signal;
    if (!outOk || !errOk) return 2;
    return status;
}

}  // namespace talvora
