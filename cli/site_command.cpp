#include "cli/site_command.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cli/json_report.h"
#include "cli/memory_budget.h"
#include "cli/name_list.h"
#include "cli/open_file_limit.h"
#include "cli/page_hints.h"
#include "cli/parallel_conversion.h"
#include "cli/process_guard.h"
#include "cli/shown_name.h"
#include "cli/shrink_guard.h"
#include "cli/stoppable_file_service.h"
#include "cli/terminal_reporter.h"
#include "cli/unified_diff.h"
#include "files/backup_names.h"
#include "files/leftover_temps.h"
#include "files/owned_handle.h"
#include "runs/ordered_parallel.h"
#include "runs/site_run.h"
#include "runs/window_text.h"
#include "transform/converter.h"
#include "transform/mark_alignment.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"
#include "transform/reuse_pool.h"
#include "transform/visible_marks.h"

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

// Leftovers of killed runs in the folders of the files about to be rewritten, one line each,
// and the earlier backups that such runs left aside. No file the run names is touched. The
// walks to the files' folders are done on up to jobs threads.
void cleanUpFolders(FileService& files, const std::vector<NamedFile>& items, int jobs, bool quiet) {
    std::set<std::string> folders;
    std::vector<std::string> folderOfItem(items.size());
    std::vector<std::optional<FileIdentity>> identityOfItem(items.size());
    std::vector<std::string> realOfItem(items.size());
    NamedFiles named;
    (void)forEachInOrder(
        items.size(), jobs,
        [&](std::size_t i) {
            try {
                FileService::Handle folder = 0;
                std::string name, real;
                if (items[i].failure || files.openParent(items[i].path, folder, name, real) != 0)
                    return;
                const OpenFolder open(files, folder);
                FileIdentity identity;
                if (name != "." && files.identifyAt(folder, name, identity) == 0)
                    identityOfItem[i] = identity;
                realOfItem[i] = real;
                folderOfItem[i] = name == "." ? real : folderOf(real);
            } catch (...) {
                // Out of memory: that folder is not swept this time.
                folderOfItem[i].clear();
            }
        },
        [&](std::size_t i) {
            if (identityOfItem[i]) named.files.push_back(*identityOfItem[i]);
            if (!realOfItem[i].empty()) named.realPaths.push_back(std::move(realOfItem[i]));
            if (!folderOfItem[i].empty()) folders.insert(std::move(folderOfItem[i]));
        });
    for (const std::string& dir : folders) {
        SweepOutcome outcome;
        sweepLeftovers(files, dir, named, outcome);
        // Notes, not failures: -q leaves them out.
        if (quiet) continue;
        if (!outcome.removed.empty())
            say("removed " + std::to_string(outcome.removed.size()) +
                " leftover temporary files of a stopped run in " + shownName(dir));
        const std::string inDir = dir + kPathSeparator;
        for (const auto& [aside, backup] : outcome.restored)
            say(shownName(inDir + backup) +
                ": put back, the earlier backup that a stopped run had moved aside");
        for (const auto& [aside, kept] : outcome.kept)
            say(shownName(inDir + kept) +
                ": kept, an earlier backup that a stopped run had moved aside as " +
                shownName(aside));
    }
}

// How long a run waits for a page that another program holds locked: TALVORA_LOCK_WAIT
// seconds (a decimal number), by default 10.
std::chrono::milliseconds lockWait() {
    constexpr std::chrono::milliseconds kDefault{10000};
    const char* text = std::getenv("TALVORA_LOCK_WAIT");
    if (text == nullptr || *text == '\0') return kDefault;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !(seconds >= 0) || seconds > 86400.0) return kDefault;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// With --json each file's object follows its log line.
class JsonLines final : public RunReporter {
public:
    JsonLines(RunReporter& to, std::function<void(const FileDone&)> line)
        : to_(to), line_(std::move(line)) {}
    void runStarted(int n) override { to_.runStarted(n); }
    void fileDone(const FileDone& done) override {
        to_.fileDone(done);
        line_(done);
    }
    void warning(std::string_view text) override { to_.warning(text); }
    void progress(int percent) override { to_.progress(percent); }
    void runEnded(const RunSummary& summary) override { to_.runEnded(summary); }

private:
    RunReporter& to_;
    std::function<void(const FileDone&)> line_;
};

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

