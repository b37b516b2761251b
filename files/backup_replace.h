// Replacing a document while keeping the version that was read as a backup beside it.
//
// The backup is FILE plus the suffix in the document's folder (for a symbolic link, beside the
// file it points to). It is made before the document is replaced and is durable by then: a hard
// link to the document where the file system allows one, else a copy with all of the
// document's attributes, flushed. It reaches its name by an atomic rename, so an existing backup
// is never missing or partial; a backup that is already a second name of the document is the
// old version as it stands. When the replacement fails, the backup that stood there before (or
// none) is put back: a backup is kept only when the replacement happened. The caller holds the
// document's lock (loadFile), so copies of the tool never interleave their backups of a page.
#pragma once

#include <string>
#include <string_view>

#include "files/safe_replace.h"

namespace talvora {

// folderSync and modes as for replaceFile: the backup is durable before the document's rename
// either way.
IoFailure replaceFileWithBackup(FileService& files, LoadedFile& file, std::string_view newContent,
                                const std::string& suffix, FolderSync folderSync = FolderSync::Now,
                                ModeKeeping modes = ModeKeeping::OwnerWritable);

// The same with the new content already prepared beside the document and flushed
// (finishPrepared with Flush::Now): the backup is made, then prepared put in place.
IoFailure replacePreparedWithBackup(FileService& files, LoadedFile& file, PreparedFile& prepared,
                                    const std::string& suffix,
                                    FolderSync folderSync = FolderSync::Now);

}  // namespace talvora
