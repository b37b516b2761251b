#include "cli/memory_budget.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#endif

namespace talvora {

#ifndef _WIN32
namespace {

// A "Name:   123 kB" line of a /proc file, in bytes; 0 when it is not there.
std::uint64_t procField(const char* file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() ||
            line[name.size()] != ':')
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::uint64_t kb = 0;
        fields >> kb;
        return kb * 1024;
    }
    return 0;
}

}  // namespace
#endif

std::uint64_t usableMemory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    // A 32-bit process cannot use more than its own address space either.
    return std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
#else
    std::uint64_t usable = procField("/proc/meminfo", "MemAvailable");
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t used = procField("/proc/self/status", "VmSize");
        const std::uint64_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 1;
        usable = usable == 0 ? room : std::min(usable, room);
    }
    return usable;
#endif
}

std::uint64_t largestPageInMemory() {
    const std::uint64_t usable = usableMemory();
    if (usable == 0) return 0;
    return std::max<std::uint64_t>(usable / kMemoryPerPageByte, 1);
}

}  // namespace talvora
