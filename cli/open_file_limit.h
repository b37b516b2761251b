// How much of a run fits the process's limit on open files (ulimit -n): each file started
// holds a few descriptors until its group is committed and closed, so under a low limit the
// run starts fewer files at a time, on fewer threads, instead of failing the files that find
// no descriptor left.
#pragma once

#include <cstddef>

namespace talvora {

struct OpenFileBudget {
    int jobs;
    std::size_t commitGroup;  // the most files staged at once (SiteRun::commitGroup)
};

// The threads and the group size that fit under the limit, at most jobs and kCommitGroup.
OpenFileBudget openFileBudget(int jobs);

}  // namespace talvora
