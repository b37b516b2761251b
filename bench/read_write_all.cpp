// The filter's floor: reads all of standard input and writes it to standard output, nothing else.
// The buffer is sized from the file's size when standard input is a file, and grown otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main() {
    struct stat st {};
    std::size_t cap = 1 << 20;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        cap = static_cast<std::size_t>(st.st_size) + 1;
    char* buf = static_cast<char*>(std::malloc(cap));
    std::size_t used = 0;
    for (;;) {
        if (used == cap) {
            cap *= 2;
            buf = static_cast<char*>(std::realloc(buf, cap));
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
    std::free(buf);
    return 0;
}
