// The guard over a mapped standard input: a read past the end of a file that another program
// truncated must give zeros and a flag, never SIGBUS, on any thread.
#include "cli/shrink_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

TEST(ShrinkGuard, AReadPastTheNewEndGivesZerosAndTheFlag) {
    const struct {
        const char* name;
        off_t keep;  // bytes left in the file
        int threads;
    } rows[] = {
        {"truncated to nothing", 0, 1},
        {"truncated to its first page", 4096, 1},
        {"truncated in the middle, read on four threads", 1 << 19, 4},
    };
    const std::size_t size = 1 << 20;
    for (const auto& row : rows) {
        test::TempDir dir;
        const std::string path = dir.file("page.html");
        test::writeFile(path, std::string(size, 'x'));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << row.name;
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ASSERT_NE(map, MAP_FAILED) << row.name;
        ASSERT_TRUE(guardMapping(map, size)) << row.name;
        EXPECT_FALSE(fileShrank()) << row.name;
        ASSERT_EQ(::truncate(path.c_str(), row.keep), 0) << row.name;

        const auto* bytes = static_cast<const char*>(map);
        std::vector<std::size_t> xs(static_cast<std::size_t>(row.threads));
        std::vector<std::thread> readers;
        const std::size_t share = size / xs.size();
        for (std::size_t t = 0; t < xs.size(); ++t)
            readers.emplace_back([&, t] {
                for (std::size_t i = t * share; i < (t + 1) * share; ++i) xs[t] += bytes[i] == 'x';
            });
        for (std::thread& r : readers) r.join();
        std::size_t kept = 0;
        for (std::size_t n : xs) kept += n;

        EXPECT_TRUE(fileShrank()) << row.name;
        // What is still the file's reads as the file; nothing past the new end does.
        EXPECT_LE(kept, static_cast<std::size_t>(row.keep)) << row.name;
        unguardMapping();
        ::munmap(map, size);
        ::close(fd);
    }
}

}  // namespace
}  // namespace talvora
