// How large a page talvora-cli converts in place. The conversion holds the page, its line text
// and its new content at once, and the strings grow as they are made: some three and a half
// times the page's size at its peak. A page larger than a quarter of the memory the process may
// use is refused before it is read, instead of pushing the machine into swap.
#pragma once

#include <cstdint>

namespace talvora {

// What one page's conversion may need, per byte of the page.
constexpr std::uint64_t kMemoryPerPageByte = 4;

// The memory the process may use now: what the system reports available (MemAvailable on
// Linux, the available physical memory on Windows), and no more than an address-space limit
// (RLIMIT_AS) leaves. 0 when it cannot be told.
std::uint64_t usableMemory();

// The largest page converted in place: usableMemory() / kMemoryPerPageByte, at least 1 byte;
// 0 (no limit) when the memory cannot be told.
std::uint64_t largestPageInMemory();

}  // namespace talvora
