// The filter's floor: reads all of standard input into one buffer and writes it to standard
// output, nothing else. The buffer is sized from the file's size when standard input is a file,
// and grown otherwise.
//
// The sized buffer is an anonymous mapping on a 2 MB boundary marked for transparent huge pages:
// filled through 4 kB pages, a 10 MB page costs some 2,500 faults, each zero-filling its page,
// which took twice as long as the reading itself here. With --small-pages it comes from malloc,
// as the plainest program would have it.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

// Room for cap bytes on a huge-page boundary, or null.
char* hugeBuffer(std::size_t cap) {
    const std::size_t len = (cap + kHuge - 1) / kHuge * kHuge;
    void* map =
        ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto at = (reinterpret_cast<std::uintptr_t>(map) + kHuge - 1) / kHuge * kHuge;
    char* buf = reinterpret_cast<char*>(at);
    (void)::madvise(buf, len, MADV_HUGEPAGE);
    return buf;  // left to the end of the process, like the whole mapping
}

}  // namespace

int main(int argc, char** argv) {
    const bool smallPages = argc > 1 && std::strcmp(argv[1], "--small-pages") == 0;
    struct stat st {};
    std::size_t cap = 1 << 20;
    char* buf = nullptr;
    bool mapped = false;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        cap = static_cast<std::size_t>(st.st_size) + 1;
        if (!smallPages) mapped = (buf = hugeBuffer(cap)) != nullptr;
    }
    if (!buf) buf = static_cast<char*>(std::malloc(cap));
    std::size_t used = 0;
    for (;;) {
        if (used == cap) {
            if (mapped) {  // the file grew: go on in memory of malloc's
                char* bigger = static_cast<char*>(std::malloc(cap * 2));
                if (bigger) std::memcpy(bigger, buf, used);
                buf = bigger;
                mapped = false;
            } else {
                buf = static_cast<char*>(std::realloc(buf, cap * 2));
            }
            cap *= 2;
        }
        if (!buf) return 2;
        const ssize_t n = ::read(STDIN_FILENO, buf + used, cap - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 2;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    for (std::size_t done = 0; done < used;) {
        const ssize_t n = ::write(STDOUT_FILENO, buf + done, used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 2;
        done += static_cast<std::size_t>(n);
    }
    if (!mapped) std::free(buf);
    return 0;
}
