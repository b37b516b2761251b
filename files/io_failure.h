// What went wrong with one file, for people: the step that failed and the system's reason.
// Errors are values at the file boundary: every operation of this layer returns one, and an
// empty one is success. Code that acts on a failure asks its kind, never its text.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace talvora {

struct [[nodiscard]] IoFailure {
    enum class Kind : unsigned char {
        Failed,           // a step failed, with the system's error or without one
        NoLine,           // the document holds no line
        OutOfMemory,      // memory ran out; the document is untouched
        LockBusy,         // another run of the tool (or another name in this run) holds it
        LockedElsewhere,  // another program held its lock longer than a run waits
        NotStarted,       // given up untouched because the run was stopped
    };

    const char* step = nullptr;
    int code = 0;        // errno, or 0 when the step has no system error
    std::string detail;  // a further reason in words (an exception's own text), or empty
    Kind kind = Kind::Failed;

    // A step that failed with the system's error code (0 for none).
    static IoFailure failed(const char* step, int code = 0) { return {step, code, {}}; }
    // A step that failed for a reason given in words.
    static IoFailure because(const char* step, std::string detail) {
        return {step, 0, std::move(detail)};
    }
    // A failure of one of the kinds that are not a system's error, with its fixed text.
    static IoFailure of(Kind kind, const char* text) { return {text, 0, {}, kind}; }

    explicit operator bool() const { return step != nullptr; }
    bool is(Kind k) const { return step != nullptr && kind == k; }
    std::string text() const;
};

// Failures that are not the system's: a document without any line, and memory running out
// (the document is then untouched).
inline const IoFailure kNoLine = IoFailure::of(IoFailure::Kind::NoLine, "the file holds no line");
inline const IoFailure kOutOfMemory =
    IoFailure::of(IoFailure::Kind::OutOfMemory, "out of memory; the file is left as it is");

// The failure an exception stands for: running out of memory, or the exception's own text.
// Call it inside a catch block only.
IoFailure failureOfCurrentException();

}  // namespace talvora