int rewrite(const CliOptions& options, std::vector<NamedFile> items, FileService& system) {
    const OpenFileBudget budget = openFileBudget(options.jobs);
    // Stopped during the walk: no file is started, and no folder swept either.
    if (!stopRequested()) cleanUpFolders(system, items, budget.jobs, options.quiet);
    // Once stopped, no document is opened and no temporary file made: what is under way either
    // finishes or is left as it was.
    StoppableFileService files(system, stopRequested, lockWait());
    // -q draws no bar either: nothing at all unless something fails.
    TerminalReporter terminal(
        standardOutput(), standardError(),
        options.progress && !options.quiet && ::isatty(STDERR_FILENO) != 0,
        options.asWindow ? TerminalReporter::Texts::Window : TerminalReporter::Texts::Conversion,
        options.json    ? TerminalReporter::Lines::None
        : options.quiet ? TerminalReporter::Lines::Failures
                        : TerminalReporter::Lines::Everything);
    // With --json, what each page's conversion changes, worked out from its bytes as read.
    std::mutex reportMutex;
    std::map<std::string, FileReport> reports;
    const std::size_t total = items.size();
    const RewriteSettings settings = options.settings;
    SiteRun run{std::move(items), files, nullptr, budget.jobs};
    run.commitGroup = budget.commitGroup;
    auto inspectorFor = [&](const NamedFile& item) -> ReadInspector {
        if (!options.json) return {};
        return [&](const std::string& bytes) {
            FileReport report;
            std::string content;
            Lease<Converter> converter;
            const ConversionResult result =
                converter.get().convert(bytes, conversionOptionsOf(settings, true), content);
            // The file's own conversion fails the same way: it is not reported as converted.
            if (result.status == ConversionStatus::OutOfMemory) throw std::bad_alloc();
            if (result.ok()) {
                report.marks = result.changes;
                report.outcome = result.changed ? "converted" : "unchanged";
                report.lettersRewritten = lettersRewritten(bytes, content, settings.document);
            }
            std::lock_guard<std::mutex> lock(reportMutex);
            reports[item.path] = std::move(report);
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
        bool same = false;
        const IoFailure f =
            rewriteFile(files, settings, item.path, inspectorFor(item), item.within, &same);
        return JobResult{givenUpWhenStopped(f, stopRequested()), same};
    };
    run.stopped = stopRequested;
    ReportTotals totals;
    JsonLines json(terminal, [&](const FileDone& done) {
        FileReport report;
        {
            std::lock_guard<std::mutex> lock(reportMutex);
            const auto found = reports.find(run.items[done.first].path);
            if (found != reports.end()) report = found->second;
        }
        report.path = done.item.path;
        if (done.failure) {
            report = FileReport{done.item.path, "failed", {}, 0, done.failure.text()};
        } else if (report.outcome.empty()) {
            report.outcome = "converted";
        }
        totals.add(report);
        if (!options.quiet || done.failure) standardOutput().write(jsonFileLine(report));
    });
    const RunSummary summary =
        runSite(run, options.json ? static_cast<RunReporter&>(json) : terminal);
    if (options.json && (!options.quiet || summary.failed != 0))
        standardOutput().write(jsonSummaryLine("run", totals));
    sayStopped(static_cast<std::size_t>(summary.files), total);
    return summary.failed == 0 ? 0 : 1;
}

// The standard input filter's output in out: what a file of these bytes would become (nothing
// for an empty input, which the window's rewrite refuses). Fails only when memory runs out.
[[nodiscard]] bool filteredText(const RewriteSettings& settings, std::string_view text,
                                std::string& out, MarkChanges* changes = nullptr) {
    Lease<Converter> converter;
    const ConversionResult result =
        converter.get().convert(text, conversionOptionsOf(settings, changes != nullptr), out);
    if (result.status == ConversionStatus::OutOfMemory) return false;
    if (changes != nullptr) *changes = result.changes;
    return true;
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
    if (options.asWindow) command += " --as-window";
    if (doc.strip) command += " --strip";
    if (doc.utf8) command += " --utf8";
    if (!options.asWindow && !doc.skipTemplates) command += " --no-templates";
    if (!options.asWindow && !doc.skipCode) command += " --mark-code";
    if (doc.words) command += " --words";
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
                        escapeSequencesWanted();
    // The counts come with the transform; only the dry run's summary needs them.
    const bool counts = (options.mode == CliMode::DryRun && !options.diff) || options.json;
    ReportTotals reportTotals;
    // -l and -0 print the names as they are, for the programs that read them.
    const bool rawNames = options.listDifferent || options.nulNames;
    const char nameEnd = options.nulNames ? '\0' : '\n';
    StandardOutput& out = standardOutput();
    const std::size_t done = forEachInOrder(
        items.size(), openFileBudget(options.jobs).jobs,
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
                    if (!filteredText(options.settings, p.before, p.after,
                                      counts ? &p.changes : nullptr))
                        p = Preview{kOutOfMemory, {}, {}, {}};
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
                    const bool changed = p.before != p.after;
                    std::string text;
                    if (options.json) {
                        FileReport report{
                            items[i].path,
                            changed ? "would_change" : "unchanged",
                            p.changes,
                            changed ? lettersRewritten(p.before, p.after, options.settings.document)
                                    : 0,
                            {}};
                        reportTotals.add(report);
                        if (!options.quiet) text = jsonFileLine(report);
                    } else if (options.mode == CliMode::Check) {
                        if (changed) {
                            changedNames.push_back(items[i].path);
                            if (!options.quiet && rawNames)
                                text = items[i].path + nameEnd;
                            else if (!options.quiet && stdinBytes == nullptr)
                                text = name + "\n";
                        }
                    } else if (options.mode == CliMode::ShowMarks) {
                        if (items.size() > 1) text = "==> " + name + " <==\n";
                        text += withVisibleMarks(p.after, colour ? "\033[1;31m|\033[0m" : "|");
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
                if (options.json) {
                    const FileReport report{items[i].path, "failed", {}, 0, p.failure.text()};
                    reportTotals.add(report);
                    out.write(jsonFileLine(report));
                }
            }
            p = Preview{};
        },
        ParallelControl{stopRequested, sayFewerThreads});
    // The summaries go to standard error: standard output holds only the results.
    StandardOutput& err = standardError();
    // Once standard output failed, the one line that says so is all there is to say.
    const bool summary = (!options.quiet || anyError) && !out.failed();
    if (options.json && summary)
        out.write(
            jsonSummaryLine(options.mode == CliMode::Check ? "check" : "dry-run", reportTotals));
    // -l prints the names and nothing else.
    if (summary && !options.json && !options.listDifferent) {
        if (options.mode == CliMode::DryRun && !options.diff)
            err.write("talvora-cli: total: " + std::to_string(total.added) + " marks added, " +
                      std::to_string(total.removed) + " removed; " + std::to_string(changedFiles) +
                      " of " + std::to_string(done) + " files would change\n");
        if (options.mode == CliMode::Check && stdinBytes != nullptr) {
            if (anyChange)
                err.write("talvora-cli: standard input would change; to convert it: " +
                          fixCommand(options, {"-"}) + " <IN >OUT\n");
            else if (!anyError)
                err.write("talvora-cli: standard input would not change\n");
        } else if (options.mode == CliMode::Check) {
            std::string line = std::to_string(changedFiles) + " of " + std::to_string(done) +
                               " files would change";
            if (failedFiles > 0) line += ", " + std::to_string(failedFiles) + " cannot be read";
            if (anyChange) line += "; to convert them: " + fixCommand(options, changedNames);
            err.write("talvora-cli: " + line + "\n");
        }
    }
    sayStopped(done, items.size());
    if (anyError) return 2;
    return options.mode == CliMode::Check && anyChange ? 1 : 0;
}

}  // namespace

