#include "cli/site_command.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "cli/memory_budget.h"
#include "cli/page_hints.h"
#include "cli/parallel_conversion.h"
#include "cli/process_guard.h"
#include "cli/shown_name.h"
#include "cli/shrink_guard.h"
#include "cli/stoppable_file_service.h"
#include "cli/terminal_toolkit.h"
#include "cli/unified_diff.h"
#include "files/leftover_temps.h"
#include "files/owned_handle.h"
#include "runs/ordered_parallel.h"
#include "runs/site_run.h"
#include "runs/window_text.h"
#include "transform/compiled_engine.h"
#include "transform/mark_alignment.h"
#include "transform/mark_spelling.h"

namespace talvora {
namespace {

void say(const std::string& line) { standardError().write("talvora-cli: " + line + "\n"); }

void printError(const std::string& path, const IoFailure& failure) {
    say(shownName(path) + ": " + failure.text());
}

void sayFewerThreads(int started, int asked) {
    say("only " + std::to_string(started) + " of " + std::to_string(asked) +
        " threads could be started; going on with " + std::to_string(started));
}

// After a run that a signal stopped: how far it got.
void sayStopped(std::size_t done, std::size_t total) {
    if (const int signal = stopSignal())
        say("stopped by " + signalName(signal) + " after " + std::to_string(done) + " of " +
            std::to_string(total) + " files; the others were not touched");
}

// Leftovers of killed runs in the folders of the files about to be rewritten, one line each.
// The walks to the files' folders are done on up to jobs threads.
void cleanUpFolders(FileService& files, const std::vector<NamedFile>& items, int jobs) {
    std::set<std::string> folders;
    std::vector<std::string> folderOfItem(items.size());
    (void)forEachInOrder(
        items.size(), jobs,
        [&](std::size_t i) {
            try {
                FileService::Handle folder = 0;
                std::string name, real;
                if (items[i].failure || files.openParent(items[i].path, folder, name, real) != 0)
                    return;
                OpenFolder(files, folder).reset();
                folderOfItem[i] = name == "." ? real : folderOf(real);
            } catch (...) {
                // Out of memory: that folder is not swept this time.
            }
        },
        [&](std::size_t i) {
            if (!folderOfItem[i].empty()) folders.insert(std::move(folderOfItem[i]));
        });
    for (const std::string& dir : folders) {
        std::vector<std::string> removed;
        removeLeftoverTemps(files, dir, removed);
        if (!removed.empty())
            say("removed " + std::to_string(removed.size()) +
                " leftover temporary files of a stopped run in " + shownName(dir));
    }
}

// The one warning line for a page that the default mode would change only in its line ends.
constexpr const char* kUtf8Warning =
    "warning: no Lao references, only Lao UTF-8 characters, which --utf8 converts";

bool needsUtf8Warning(const RewriteSettings& settings, std::string_view bytes) {
    const DocumentOptions& doc = settings.document;
    return !doc.utf8 && !doc.strip && laoOnlyAsUtf8(bytes);
}

void warnIfLaoOnlyAsUtf8(const CliOptions& options, const std::string& name,
                         std::string_view bytes) {
    if (needsUtf8Warning(options.settings, bytes)) say(name + ": " + kUtf8Warning);
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

int rewrite(const CliOptions& options, std::vector<NamedFile> items, FileService& system) {
    cleanUpFolders(system, items, options.jobs);
    // Once stopped, no document is opened and no temporary file made: what is under way either
    // finishes or is left as it was.
    StoppableFileService files(system, stopRequested);
    TerminalToolkit toolkit(standardOutput(), standardError(),
                            options.progress && ::isatty(STDERR_FILENO) != 0);
    const std::size_t total = items.size();
    const RewriteSettings settings = options.settings;
    // Pages found on the worker threads, warned about on the logging thread after their line.
    std::mutex utf8Mutex;
    std::set<std::string> utf8Pages;
    SiteRun run{std::move(items), files, toolkit, nullptr, options.jobs};
    auto inspectorFor = [&](const NamedFile& item) {
        return [&](const std::string& bytes) {
            if (!needsUtf8Warning(settings, bytes)) return;
            std::lock_guard<std::mutex> lock(utf8Mutex);
            utf8Pages.insert(item.path);
        };
    };
    // Files committed in groups: one journal commit and one sync per folder for each group
    // instead of for each file; a file another run holds is rewritten on its own.
    run.stagedJob = [&](const NamedFile& item, StagedReplacement& staged) {
        const IoFailure f =
            stageRewrite(files, settings, item.path, staged, inspectorFor(item), item.within);
        return givenUpWhenStopped(f, stopRequested());
    };
    run.job = [&](const NamedFile& item) {
        const IoFailure f =
            rewriteFile(files, settings, item.path, inspectorFor(item), item.within);
        return givenUpWhenStopped(f, stopRequested());
    };
    run.quiet = options.quiet;
    run.afterLog = [&](std::size_t i) {
        const NamedFile& item = run.items[i];
        bool warn = false;
        {
            std::lock_guard<std::mutex> lock(utf8Mutex);
            warn = utf8Pages.erase(item.path) > 0;
        }
        // The toolkit shows the path escaped, as every path of the log.
        if (warn) toolkit.reportFailure(item.path, kUtf8Warning);
    };
    run.stopped = stopRequested;
    run.fewerThreads = sayFewerThreads;
    runSite(run);
    sayStopped(static_cast<std::size_t>(run.logged), total);
    return run.numErrors == 0 ? 0 : 1;
}

// The standard input filter's output: the rules on the text as it is, no line ends added.
std::string filteredText(const RewriteSettings& settings, std::string_view text,
                         MarkChanges* changes = nullptr) {
    const DocumentOptions& doc = settings.document;
    return transformDocument(
        text, settings.byteExact() ? doc : DocumentOptions{.engine = doc.engine}, changes);
}

struct Preview {
    IoFailure failure;
    std::string before, after;
    MarkChanges changes;
};

// The command that converts the files --check found, with the options that change the result.
std::string fixCommand(const CliOptions& options, const std::vector<std::string>& names) {
    const DocumentOptions& doc = options.settings.document;
    std::string command = "talvora-cli";
    if (doc.strip) command += " --strip";
    if (doc.skipMarkup) command += " --skip-markup";
    if (doc.utf8) command += " --utf8";
    bool dash = false;
    for (const std::string& name : names) dash |= name.size() > 1 && name[0] == '-';
    if (dash) command += " --";
    for (const std::string& name : names) {
        command += ' ';
        command += shellWord(name);
    }
    return command;
}

// --check, --dry-run and --show-marks: the new content of every file, nothing written. A
// single item "-" with stdinBytes is standard input. Memory running out while one file is read,
// converted or compared is an error of that file.
int preview(const CliOptions& options, const std::vector<NamedFile>& items, FileService& files,
            const std::string* stdinBytes = nullptr) {
    std::vector<Preview> results(items.size());
    bool anyError = false, anyChange = false;
    MarkChanges total;
    long long changedFiles = 0, failedFiles = 0;
    std::vector<std::string> changedNames;
    // Windows consoles take escape sequences only when told to: no colour there.
    const bool colour = !kWindows && options.mode == CliMode::ShowMarks && stdoutIsTerminal() &&
                        std::getenv("NO_COLOR") == nullptr;
    // The counts come with the transform; only the dry run's summary needs them.
    const bool counts = options.mode == CliMode::DryRun && !options.diff;
    StandardOutput& out = standardOutput();
    const std::size_t done = forEachInOrder(
        items.size(), options.jobs,
        [&](std::size_t i) {
            Preview& p = results[i];
            if (items[i].failure) {
                p.failure = items[i].failure;
                return;
            }
            try {
                if (stdinBytes != nullptr) {
                    // What "talvora-cli -" would write: the filter keeps the line ends.
                    if ((p.failure = encodingFailure(*stdinBytes))) return;
                    p.before = *stdinBytes;
                    p.after =
                        filteredText(options.settings, p.before, counts ? &p.changes : nullptr);
                    return;
                }
                LoadedFile file;
                if ((p.failure = loadFile(files, items[i].path, file, items[i].within))) return;
                p.before = std::move(file.bytes);
                file.close();
                // The window's rewrite refuses an empty file and leaves it as it is: no change.
                if (p.before.empty() && !options.settings.byteExact()) return;
                p.failure = newContentOf(options.settings, p.before, p.after,
                                         counts ? &p.changes : nullptr);
            } catch (...) {
                p = Preview{failureOfCurrentException(), {}, {}, {}};
            }
        },
        [&](std::size_t i) {
            Preview& p = results[i];
            const std::string& name = items[i].name;
            if (!p.failure) {
                try {
                    warnIfLaoOnlyAsUtf8(options, name, p.before);
                    const bool changed = p.before != p.after;
                    std::string text;
                    if (options.mode == CliMode::Check) {
                        if (changed) {
                            changedNames.push_back(items[i].path);
                            if (!options.quiet && stdinBytes == nullptr) text = name + "\n";
                        }
                    } else if (options.mode == CliMode::ShowMarks) {
                        if (items.size() > 1) text = "==> " + name + " <==\n";
                        text += withVisibleMarks(p.after, colour);
                        if (!p.after.empty() && p.after.back() != '\n') text += "\n";
                    } else if (options.diff) {
                        StandardOutputStream diff(out);
                        writeUnifiedDiff(diff, name, p.before, p.after);
                    } else {
                        const MarkChanges& c = p.changes;
                        total.added += c.added;
                        total.removed += c.removed;
                        if (!options.quiet)
                            text = name + ": " + std::to_string(c.added) + " marks added, " +
                                   std::to_string(c.removed) + " removed" +
                                   (changed ? "" : ", unchanged") + "\n";
                    }
                    anyChange |= changed;
                    changedFiles += changed;
                    out.write(text);
                } catch (...) {
                    // Memory may run out here too (the diff of a large page): that page's error.
                    p.failure = failureOfCurrentException();
                }
            }
            if (p.failure) {
                anyError = true;
                ++failedFiles;
                printError(items[i].path, p.failure);
            }
            p = Preview{};
        },
        ParallelControl{stopRequested, sayFewerThreads});
    if (options.mode == CliMode::DryRun && !options.diff)
        out.write("total: " + std::to_string(total.added) + " marks added, " +
                  std::to_string(total.removed) + " removed; " + std::to_string(changedFiles) +
                  " of " + std::to_string(done) + " files would change\n");
    if (options.mode == CliMode::Check) {
        if (stdinBytes != nullptr) {
            if (anyChange)
                out.write("standard input would change; to convert it: " +
                          fixCommand(options, {"-"}) + " <IN >OUT\n");
            else if (!anyError)
                out.write("standard input would not change\n");
        } else {
            std::string line = std::to_string(changedFiles) + " of " + std::to_string(done) +
                               " files would change";
            if (failedFiles > 0) line += ", " + std::to_string(failedFiles) + " cannot be read";
            if (anyChange) line += "; to convert them: " + fixCommand(options, changedNames);
            out.write(line + "\n");
        }
    }
    sayStopped(done, items.size());
    if (anyError) return 2;
    return options.mode == CliMode::Check && anyChange ? 1 : 0;
}

}  // namespace

int runFiles(const CliOptions& options) {
    for (const std::string& p : options.paths) {
        if (p == "-") {
            say("- (standard input) cannot be combined with files");
            return 2;
        }
    }
    auto files = makeSystemFileService();
    const std::string suffix = options.settings.backupSuffix.value_or(".bak");
    std::vector<std::string> skipped;
    std::vector<NamedFile> items = itemsFromArguments(*files, options.paths, options.recursive,
                                                      suffix, options.excludes, &skipped);
    for (const std::string& line : skipped) say(shownName(line));
    for (NamedFile& item : items) item.name = shownName(item.name);
    if (options.mode == CliMode::Rewrite) {
        CliOptions inPlace = options;
        inPlace.settings.largestPage = largestPageInMemory();
        return rewrite(inPlace, std::move(items), *files);
    }
    return preview(options, items, *files);
}

namespace {

// Standard input's bytes, without a copy the conversion does not need: a regular file is mapped
// (from the stream's current offset; not on Windows), anything else is read whole into memory
// that is grown without being filled first. A mapped file that another program shrinks reads as
// zeros from there on (shrink_guard.h): shrank() says whether what was read is the file's.
class StandardInput {
public:
    StandardInput() = default;
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    ~StandardInput() {
#ifndef _WIN32
        if (map_) {
            unguardMapping();
            ::munmap(map_, mapSize_);
        }
#endif
        std::free(buf_);
    }

