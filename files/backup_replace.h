// Replacing a document while keeping the version that was read as a backup beside it.
//
// The backup is FILE plus the suffix in the document's folder (for a symbolic link, beside the
// file it points to). It is made before the document is replaced and is durable by then: a hard
// link to the document where the file system allows one, else a copy that is written, given the
// document's mode and flushed. It reaches its name by an atomic rename, so an existing backup is
// never missing or partial. When the replacement fails, the backup that stood there before (or
// none) is put back: a backup is kept only when the replacement happened.
#pragma once

#include <string>
#include <string_view>

#include "files/safe_replace.h"

namespace talvora {

// folderSync as for replaceFile: the backup is durable before the document's rename either way.
IoFailure replaceFileWithBackup(FileService& files, const LoadedFile& file,
                                std::string_view newContent, const std::string& suffix,
                                FolderSync folderSync = FolderSync::Now);

}  // namespace talvora
