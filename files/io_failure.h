// What went wrong with one file, for people: the step that failed and the system's reason.
// Errors are values at the file boundary: every operation of this layer returns one, and an
// empty one is success.
#pragma once

#include <string>

namespace talvora {

struct [[nodiscard]] IoFailure {
    const char* step = nullptr;
    int code = 0;  // errno, or 0 when the step has no system error

    explicit operator bool() const { return step != nullptr; }
    std::string text() const;
};

// Failures that are not the system's: a document without any line, and memory running out
// while a document is converted (the document is then untouched).
inline constexpr IoFailure kNoLine{"the file holds no line", 0};
inline constexpr IoFailure kOutOfMemory{"out of memory", 0};

}  // namespace talvora
