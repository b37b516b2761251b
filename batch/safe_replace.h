// Reading a document whole and replacing it safely with new content.
//
// replaceFile writes the new content to a new, uniquely named temporary file in the document's
// own folder, checks every write, flushes it to the disk, gives it the document's owner, group
// and permission bits (made writable by the owner), checks that the document is still the
// version that was read, and renames the temporary file over it in one atomic step, then makes
// the folder durable. On every failure before the rename the temporary file is removed and the
// document stays byte for byte as it was. A symbolic link is followed: the file it points to is
// replaced in its own folder, and the link stays a link.
#pragma once

#include <string>
#include <string_view>

#include "batch/file_service.h"

namespace talvora {

// What went wrong, for people: the step that failed and the system's reason. Empty: success.
struct IoFailure {
    const char* step = nullptr;
    int code = 0;  // errno, or 0 when the step has no system error

    explicit operator bool() const { return step != nullptr; }
    std::string text() const;
};

// Failures that are not the system's: a document without any line, and memory running out
// while a document is converted (the document is then untouched).
inline constexpr IoFailure kNoLine{"the file holds no line", 0};
inline constexpr IoFailure kOutOfMemory{"not enough memory to convert the file", 0};

// A document as it was read: where it really lives and which version was read.
struct LoadedFile {
    std::string realPath;
    FileIdentity identity;
    std::string bytes;
};

// Reads the whole regular file behind path (following symbolic links), checking every read.
IoFailure loadFile(FileService& files, const std::string& path, LoadedFile& out);

// Replaces the loaded file's content by newContent, as described above.
IoFailure replaceFile(FileService& files, const LoadedFile& file, std::string_view newContent);

// The folder part and the name part of a path that has no trailing separator; on Windows both
// the backslash and the slash separate.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

}  // namespace talvora
