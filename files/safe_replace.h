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

#include "files/file_service.h"
#include "files/io_failure.h"

namespace talvora {

// A document as it was read: where it really lives and which version was read.
struct LoadedFile {
    std::string realPath;
    FileIdentity identity;
    std::string bytes;
};

// Reads the whole regular file behind path (following symbolic links), checking every read.
IoFailure loadFile(FileService& files, const std::string& path, LoadedFile& out);

// Who makes the folder durable after the rename: replaceFile itself, or the caller, who syncs
// folderOf(file.realPath) before the new content counts as durable (a run over many files of a
// folder syncs it once after a group of them).
enum class FolderSync { Now, ByCaller };

// Replaces the loaded file's content by newContent, as described above.
IoFailure replaceFile(FileService& files, const LoadedFile& file, std::string_view newContent,
                      FolderSync folderSync = FolderSync::Now);

// The folder part and the name part of a path that has no trailing separator; on Windows both
// the backslash and the slash separate.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

}  // namespace talvora