int runFiles(const CliOptions& given) {
    CliOptions options = given;
    if (given.filesFrom) {
        int error = 0;
        if (!readNameList(*given.filesFrom, given.nulNames, options.paths, error)) {
            say("--files-from " + shownName(*given.filesFrom) + ": " + errorText(error));
            return 2;
        }
    }
    for (const std::string& p : options.paths) {
        if (p == "-") {
            say("- (standard input) cannot be combined with files");
            return 2;
        }
    }
    const std::string suffix = options.settings.backupSuffix.value_or(".bak");
    // A backup that a walk would take for a page: every later run with -r would convert the
    // backups and skip nothing, or, skipping them by their suffix, skip real pages.
    if (options.settings.backupSuffix) {
        for (const std::string& p : options.paths) {
            if (!backupLooksLikePage(nameOf(p), suffix)) continue;
            say("--backup=" + shownName(suffix) +
                ": the backups would have .htm or .html names and be taken for pages; choose "
                "another suffix, such as .bak");
            return 2;
        }
    }
    auto files = makeSystemFileService();
    std::vector<std::string> skipped;
    // A stop during the walk ends it there; the run that follows then starts no file.
    std::vector<NamedFile> items =
        itemsFromArguments(*files, options.paths, options.recursive, suffix, options.excludes,
                           &skipped, stopRequested, options.ignoreFiles);
    // A numbered backup takes a number that no file has yet.
    if (options.settings.backupSuffix && options.mode == CliMode::Rewrite &&
        options.settings.backupNumbering != BackupNumbering::Numbered) {
        if (std::optional<BackupClash> clash = findBackupClash(*files, items, suffix)) {
            say("--backup=" + shownName(suffix) + ": the backup of " + shownName(clash->document) +
                " would replace " + shownName(clash->named) +
                ", which is named too; nothing was written");
            return 2;
        }
    }
    if (!options.quiet)
        for (const std::string& line : skipped) say(shownName(line));
    for (NamedFile& item : items) item.name = shownName(item.name);
    if (options.mode == CliMode::Rewrite) {
        CliOptions inPlace = options;
        inPlace.settings.largestPage = largestPageInMemory();
        return rewrite(inPlace, std::move(items), *files);
    }
    StoppableFileService reading(*files, stopRequested, lockWait(), false);
    return preview(options, items, reading);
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

// The page on standard input converted onto standard output as the options say; false when
// memory ran out. Nothing converted once the mapped file has shrunk is written: what was read
// after the fault is not the page's (the caller reports it).
bool convertStandardInput(const CliOptions& options, StandardInput& in, StandardOutput& out) {
    const ConversionOptions conversion = conversionOptionsOf(options.settings);
    ConversionStatus status = ConversionStatus::Ok;
    if (conversion.windowLines && options.settings.document.engine == EngineKind::Compiled) {
        // Nothing is written once the mapping has shrunk: what was read after the fault is not
        // the page's. The page's line text is made a stretch at a time, never whole, and the
        // mapped pages behind the output leave memory as it goes.
        const auto writePiece = [&out, &in](std::string_view piece, std::size_t done) {
            if (in.shrank()) return false;
            in.release(done);
            return out.write(piece);
        };
        if (worthConvertingInParallel(in.text().size(), options.jobs)) {
            // A long text: its stretches converted on -j threads.
            (void)convertLinesInParallel(in.text(), options.jobs, writePiece);
        } else {
            // The result leaves in pieces of about a megabyte from one reused buffer.
            Converter converter;
            status = converter.convertInChunks(in.text(), conversion, writePiece).status;
        }
    } else if (conversion.skipMarkup && !conversion.countMarks) {
        // The text-only conversion streams: from a mapped page, only a few chunks at a time stay
        // in memory, the pages behind the output given back as it leaves.
        const auto writePiece = [&out, &in](std::string_view piece, std::size_t done) {
            if (in.shrank()) return false;
            in.release(done);
            return out.write(piece);
        };
        if (worthConvertingInParallel(in.text().size(), options.jobs)) {
            // The page's spellings are settled over the whole page before it is cut.
            (void)convertTextOnlyInParallel(in.text(), optionsForPage(in.text(), conversion),
                                            options.jobs, writePiece);
        } else {
            Converter converter;
            status = converter.convertInChunks(in.text(), conversion, writePiece).status;
        }
    } else {
        std::string result;
        if (!filteredText(options.settings, in.text(), result)) return false;
        if (!in.shrank()) out.write(result);
    }
    return status != ConversionStatus::OutOfMemory;
}

}  // namespace

int filterStandardInput(const CliOptions& options) {
    if (options.settings.backupSuffix || options.recursive) {
        say("standard input (-) takes no --backup and no -r");
        return 2;
    }
    // Standard output is the page: no report may go into it.
    if (options.json && options.mode == CliMode::Rewrite) {
        say("--json cannot go with - alone, whose output is the page; use --check or --dry-run");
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
        // A failed write is reported when the process ends (finishProcess).
        if (!convertStandardInput(options, in, standardOutput())) {
            say("standard input: out of memory");
            return 2;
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