    bool open(int fd) {
        fd_ = fd;
#ifndef _WIN32
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= 0 && at <= st.st_size) {
                mapSize_ = static_cast<std::size_t>(st.st_size);
                void* map = ::mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (map != MAP_FAILED && !guardMapping(map, mapSize_))
                    ::munmap(map, mapSize_);
                else if (map != MAP_FAILED) {
                    map_ = map;
                    ::madvise(map_, mapSize_, MADV_SEQUENTIAL);
                    text_ = std::string_view(static_cast<const char*>(map_) + at,
                                             mapSize_ - static_cast<std::size_t>(at));
                    return true;
                }
            }
        }
#endif
        return readAll(fd);
    }

    std::string_view text() const { return text_; }
    bool shrank() const { return map_ != nullptr && fileShrank(); }

    // The first n bytes of the text will not be read again: mapped pages of them leave this
    // process's memory (the system keeps them cached), so only a window of a large page stays.
    void release([[maybe_unused]] std::size_t n) {
#ifndef _WIN32
        if (!map_) return;
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const auto* base = static_cast<const char*>(map_);
        const std::size_t upTo = (static_cast<std::size_t>(text_.data() - base) + n) / page * page;
        if (upTo > released_) {
            ::madvise(static_cast<char*>(map_) + released_, upTo - released_, MADV_DONTNEED);
            released_ = upTo;
        }
#endif
    }

