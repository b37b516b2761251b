// What the Windows file service adds to FileService: whether a document replaced by a new file
// of the tool keeps its read-only mark. The command line keeps it, as it keeps every other
// attribute; the window, like the original, leaves the new file without it.
#pragma once

#include <memory>

#include "files/file_service.h"

namespace talvora {

enum class ReadOnlyMark { Dropped, Kept };

// A Windows file service whose renameAt, when it puts a new file of the tool (one made by
// createTempAt) in the place of a read-only file, marks the new file read-only (Kept) or not.
std::unique_ptr<FileService> makeWin32FileService(ReadOnlyMark mark);

// What makeSystemFileService gives from now on in this process; Dropped until it is set.
void setSystemReadOnlyMark(ReadOnlyMark mark);

}  // namespace talvora
