#include "files/group_commit.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace talvora {

void StagedReplacement::release() {
    prepared.discard();
    file.close();
    stage = Stage::None;
}

std::vector<IoFailure> commitGroup(FileService& files,
                                   const std::vector<StagedReplacement*>& group) {
    using Stage = StagedReplacement::Stage;
    // Allocated before anything is renamed, so that running out of memory cannot stop a group
    // half committed.
    std::vector<IoFailure> outcome(group.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> synced;
    synced.reserve(group.size());
    // Every new file is on the disk before any of them takes its document's place.
    for (std::size_t k = 0; k < group.size(); ++k) {
        StagedReplacement& s = *group[k];
        if (s.stage != Stage::Prepared) continue;
        if ((outcome[k] = flushPrepared(files, s.prepared))) s.release();
    }
    for (std::size_t k = 0; k < group.size(); ++k) {
        StagedReplacement& s = *group[k];
        if (s.stage != Stage::Prepared) continue;
        if ((outcome[k] = commitFile(files, s.file, s.prepared, FolderSync::ByCaller)))
            s.release();
        else
            s.stage = Stage::Replaced;
    }
    // Each folder once, through a handle held since its document was read, so that no path is
    // looked up again. A folder that cannot be examined is synced on its own.
    for (StagedReplacement* s : group) {
        if (s->stage != Stage::Replaced) continue;
        FileIdentity folder;
        if (files.identifyFolder(s->file.folder(), folder) == 0) {
            const std::pair<std::uint64_t, std::uint64_t> id{folder.device, folder.inode};
            if (std::find(synced.begin(), synced.end(), id) != synced.end()) continue;
            synced.push_back(id);
        }
        // As after a single replacement: a folder that cannot be synced leaves the renames as
        // durable as the file system makes them; undoing them would be worse.
        (void)files.syncFolder(s->file.folder());
    }
    return outcome;
}

}  // namespace talvora
