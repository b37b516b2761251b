#include "cli/open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>

#include "runs/site_run.h"

namespace talvora {
namespace {

// Beside the files of the run: the standard streams, the walk's folders, a sweep's folder, what
// the libraries keep open.
constexpr std::size_t kReserved = 16;
// For each file under way: its folder, the page, the new file, and the replaced page waiting to
// be closed; one more for the steps of the walk to it.
constexpr std::size_t kPerFile = 5;

}  // namespace

OpenFileBudget openFileBudget(int jobs) {
    OpenFileBudget budget{jobs, kCommitGroup};
#ifndef _WIN32
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return budget;
    const auto available = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t files = available > kReserved ? (available - kReserved) / kPerFile : 0;
    budget.commitGroup = std::clamp<std::size_t>(files, 1, kCommitGroup);
    budget.jobs =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), budget.commitGroup));
#endif
    return budget;
}

}  // namespace talvora