    // Leaves the stream's offset after the text, as reading it would have.
    void finish() {
        if (map_) (void)::lseek(fd_, static_cast<off_t>(mapSize_), SEEK_SET);
    }

private:
    bool readAll(int fd) {
        std::size_t cap = 1 << 20, used = 0;
        for (;;) {
            if (used == cap || !buf_) {
                if (buf_) cap *= 2;
                char* p = static_cast<char*>(std::realloc(buf_, cap));
                if (!p) return false;
                buf_ = p;
            }
            const ssize_t n = ::read(fd, buf_ + used, cap - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        text_ = std::string_view(buf_, used);
        return true;
    }

    int fd_ = -1;
    void* map_ = nullptr;  // the mapping, if the text is mapped
    std::size_t mapSize_ = 0, released_ = 0;
    char* buf_ = nullptr;
    std::string_view text_;
};

}  // namespace

int filterStandardInput(const CliOptions& options) {
    if (options.settings.backupSuffix || options.recursive) {
        say("standard input (-) takes no --backup and no -r");
        return 2;
    }
    // Standard input and output are the filter's data, not a log: the null device that stands in
    // for a closed one would make an empty page of nothing, or swallow the page.
    const bool pageOut =
        options.mode == CliMode::Rewrite || options.mode == CliMode::ShowMarks || options.diff;
    if (closedAtStart(STDIN_FILENO) || (pageOut && closedAtStart(STDOUT_FILENO))) {
        say(std::string(closedAtStart(STDIN_FILENO) ? "cannot read standard input: "
                                                    : "cannot write standard output: ") +
            errorText(EBADF));
        return 2;
    }
    // A mapped file that another program shrank: what was read after its new end is not the
    // page's, so nothing converted from it is written.
    const auto sayShrank = [] {
        say("cannot read standard input: the file shrank while it was read; the output holds "
            "the conversion of its beginning only");
    };
    try {
        StandardInput in;
        if (!in.open(STDIN_FILENO)) {
            const int err = errno;
            say(err == ENOMEM ? "standard input: out of memory"
                              : "cannot read standard input: " + errorText(err));
            return 2;
        }
        if (options.mode != CliMode::Rewrite) {
            auto files = makeSystemFileService();
            const std::string text(in.text());
            if (in.shrank()) {
                say("cannot read standard input: the file shrank while it was read");
                return 2;
            }
            return preview(options, {NamedFile{"-", "-", {}, {}}}, *files, &text);
        }
        if (const IoFailure f = encodingFailure(in.text())) {
            say("standard input: " + f.text());
            return 2;
        }
        warnIfLaoOnlyAsUtf8(options, "-", in.text());
        const DocumentOptions& doc = options.settings.document;
        // A failed write is reported when the process ends (finishProcess).
        StandardOutput& out = standardOutput();
        const auto writePiece = [&in, &out](std::string_view piece, std::size_t done) {
            // The piece and what the engine looked at beyond it were read before any fault
            // was handled in their pages, or the fault is seen here.
            if (in.shrank() || !out.write(piece)) return false;
            in.release(done);
            return true;
        };
        if (!options.settings.byteExact() && doc.engine == EngineKind::Compiled) {
            // A long text is converted in pieces on -j threads; otherwise the result leaves in
            // pieces of about a megabyte from one reused buffer.
            if (worthConvertingInParallel(in.text().size(), options.jobs))
                (void)convertInParallel(in.text(), options.jobs, writePiece);
            else
                (void)compiledTransformInChunks(in.text(), writePiece);
        } else if (doc.strip && !doc.skipMarkup) {
            // The removal of the marks of the whole page, whatever the other options, leaves in
            // pieces as it goes.
            (void)stripMarksInChunks(in.text(), writePiece);
        } else {
            const std::string result = filteredText(options.settings, in.text());
            if (!in.shrank()) out.write(result);
        }
        if (in.shrank()) {
            sayShrank();
            return 2;
        }
        in.finish();
    } catch (const std::bad_alloc&) {
        say("standard input: out of memory");
        return 2;
    }
    return 0;
}

}  // namespace talvora
