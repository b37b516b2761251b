// What talvora-cli does about its surroundings before and after a run: standard descriptors
// that a job closed, the signals that ask it to stop, output that cannot be written.
//
// Standard output and standard error are written only through StandardOutput, whose every write
// is checked. A write that fails, or a stop signal (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C
// and Ctrl+Break), makes stopRequested() true: the run then starts no new file and ends with
// the summary of what it did. SIGPIPE and SIGXFSZ are ignored, so that a closed pipe and a file
// over the size limit are write errors (EPIPE, EFBIG) instead of a death in mid-rewrite.
#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace talvora {

// Opens the null device on any of descriptors 0, 1 and 2 that is closed, so that no file the
// tool opens later can take such a number and receive its log. False when that cannot be done.
// Which of them were closed is kept for closedAtStart.
bool ensureStandardDescriptors();

// Whether descriptor fd (0, 1 or 2; on Windows the matching standard handle) was closed, or stood
// for nothing, when ensureStandardDescriptors ran: the null device in its place keeps files off
// its number, but data meant for it (the filter's input and output) is lost there.
bool closedAtStart(int fd);

// Installs the stop handlers and ignores SIGPIPE and SIGXFSZ. With exitAtOnce (the standard
// input filter, which has no file to finish) a stop signal ends the process at once, with
// status 128 + the signal's number.
void installStopHandlers(bool exitAtOnce);

// The signal that asked the run to stop, 0 while none did.
int stopSignal();
// "SIGTERM" for 15, ...
std::string signalName(int signal);

// One of the two standard output streams, written unbuffered in whole pieces. After the first
// failed write every later one fails at once, and the stream keeps the error of the first. A
// write to a pipe or terminal that takes nothing more is given up once a stop signal came (or,
// after installStopHandlers(true), ended with the process by that signal).
class StandardOutput {
public:
    explicit StandardOutput(int fd) : fd_(fd) {}
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // False when the text, or something before it, could not be written.
    bool write(std::string_view text);
    bool failed() const { return error_.load() != 0; }
    int error() const { return error_.load(); }
    // Closes the descriptor, checking for errors that only the close reports (a full disk on
    // some file systems). Returns false when this or any earlier write failed.
    bool close();

private:
    enum class Kind { Unknown, File, Stream };
    int fd_;
    Kind kind_ = Kind::Unknown;  // a regular file, or a pipe, terminal or device
    bool closed_ = false;
    std::atomic<int> error_{0};
};

StandardOutput& standardOutput();
StandardOutput& standardError();

// A std::ostream onto a StandardOutput, for writers that stream (the unified diff of a large
// page), in pieces of 64 kB. A failed write fails the stream as well as the StandardOutput.
class StandardOutputStream final : public std::ostream {
public:
    explicit StandardOutputStream(StandardOutput& out) : std::ostream(&buffer_), buffer_(out) {}
    ~StandardOutputStream() override { flush(); }

private:
    class Buffer final : public std::streambuf {
    public:
        explicit Buffer(StandardOutput& out) : out_(out) { setp(bytes_, bytes_ + sizeof bytes_); }

    protected:
        int_type overflow(int_type c) override {
            if (sync() != 0) return traits_type::eof();
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                *pptr() = traits_type::to_char_type(c);
                pbump(1);
            }
            return traits_type::not_eof(c);
        }
        int sync() override {
            const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
            setp(bytes_, bytes_ + sizeof bytes_);
            return out_.write(pending) ? 0 : -1;
        }

    private:
        StandardOutput& out_;
        char bytes_[1 << 16];
    };
    Buffer buffer_;
};

// True once a stop signal arrived or standard output or standard error failed.
bool stopRequested();

// What the process ends with: the status of its work, unless output failed (2, with one line on
// standard error naming the stream and the reason, while standard error still works) or a stop
// signal arrived (128 + its number). Flushes and closes both streams first.
int finishProcess(int status);

}  // namespace talvora
