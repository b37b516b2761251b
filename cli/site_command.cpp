#include "cli/site_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "cli/mark_count.h"
#include "cli/terminal_toolkit.h"
#include "cli/unified_diff.h"
#include "files/leftover_temps.h"
#include "runs/ordered_parallel.h"
#include "runs/site_run.h"

namespace talvora {
namespace {

void printError(const std::string& path, const IoFailure& failure) {
    std::cerr << "talvora-cli: " << path << ": " << failure.text() << "\n";
}

// Leftovers of killed runs in the folders of the files about to be rewritten, one line each.
void cleanUpFolders(FileService& files, const std::vector<NamedFile>& items) {
    std::set<std::string> folders;
    for (const NamedFile& item : items) {
        std::string real;
        if (files.resolve(folderOf(item.path), real) == 0) folders.insert(real);
    }
    for (const std::string& dir : folders) {
        std::vector<std::string> removed;
        removeLeftoverTemps(files, dir, removed);
        if (!removed.empty())
            std::cerr << "talvora-cli: removed " << removed.size()
                      << " leftover temporary files of a stopped run in " << dir << "\n";
    }
}

int rewrite(const CliOptions& options, std::vector<NamedFile> items, FileService& files) {
    cleanUpFolders(files, items);
    TerminalToolkit toolkit(stdout, stderr, ::isatty(STDERR_FILENO) != 0);
    const RewriteSettings settings = options.settings;
    SiteRun run{std::move(items), files, toolkit,
                [&files, &settings](const NamedFile& item) {
                    return rewriteFile(files, settings, item.path);
                },
                options.jobs};
    runSite(run);
    return run.numErrors == 0 ? 0 : 1;
}

struct Preview {
    IoFailure failure;
    std::string before, after;
};

// --check and --dry-run: the new content of every file, nothing written.
int preview(const CliOptions& options, const std::vector<NamedFile>& items, FileService& files) {
    std::vector<Preview> results(items.size());
    bool anyError = false, anyChange = false;
    MarkChanges total;
    long long changedFiles = 0;
    forEachInOrder(
        items.size(), options.jobs,
        [&](std::size_t i) {
            Preview& p = results[i];
            if (items[i].failure) {
                p.failure = items[i].failure;
                return;
            }
            LoadedFile file;
            if ((p.failure = loadFile(files, items[i].path, file))) return;
            p.before = std::move(file.bytes);
            // The window's rewrite refuses an empty file and leaves it as it is: no change.
            if (p.before.empty() && !options.settings.byteExact()) return;
            try {
                p.failure = newContentOf(options.settings, p.before, p.after);
            } catch (const std::exception&) {
                p.failure = kOutOfMemory;
            }
        },
        [&](std::size_t i) {
            Preview& p = results[i];
            const std::string& name = items[i].name;
            if (p.failure) {
                anyError = true;
                printError(items[i].path, p.failure);
                return;
            }
            const bool changed = p.before != p.after;
            anyChange |= changed;
            if (options.mode == CliMode::Check) {
                if (changed) std::cout << name << "\n";
            } else if (options.diff) {
                std::cout << unifiedDiff(name, p.before, p.after);
            } else {
                const MarkChanges c = countMarkChanges(p.before, p.after);
                total.added += c.added;
                total.removed += c.removed;
                changedFiles += changed;
                std::cout << name << ": " << c.added << " marks added, " << c.removed << " removed"
                          << (changed ? "" : ", unchanged") << "\n";
            }
            std::cout.flush();
            p = Preview{};
        });
    if (options.mode == CliMode::DryRun && !options.diff)
        std::cout << "total: " << total.added << " marks added, " << total.removed << " removed; "
                  << changedFiles << " of " << items.size() << " files would change\n";
    std::cout.flush();
    if (anyError) return 2;
    return options.mode == CliMode::Check && anyChange ? 1 : 0;
}

}  // namespace

int runFiles(const CliOptions& options) {
    for (const std::string& p : options.paths) {
        if (p == "-") {
            std::cerr << "talvora-cli: - (standard input) cannot be combined with files\n";
            return 2;
        }
    }
    auto files = makeSystemFileService();
    const std::string suffix = options.settings.backupSuffix.value_or(".bak");
    std::vector<NamedFile> items =
        itemsFromArguments(*files, options.paths, options.recursive, suffix);
    if (options.mode == CliMode::Rewrite) return rewrite(options, std::move(items), *files);
    return preview(options, items, *files);
}

namespace {

// Whole-stream reads and writes in large blocks: a character-wise stream would cost about as
// much as the conversion of a large page itself.
bool readAllOf(int fd, std::string& text) {
    constexpr std::size_t kChunk = 1 << 20;
    // A file's size is known: room for all of it at once, so that the text is not copied, nor
    // fresh memory touched, again and again while it grows.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size) + kChunk);
    std::size_t used = 0;
    for (;;) {
        text.resize(used + kChunk);
        const ssize_t n = ::read(fd, text.data() + used, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    return true;
}

bool writeAllTo(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int filterStandardInput(const CliOptions& options) {
    if (options.mode != CliMode::Rewrite || options.settings.backupSuffix || options.recursive) {
        std::cerr << "talvora-cli: standard input (-) takes only --strip, --skip-markup, --utf8\n";
        return 2;
    }
    std::string text;
    if (!readAllOf(STDIN_FILENO, text)) {
        std::cerr << "talvora-cli: cannot read standard input\n";
        return 2;
    }
    const DocumentOptions& doc = options.settings.document;
    text = options.settings.byteExact() ? transformDocument(text, doc)
                                        : transformText(text, doc.engine);
    if (!writeAllTo(STDOUT_FILENO, text)) {
        std::cerr << "talvora-cli: cannot write standard output\n";
        return 2;
    }
    return 0;
}

}  // namespace talvora
