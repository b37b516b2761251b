// What went wrong with one file, for people: the step that failed and the system's reason.
// Errors are values at the file boundary: every operation of this layer returns one, and an
// empty one is success.
#pragma once

#include <exception>
#include <string>

namespace talvora {

struct [[nodiscard]] IoFailure {
    const char* step = nullptr;
    int code = 0;        // errno, or 0 when the step has no system error
    std::string detail;  // a further reason in words (an exception's own text), or empty

    explicit operator bool() const { return step != nullptr; }
    std::string text() const;
};

// Failures that are not the system's: a document without any line, and memory running out
// (the document is then untouched).
inline const IoFailure kNoLine{"the file holds no line", 0, {}};
inline const IoFailure kOutOfMemory{"out of memory; the file is left as it is", 0, {}};

// The failure an exception stands for: running out of memory, or the exception's own text.
// Call it inside a catch block only.
IoFailure failureOfCurrentException();

}  // namespace talvora
