// Replacing documents in groups, so that a run over many files pays for one commit of the file
// system's journal per group instead of one per file, and each file is still durable before it
// is reported.
//
// Each document of a group is staged on its own (loaded, locked, its new content written beside
// it with its flush only started: safe_replace.h), then commitGroup flushes every staged file
// one after the other, renames each over its document (checked once more, as commitFile does),
// and syncs each folder of the group once. When commitGroup returns, every document it reports
// as replaced is durable, and every other one is byte for byte as it was, its temporary file
// removed.
#pragma once

#include <vector>

#include "files/safe_replace.h"

namespace talvora {

// One document's replacement waiting for its group.
struct StagedReplacement {
    enum class Stage {
        None,      // nothing to commit (nothing was written, or the staging failed)
        Prepared,  // the new content is beside the document, to be flushed and renamed
        Replaced,  // the document is in place already; only its folder is to be synced
    };
    Stage stage = Stage::None;
    LoadedFile file;
    PreparedFile prepared;

    // Closes what it holds, removing a temporary file that was not renamed.
    void release();
};

// Commits the group in order: the flushes, then the renames, then one sync per folder. Returns
// one entry per member: empty for a member now durable (or with nothing to commit), the failure
// of one that is left as it was. A failed flush or rename fails that member alone.
std::vector<IoFailure> commitGroup(FileService& files,
                                   const std::vector<StagedReplacement*>& group);

}  // namespace talvora
