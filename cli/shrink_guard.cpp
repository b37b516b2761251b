#include "cli/shrink_guard.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace talvora {
namespace {

std::atomic<std::uintptr_t> gBase{0};
std::atomic<std::size_t> gSize{0};
std::atomic<bool> gShrank{false};
std::uintptr_t gPage = 4096;  // set before the handler can run
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free);

void restoreDefault() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

extern "C" void onBusError(int /*signal*/, siginfo_t* info, void* /*context*/) {
    const std::uintptr_t base = gBase.load(), size = gSize.load();
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (base == 0 || at < base || at >= base + size) {
        // Not the guarded file: returning retries the access, which now ends the process.
        restoreDefault();
        return;
    }
    const std::uintptr_t from = at / gPage * gPage;
    // The raw call: the handler must not go through a sanitizer's bookkeeping of mappings.
    const long mapped = ::syscall(SYS_mmap, from, base + size - from, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    gShrank.store(true);
    if (mapped == -1) restoreDefault();
}

bool installHandler() {
    static const bool installed = [] {
        gPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
}

}  // namespace

bool guardMapping(void* base, std::size_t size) {
    if (!installHandler()) return false;
    gShrank.store(false);
    gSize.store(size);
    gBase.store(reinterpret_cast<std::uintptr_t>(base));
    return true;
}

void unguardMapping() {
    gBase.store(0);
    gSize.store(0);
}

bool fileShrank() { return gShrank.load(); }

}  // namespace talvora

#else

namespace talvora {

bool guardMapping(void*, std::size_t) { return false; }
void unguardMapping() {}
bool fileShrank() { return false; }

}  // namespace talvora

#endif
