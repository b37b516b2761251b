// The site run's floor: the durable replacement of every file under a folder and nothing else,
// on N threads. Each file is read whole, written unchanged to a new temporary file beside it,
// flushed (fsync), renamed over the original, and its folder synced; with --folder-once each
// folder is synced once, after the last of its files, instead.
//
//   talvora_durable_floor [-j N] [--folder-once] DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

bool readAll(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    out.resize(ok ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t used = 0;
    while (ok && used < out.size()) {
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool replaceDurably(const std::string& path, const std::string& dir, bool syncDir) {
    std::string text;
    if (!readAll(path, text)) return false;
    const std::string temp = path + ".floor-tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return !syncDir || syncFolder(dir);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned jobs = 1;
    bool folderOnce = false;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-j" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--folder-once") {
            folderOnce = true;
        } else {
            root = a;
        }
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: talvora_durable_floor [-j N] [--folder-once] DIR\n");
        return 2;
    }
    // The files in the order of their folders, as a recursive run takes them.
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            byFolder[e.path().parent_path().string()].push_back(e.path().string());
    struct Item {
        std::string path, dir;
        std::atomic<int>* left;  // files of the folder not yet replaced
    };
    std::vector<Item> items;
    std::vector<std::atomic<int>> left(byFolder.size());
    std::size_t f = 0;
    for (auto& [dir, files] : byFolder) {
        left[f] = static_cast<int>(files.size());
        for (const std::string& p : files) items.push_back({p, dir, &left[f]});
        ++f;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < items.size();) {
                const Item& it = items[i];
                if (!replaceDurably(it.path, it.dir, !folderOnce)) failed = true;
                if (folderOnce && --*it.left == 0 && !syncFolder(it.dir)) failed = true;
            }
        });
    for (std::thread& t : threads) t.join();
    std::printf("%zu files in %zu folders replaced durably on %u threads%s\n", items.size(),
                byFolder.size(), jobs, folderOnce ? ", each folder synced once" : "");
    return failed ? 1 : 0;
}
