// talvora-cli in hostile surroundings, as cron jobs, service units, pipelines and shells with
// limits start it: standard descriptors closed, output that cannot be written, stop signals in
// the middle of a run, limits on file size, memory and processes, and backups on a file system
// without hard links. Whatever happens, every document is old or new and whole, the log tells
// the truth, no temporary file stays, and no backup is lost.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "files/leftover_temps.h"
#include "tests/support/notation.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "transform/engine.h"
#include "transform/line_text.h"

namespace talvora {
namespace {

using test::fileExists;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::X;

const std::string kCli = TALVORA_CLI_PATH;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's shadow memory needs an unlimited space
#else
constexpr bool kSanitized = false;
#endif

bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// Outside CI a test that needs root or a mount may be skipped; in CI it fails with its reason.
#define SKIP_OUTSIDE_CI(reason)                                 \
    do {                                                        \
        if (inCi()) FAIL() << "cannot run in CI: " << (reason); \
        GTEST_SKIP() << (reason);                               \
    } while (0)

// The window's conversion by the compiled engine, which equals the reference engine's
// (tests/support/expected.h) and is quick enough for the sites of many large pages here.
std::string converted(const std::string& bytes) {
    std::string text;
    toLineText(bytes, text);
    return transformText(text);
}

// A page of about the given size with Lao references, spaces, markup and mixed line ends.
std::string laoPage(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    const char* tokens[] = {
        "3713 3762 3737", "\" \"", "3745 3780 3737",           "CRLF", "\"<p>\"",
        "3754 3761 3713", "LF",    "3713 3713 3747 3762 3722", "\".\""};
    std::string out;
    while (out.size() < bytes) out += X(tokens[rng() % 9]);
    return out + std::to_string(seed);
}

// What the child does before it becomes talvora-cli.
struct ChildSetup {
    std::string in = "/dev/null", out, err;  // files for descriptors 0, 1, 2
    int outFd = -1;                          // or a descriptor (a pipe's end) for 1
    std::vector<int> closed;                 // descriptors closed after the redirections
    std::vector<std::pair<int, rlim_t>> limits;
    uid_t uid = 0;  // non-zero: run as this user and group
    std::string workingDir;
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

pid_t spawn(const std::vector<std::string>& args, const ChildSetup& setup) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The signals exactly as a shell leaves them for a job: default actions, none blocked
    // (the test runner may ignore SIGPIPE, and that would be inherited).
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    auto redirect = [](const std::string& path, int fd, int flags) {
        if (path.empty()) return;
        const int f = ::open(path.c_str(), flags, 0644);
        if (f < 0 || ::dup2(f, fd) < 0) std::_Exit(126);
        if (f != fd) ::close(f);
    };
    redirect(setup.in, 0, O_RDONLY);
    redirect(setup.out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(setup.err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    if (setup.outFd >= 0 && ::dup2(setup.outFd, 1) < 0) std::_Exit(126);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (int fd : setup.closed) ::close(fd);
    for (const auto& [resource, value] : setup.limits) {
        const rlimit limit{value, value};
        if (::setrlimit(resource, &limit) != 0) std::_Exit(125);
    }
    if (setup.uid != 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(setup.uid) != 0 || ::setuid(setup.uid) != 0))
        std::_Exit(124);
    if (!setup.workingDir.empty() && ::chdir(setup.workingDir.c_str()) != 0) std::_Exit(123);
    for (const auto& [name, value] : setup.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // The leak check at exit needs a thread of its own, which a process limit may not allow.
    if (kSanitized && !setup.limits.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kCli.c_str()));
    // These runs are about what surrounds the rewrite: they use the window's, which rewrites
    // every file, unless they name a conversion of their own.
    static const std::string asWindow = "--as-window";
    bool ownConversion = false;
    for (const auto& a : args)
        ownConversion |= a == "--strip" || a == "--utf8" || a == "--skip-markup" ||
                         a == "--as-window" || a == "--words";
    if (!ownConversion) argv.push_back(const_cast<char*>(asWindow.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
}

struct Outcome {
    int exitCode = -1;  // -1: ended by a signal
    int signal = 0;
    std::string out, err;
};

Outcome waitFor(pid_t pid, const ChildSetup& setup) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    // A child stopped before it opened its output has none.
    auto contents = [](const std::string& path) {
        const bool device = path.rfind("/dev/", 0) == 0;
        return path.empty() || device || !fileExists(path) ? std::string() : readFile(path);
    };
    o.out = contents(setup.out);
    o.err = contents(setup.err);
    return o;
}

Outcome run(const std::vector<std::string>& args, const ChildSetup& setup) {
    return waitFor(spawn(args, setup), setup);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Pages in a folder "site" of a fresh temporary folder, with their bytes before a run; some
// with a backup from an earlier run. Logs go beside the folder.
struct Site {
    TempDir root;
    std::string dir = root.file("site");
    std::vector<std::string> paths, before;
    std::map<std::string, std::string> earlierBackups;

    Site(int pages, std::size_t bytes, unsigned seed, bool withEarlierBackups = false) {
        ::mkdir(dir.c_str(), 0755);
        for (int k = 0; k < pages; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/p%03d.html", k);
            paths.push_back(dir + name);
            before.push_back(laoPage(bytes + static_cast<std::size_t>(k % 7) * 1000,
                                     seed * 1000 + static_cast<unsigned>(k)));
            writeFile(paths.back(), before.back());
            if (withEarlierBackups && k % 2 == 0) {
                earlierBackups[paths.back()] = "earlier backup of " + paths.back();
                writeFile(paths.back() + ".bak", earlierBackups[paths.back()]);
            }
        }
    }
    std::string log(const char* name) const { return root.file(name); }

    // Leftover temporary files anywhere in the site, by name.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const std::string& name : TempDir::entriesOf(dir))
            if (temporaryFileOwner(name) != 0) found.push_back(name);
        return found;
    }
};

// Every page is either exactly as it was or exactly converted; its backup (with backups) is
// the page as it was when the page is converted, else the earlier backup or none. Returns the
// converted pages, adding failures to what went wrong.
std::set<std::string> checkPages(const Site& site, bool backups, const std::string& what) {
    std::set<std::string> converted_;
    for (std::size_t k = 0; k < site.paths.size(); ++k) {
        const std::string& path = site.paths[k];
        const std::string now = readFile(path);
        const bool isOld = now == site.before[k];
        const bool isNew = now == converted(site.before[k]);
        EXPECT_TRUE(isOld || isNew)
            << what << ": " << path << " is partial or foreign (" << now.size() << " bytes)";
        if (isNew) converted_.insert(path);
        const auto earlier = site.earlierBackups.find(path);
        const bool hadBackup = earlier != site.earlierBackups.end();
        if (backups && isNew) {
            EXPECT_TRUE(fileExists(path + ".bak") && readFile(path + ".bak") == site.before[k])
                << what << ": " << path << " converted without its backup";
        } else if (hadBackup) {
            EXPECT_TRUE(fileExists(path + ".bak") && readFile(path + ".bak") == earlier->second)
                << what << ": the earlier backup of " << path << " is lost";
        } else {
            EXPECT_FALSE(fileExists(path + ".bak")) << what << ": " << path;
        }
    }
    EXPECT_EQ(site.temporaries(), std::vector<std::string>{}) << what;
    return converted_;
}

// The log of a run that may have been stopped: nothing when it was stopped during the folder
// walk, else the start line, a line per page logged, the summary of the pages logged. Every page
// logged as inserted is converted, every other one is not. Returns how many pages were logged.
int checkLog(const Site& site, const std::string& out, const std::set<std::string>& converted_,
             const std::string& what) {
    const std::vector<std::string> lines = linesOf(out);
    // Stopped during the folder walk: the run never started, and logs nothing.
    if (lines.empty() && converted_.empty()) return 0;
    EXPECT_GE(lines.size(), 2u) << what << "\n" << out;
    if (lines.size() < 2) return 0;
    EXPECT_EQ(lines.front(), "Inserting " + std::to_string(site.paths.size()) + " files ...")
        << what;
    std::set<std::string> logged;
    int inserted = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string suffix = " inserted";
        EXPECT_TRUE(line.size() > suffix.size() &&
                    line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            << what << ": " << line;
        const std::string path = line.substr(0, line.size() - suffix.size());
        EXPECT_TRUE(logged.insert(path).second) << what << ": logged twice: " << path;
        EXPECT_EQ(converted_.count(path), 1u) << what << ": logged but not converted: " << path;
        ++inserted;
    }
    EXPECT_EQ(logged.size(), converted_.size()) << what << ": converted but not logged";
    EXPECT_EQ(lines.back(), std::to_string(inserted) + " files inserted") << what;
    return inserted;
}

// Waits, with a time limit, until the file holds the text.
bool waitForText(const std::string& path, const std::string& text, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fileExists(path) && readFile(path).find(text) != std::string::npos) return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;  // ended before that
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(CliProcess, ClosedStandardDescriptorNeverReachesADocument) {
    for (int closed : {0, 1, 2}) {
        Site site(40, 20000, 7 + static_cast<unsigned>(closed));
        ChildSetup setup;
        setup.out = site.log("out.txt");
        setup.err = site.log("err.txt");
        setup.closed = {closed};
        // A missing page gives standard error something to say.
        const Outcome o = run({"-r", "-j", "8", site.dir, site.root.file("missing.html")}, setup);
        const std::string what = "descriptor " + std::to_string(closed) + " closed";
        EXPECT_EQ(o.exitCode, 1) << what << "\n" << o.err;
        for (std::size_t k = 0; k < site.paths.size(); ++k)
            EXPECT_EQ(readFile(site.paths[k]), converted(site.before[k])) << what;
        EXPECT_EQ(site.temporaries(), std::vector<std::string>{}) << what;
        if (closed != 1) {
            const std::vector<std::string> lines = linesOf(o.out);
            ASSERT_EQ(lines.size(), 43u) << what;
            EXPECT_EQ(lines[1], site.paths[0] + " inserted") << what;
            EXPECT_EQ(lines.back(), "40 files inserted, 1 files error") << what;
        } else {
            EXPECT_EQ(o.out, "") << what;
        }
        if (closed != 2)
            EXPECT_NE(o.err.find("missing.html: cannot find the file"), std::string::npos) << what;
        else
            EXPECT_EQ(o.err, "") << what;
    }
}

// Standard input and output are the filter's data: closed, they are an error of the filter
// with one line, not an empty page or a page lost in the null device. Closed standard error, or
// standard output of a report, is only a log and the filter goes on.
TEST(CliProcess, ClosedFilterStreamIsAnError) {
    const std::string page = X("3713 3762 3737");
    const struct {
        std::vector<std::string> args;
        int closed;
        int exit;
        const char* says;  // standard error, whole; nullptr: standard error closed
        bool pageOut;      // standard output holds the converted page
    } rows[] = {
        {{"-"}, 0, 2, "talvora-cli: cannot read standard input: Bad file descriptor\n", false},
        {{"--check", "-"},
         0,
         2,
         "talvora-cli: cannot read standard input: Bad file descriptor\n",
         false},
        {{"-"}, 1, 2, "talvora-cli: cannot write standard output: Bad file descriptor\n", false},
        {{"-j", "4", "-"},
         1,
         2,
         "talvora-cli: cannot write standard output: Bad file descriptor\n",
         false},
        {{"--show-marks", "-"},
         1,
         2,
         "talvora-cli: cannot write standard output: Bad file descriptor\n",
         false},
        // The answer is its status, and its summary on standard error.
        {{"--check", "-"},
         1,
         1,
         "talvora-cli: standard input would change; to convert it: talvora-cli --as-window - "
         "<IN >OUT\n",
         false},
        {{"-"}, 2, 0, nullptr, true},
    };
    for (const auto& row : rows) {
        TempDir dir;
        writeFile(dir.file("page.html"), page);
        ChildSetup setup;
        setup.in = dir.file("page.html");
        setup.out = dir.file("out.txt");
        setup.err = dir.file("err.txt");
        setup.closed = {row.closed};
        const Outcome o = run(row.args, setup);
        std::string what = "descriptor " + std::to_string(row.closed) + " closed:";
        for (const auto& arg : row.args) what += " " + arg;
        EXPECT_EQ(o.signal, 0) << what;
        EXPECT_EQ(o.exitCode, row.exit) << what << "\n" << o.err;
        EXPECT_EQ(o.err, row.says ? row.says : "") << what;
        if (row.pageOut) {
            EXPECT_EQ(o.out, X("3713 3762 3737 8203") + "\r\n") << what;
        } else if (row.closed != 1 && row.exit == 2) {
            EXPECT_EQ(o.out, "") << what;
        }
    }
}

// Every kind of output on a full device fails with one line and a non-zero status, and no
// document is touched.
TEST(CliProcess, OutputToAFullDeviceFails) {
    const struct {
        std::vector<std::string> args;
        const char* in;
        bool stderrFull;
    } rows[] = {
        {{"a.html", "b.html"}, nullptr, false},
        {{"-j", "8", "a.html", "b.html"}, nullptr, false},
        {{"--dry-run", "a.html", "b.html"}, nullptr, false},
        {{"--dry-run", "--diff", "a.html"}, nullptr, false},
        {{"--check", "a.html"}, nullptr, false},
        {{"-"}, "a.html", false},
        {{"--help"}, nullptr, false},
        {{"--version"}, nullptr, false},
        // Standard error full: the reason of the missing file cannot be written.
        {{"-j", "1", "missing.html", "a.html", "b.html"}, nullptr, true},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string a = X("3713 3762 3737 CRLF 3745 3780 3737"), b = X("3754 3761 3713");
        writeFile(dir.file("a.html"), a);
        writeFile(dir.file("b.html"), b);
        ChildSetup setup;
        setup.workingDir = dir.path();
        if (row.in) setup.in = dir.file(row.in);
        setup.out = row.stderrFull ? dir.file("out.txt") : "/dev/full";
        setup.err = row.stderrFull ? "/dev/full" : dir.file("err.txt");
        const Outcome o = run(row.args, setup);
        std::string what;
        for (const auto& arg : row.args) what += arg + " ";
        EXPECT_EQ(o.exitCode, 2) << what << o.err;
        EXPECT_EQ(readFile(dir.file("a.html")), a) << what;
        EXPECT_EQ(readFile(dir.file("b.html")), b) << what;
        if (!row.stderrFull) {
            EXPECT_EQ(o.err, "talvora-cli: cannot write standard output: No space left on device\n")
                << what;
        } else {
            // The run stopped after the failure it could not explain, and said what it did.
            EXPECT_EQ(o.out,
                      "Inserting 3 files ...\nmissing.html not inserted. ++ ERROR ++\n"
                      "0 files inserted, 1 files error\n")
                << what;
        }
        for (const std::string& name : dir.entries())
            EXPECT_EQ(temporaryFileOwner(name), 0) << what << name;
    }
}

// `talvora-cli -r site | head -1`: the pipe closes early; the run ends cleanly instead of dying
// by SIGPIPE in the middle of a rewrite.
TEST(CliProcess, ClosedPipeEndsTheRunCleanly) {
    // Lines are logged a group of up to 64 pages at a time: several groups.
    Site site(400, 10000, 3, true);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    ChildSetup setup;
    setup.outFd = pipefd[1];
    setup.err = site.log("err.txt");
    const pid_t pid =
        spawn({"-r", "-j", "8", "--backup", "--engine", "reference", site.dir}, setup);
    ::close(pipefd[1]);
    // Read the first two lines (the start and the first page), then close like head does.
    std::string got;
    char c = 0;
    int lines = 0;
    while (lines < 2 && ::read(pipefd[0], &c, 1) == 1) {
        got += c;
        lines += c == '\n';
    }
    ::close(pipefd[0]);
    const Outcome o = waitFor(pid, setup);
    EXPECT_EQ(o.signal, 0) << "died of signal " << o.signal;
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("talvora-cli: cannot write standard output: Broken pipe"),
              std::string::npos)
        << o.err;
    const std::set<std::string> done = checkPages(site, true, "closed pipe");
    EXPECT_LT(done.size(), site.paths.size()) << "the run went on after its output was gone";
    EXPECT_EQ(linesOf(got)[1], site.paths[0] + " inserted");
}

// Waits up to a minute for the child to end by itself, with its status; after that it is
// killed, and the answer is false.
bool endsByItself(pid_t pid, int& status) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// `talvora-cli -r site | less` with nobody reading: the log fills the pipe and its write waits.
// A stop signal still ends the run, instead of the run waiting for the reader for ever.
TEST(CliProcess, StalledReaderDoesNotKeepAStoppedRunAlive) {
    // A log of some 20 kB, far more than the pipe holds.
    Site site(400, 2000, 5, true);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    ASSERT_EQ(::fcntl(pipefd[1], F_SETPIPE_SZ, 8192), 8192);
    ChildSetup setup;
    setup.outFd = pipefd[1];
    setup.err = site.log("err.txt");
    const pid_t pid = spawn({"--backup", "-r", "-j", "8", site.dir}, setup);
    ::close(pipefd[1]);
    // The threads start no page far ahead of the log, so the run stalls behind the log's write:
    // the log is certainly waiting for the reader once the pipe holds more than half of what it
    // takes (a write of up to 4 kB waits for room for all of it) and has stopped filling.
    int held = 0, before = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(held > 4096 && held == before) && std::chrono::steady_clock::now() < deadline) {
        before = held;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::ioctl(pipefd[0], FIONREAD, &held), 0);
    }
    ASSERT_TRUE(held > 4096 && held == before) << "the log never filled the pipe: " << held;
    ASSERT_LE(held, 8192);
    ::kill(pid, SIGTERM);
    // The run must end by itself; after the time limit it is killed and the test fails.
    int status = 0;
    const bool ended = endsByItself(pid, status);
    ::close(pipefd[0]);
    ASSERT_TRUE(ended) << "a stopped run waited for a reader that never reads";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    const std::string err = readFile(setup.err);
    EXPECT_NE(err.find("talvora-cli: stopped by SIGTERM after"), std::string::npos) << err;
    checkPages(site, true, "stalled reader");
}

// `talvora-cli - < page | less` with nobody reading: the filter writes its result in whole pieces
// that wait for the reader, and a stop signal still ends it at once.
TEST(CliProcess, StalledReaderDoesNotKeepAStoppedFilterAlive) {
    TempDir dir;
    writeFile(dir.file("page.html"), laoPage(std::size_t{3} << 20, 7));
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    ASSERT_EQ(::fcntl(pipefd[1], F_SETPIPE_SZ, 8192), 8192);
    ChildSetup setup;
    setup.in = dir.file("page.html");
    setup.outFd = pipefd[1];
    setup.err = dir.file("err.txt");
    const pid_t pid = spawn({"-"}, setup);
    ::close(pipefd[1]);
    // Once the pipe is full the filter's write is waiting for the reader.
    int held = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((::ioctl(pipefd[0], FIONREAD, &held) != 0 || held < 8192) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held, 8192) << "the filter never filled the pipe";
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = endsByItself(pid, status);
    ::close(pipefd[0]);
    ASSERT_TRUE(ended) << "a stopped filter waited for a reader that never reads";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
}

// A page on standard input is mapped; another program truncates it while the filter is under
// way. The filter must not die of SIGBUS: where it read past the new end it fails with one line
// and status 2, and what it wrote is the beginning of the whole page's conversion, on one thread
// or several (the guard itself: ShrinkGuard in shrink_guard_test.cpp).
TEST(CliProcess, ShrinkingMappedInputIsAnErrorOfTheFilter) {
    TempDir dir;
    const std::string page = dir.file("page.html"), whole = dir.file("whole.html");
    {
        const std::string block = laoPage(1 << 20, 11);
        const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ::close(fd);
    }
    const std::string original = readFile(page);
    writeFile(whole, original);
    ChildSetup full;
    full.in = whole;
    full.out = dir.file("expected.txt");
    full.err = dir.file("err.txt");
    ASSERT_EQ(run({"-j", "1", "-"}, full).exitCode, 0);
    const std::string expected = readFile(dir.file("expected.txt"));
    const struct {
        const char* jobs;
        off_t keep;  // bytes left in the page
    } rows[] = {{"1", 0}, {"4", 0}, {"1", off_t(20) << 20}, {"4", off_t(20) << 20}};
    for (const auto& row : rows) {
        writeFile(page, original);
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        ChildSetup setup;
        setup.in = page;
        setup.outFd = pipefd[1];
        setup.err = dir.file("err.txt");
        const pid_t pid = spawn({"-j", row.jobs, "-"}, setup);
        ::close(pipefd[1]);
        // The first output shows the conversion under way; the filter then waits for the
        // reader with most of the page still to read.
        std::string out(4096, '\0');
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(pipefd[0], out.data() + got, out.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ASSERT_EQ(got, out.size()) << "the filter wrote nothing";
        ASSERT_EQ(::truncate(page.c_str(), row.keep), 0);
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipefd[0]);
        const Outcome o = waitFor(pid, setup);
        const std::string what =
            std::string("-j ") + row.jobs + ", " + std::to_string(row.keep) + " bytes kept";
        EXPECT_EQ(o.signal, 0) << what;
        // A filter that had read the whole page before the truncation (the window's rewrite
        // copies it into its line text first) converted the page it read: all of it, status 0.
        if (o.exitCode == 0) {
            EXPECT_EQ(o.err, "") << what;
            EXPECT_TRUE(out == expected) << what << ": the output is not the whole conversion";
            continue;
        }
        EXPECT_EQ(o.exitCode, 2) << what << o.err;
        EXPECT_EQ(o.err,
                  "talvora-cli: cannot read standard input: the file shrank while it was read; "
                  "the output holds the conversion of its beginning only\n")
            << what;
        EXPECT_LT(out.size(), expected.size()) << what;
        EXPECT_TRUE(expected.compare(0, out.size(), out) == 0)
            << what << ": the output is not the beginning of the conversion";
    }
}

// Another program holds an flock on a page (a reader, a backup tool): the run waits for it only
// as long as TALVORA_LOCK_WAIT says, then that page fails with its reason and the others are
// converted.
TEST(CliProcess, APageLockedByAnotherProgramFailsAfterTheWait) {
    const struct {
        std::vector<std::string> options;
        int exitCode;
    } rows[] = {
        {{"-j", "1"}, 1},
        {{"-j", "4"}, 1},
        {{"--backup", "-j", "2"}, 1},
        {{"--check"}, 2},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string held = dir.file("held.html"), free = dir.file("free.html");
        const std::string bytes = X("3713 3762 3737");
        writeFile(held, bytes);
        writeFile(free, bytes);
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        ChildSetup setup;
        setup.out = dir.file("out.txt");
        setup.err = dir.file("err.txt");
        setup.environment = {{"TALVORA_LOCK_WAIT", "0.05"}};
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"--engine", "reference", held, free});
        const pid_t pid = spawn(args, setup);
        int status = 0;
        const bool ended = endsByItself(pid, status);
        ::close(holder);
        std::string what;
        for (const std::string& a : row.options) what += a + " ";
        ASSERT_TRUE(ended) << what << ": the run waited for the lock for ever";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode) << what << status;
        const std::string err = readFile(setup.err);
        EXPECT_NE(err.find(held + ": locked by another program"), std::string::npos) << what << err;
        EXPECT_EQ(readFile(held), bytes) << what;
        EXPECT_FALSE(fileExists(held + ".bak")) << what;
        if (row.options.front() != "--check") {
            EXPECT_EQ(readFile(free), converted(bytes)) << what;
        }
    }
}

// Whether the process runs the tool (no longer the test's fork, which has the test's
// descriptors) and has the file open.
bool holdsOpen(pid_t pid, const std::string& path) {
    char exe[4096];
    const std::string self = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(self.c_str(), exe, sizeof exe);
    char* cli = ::realpath(kCli.c_str(), nullptr);
    const bool running =
        cli != nullptr && length > 0 && std::string(exe, static_cast<std::size_t>(length)) == cli;
    std::free(cli);
    if (!running) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : TempDir::entriesOf(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
    }
    return false;
}

// A stop signal ends the wait for another program's lock at once, however long the wait may
// be, with the status of a stop; the page is left as it was.
TEST(CliProcess, AStopEndsTheWaitForAnotherProgramsLock) {
    const struct {
        int signal;
        std::vector<std::string> options;
    } rows[] = {
        {SIGTERM, {"-j", "1"}},
        {SIGINT, {"-j", "4"}},
        {SIGTERM, {"--backup"}},
        {SIGINT, {"--check"}},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string held = dir.file("held.html"), bytes = X("3713 3762 3737");
        writeFile(held, bytes);
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        ChildSetup setup;
        setup.out = dir.file("out.txt");
        setup.err = dir.file("err.txt");
        setup.environment = {{"TALVORA_LOCK_WAIT", "86400"}};
        std::vector<std::string> args = row.options;
        args.push_back(held);
        const pid_t pid = spawn(args, setup);
        std::string what = strsignal(row.signal);
        for (const std::string& a : row.options) what += " " + a;
        // The run waits for the lock once it has the page open.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!holdsOpen(pid, held) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(holdsOpen(pid, held)) << what << ": the page was never opened";
        ::kill(pid, row.signal);
        int status = 0;
        const bool ended = endsByItself(pid, status);
        ::close(holder);
        ASSERT_TRUE(ended) << what << ": the stop waited for the lock";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.signal)
            << what << " " << status << " " << readFile(setup.err);
        EXPECT_EQ(readFile(held), bytes) << what;
        EXPECT_FALSE(fileExists(held + ".bak")) << what;
    }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a run, with and without backups: no new page is
// started, the pages under way are finished or left as they were, the summary says what was
// done, and the status is 128 + the signal.
// Pages enough that a run cannot end between its first page and the signal; the sanitized
// build converts far more slowly.
// Lines are logged a group of up to 64 pages at a time.
constexpr int kSignalPages = kSanitized ? 150 : 240;

TEST(CliProcess, StopSignalsEndTheRunBetweenPages) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool backups : {false, true}) {
            Site site(kSignalPages, 150000, static_cast<unsigned>(sig * 2 + backups), backups);
            ChildSetup setup;
            setup.out = site.log("out.txt");
            setup.err = site.log("err.txt");
            std::vector<std::string> args{"-r", "-j", "8", "--engine", "reference", site.dir};
            if (backups) args.insert(args.begin(), "--backup");
            const pid_t pid = spawn(args, setup);
            // The run is under way once its first page is logged.
            ASSERT_TRUE(waitForText(setup.out, " inserted\n", pid)) << "no page was converted";
            ::kill(pid, sig);
            const Outcome o = waitFor(pid, setup);
            const std::string what = std::string(strsignal(sig)) + (backups ? ", backups" : "");
            EXPECT_EQ(o.signal, 0) << what;
            EXPECT_EQ(o.exitCode, 128 + sig) << what << "\n" << o.err;
            const std::set<std::string> done = checkPages(site, backups, what);
            const int logged = checkLog(site, o.out, done, what);
            EXPECT_GE(logged, 1) << what;
            EXPECT_LT(done.size(), site.paths.size()) << what << ": the run did not stop";
            const std::string name = sig == SIGINT    ? "SIGINT"
                                     : sig == SIGTERM ? "SIGTERM"
                                                      : "SIGHUP";
            EXPECT_NE(
                o.err.find("talvora-cli: stopped by " + name + " after " + std::to_string(logged) +
                           " of " + std::to_string(kSignalPages) + " files"),
                std::string::npos)
                << what << "\n"
                << o.err;
        }
    }
}

// A stop signal during a long folder walk ends the walk there, with the status and promises of
// a stop between pages. The walk is held at the moment it opens an early folder (a fanotify
// permission event: the open waits for the test's answer), the signal is sent, and only then
// is the open let through; the walk must not go on to the rest of the tree.
TEST(CliProcess, StopSignalEndsTheFolderWalk) {
    TempDir root;
    const std::string dir = root.file("site");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    constexpr int kFolders = 400;
    const std::string page = X("3713 3762 3737");
    std::vector<std::string> pages;
    for (int k = 0; k < kFolders; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04d", k);
        ASSERT_EQ(::mkdir((dir + name).c_str(), 0755), 0);
        pages.push_back(dir + name + "/p.html");
        writeFile(pages.back(), page);
    }
    // A leftover of a killed run beside a page found before the stop: a stopped run sweeps none.
    const std::string leftover = dir + "/f0000/.p.html.talvora-99999-abcdef.tmp";
    writeFile(leftover, "left over");
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fan < 0) SKIP_OUTSIDE_CI(std::string("fanotify: ") + std::strerror(errno));
    ASSERT_EQ(::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                              (dir + "/f0002").c_str()),
              0)
        << std::strerror(errno);
    ChildSetup setup;
    setup.out = root.file("out.txt");
    setup.err = root.file("err.txt");
    const pid_t pid = spawn({"-r", "--skip-markup", "--no-progress", dir}, setup);
    // Answers every open of the marked folder; the first one after the signal was sent.
    bool signalled = false;
    int status = 0;
    for (;;) {
        pollfd p{fan, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(fan, buffer, sizeof buffer);
            ASSERT_GT(n, 0) << std::strerror(errno);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!signalled && event->pid == pid) {
                    ASSERT_EQ(::kill(pid, SIGTERM), 0);
                    signalled = true;
                }
                const fanotify_response answer{event->fd, FAN_ALLOW};
                ASSERT_EQ(::write(fan, &answer, sizeof answer),
                          static_cast<ssize_t>(sizeof answer));
                ::close(event->fd);
            }
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        ASSERT_NE(done, -1);
        if (done == pid) break;
    }
    ::close(fan);
    ASSERT_TRUE(signalled) << "the walk never opened the marked folder";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string err = readFile(setup.err);
    int logged = -1, found = -1;
    ASSERT_EQ(std::sscanf(err.c_str(), "talvora-cli: stopped by SIGTERM after %d of %d files",
                          &logged, &found),
              2)
        << err;
    EXPECT_EQ(logged, 0);
    // The pages of the folders before the marked one, not the whole tree.
    EXPECT_LE(found, 2) << err;
    for (const auto& p : pages) EXPECT_EQ(readFile(p), page) << p;
    EXPECT_TRUE(fileExists(leftover));
}

// --check and --dry-run stop the same way: what was printed stands, with the status of the
// signal.
TEST(CliProcess, StopSignalEndsADryRun) {
    Site site(kSignalPages, 150000, 99);
    ChildSetup setup;
    setup.out = site.log("out.txt");
    setup.err = site.log("err.txt");
    const pid_t pid =
        spawn({"--dry-run", "-r", "-j", "8", "--engine", "reference", site.dir}, setup);
    ASSERT_TRUE(waitForText(setup.out, " removed\n", pid));
    ::kill(pid, SIGTERM);
    const Outcome o = waitFor(pid, setup);
    EXPECT_EQ(o.exitCode, 128 + SIGTERM) << o.err;
    // The files' lines on standard output, the summary of those on standard error.
    const std::vector<std::string> lines = linesOf(o.out);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LT(lines.size(), std::size_t{kSignalPages});
    EXPECT_NE(o.err.find("of " + std::to_string(lines.size()) + " files would change\n"),
              std::string::npos)
        << o.err;
    for (std::size_t k = 0; k < site.paths.size(); ++k)
        EXPECT_EQ(readFile(site.paths[k]), site.before[k]);
}

// A limit on file size: the page whose conversion is larger fails with EFBIG as its own error,
// its temporary file is removed, and the run goes on with the pages after it.
TEST(CliProcess, FileSizeLimitFailsOnlyTheLargePage) {
    for (bool backups : {false, true}) {
        Site site(5, 3000, 41, backups);
        // Page 2 grows past the limit when converted; the others stay far below it.
        site.before[2] = laoPage(60000, 5);
        writeFile(site.paths[2], site.before[2]);
        ASSERT_GT(converted(site.before[2]).size(), 64000u);
        ChildSetup setup;
        setup.out = site.log("out.txt");
        setup.err = site.log("err.txt");
        setup.limits = {{RLIMIT_FSIZE, 62000}};
        std::vector<std::string> args{"-j", "8"};
        if (backups) args.push_back("--backup");
        args.insert(args.end(), site.paths.begin(), site.paths.end());
        const Outcome o = run(args, setup);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_NE(o.err.find("p002.html: cannot write the temporary file: File too large"),
                  std::string::npos)
            << o.err;
        const std::vector<std::string> lines = linesOf(o.out);
        ASSERT_EQ(lines.size(), 7u) << o.out;
        EXPECT_EQ(lines[3], site.paths[2] + " not inserted. ++ ERROR ++");
        EXPECT_EQ(lines[6], "4 files inserted, 1 files error");
        for (std::size_t k = 0; k < site.paths.size(); ++k)
            EXPECT_EQ(readFile(site.paths[k]), k == 2 ? site.before[k] : converted(site.before[k]))
                << k;
        if (backups) {
            EXPECT_EQ(readFile(site.paths[2] + ".bak"), site.earlierBackups[site.paths[2]]);
            EXPECT_EQ(readFile(site.paths[1] + ".bak"), site.before[1]);
        }
        EXPECT_EQ(site.temporaries(), std::vector<std::string>{});
    }
}

// Memory runs out: reading a page larger than the limit, checking, previewing and diffing it,
// and standard input without end, each a clean error with "out of memory", never an abort.
TEST(CliProcess, OutOfMemoryIsTheErrorOfThatFile) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
    TempDir dir;
    const std::string big = dir.file("big.html"), small = dir.file("small.html");
    {
        // 320 MB of Lao, made of one block repeated: fast to write.
        const std::string block = laoPage(1 << 20, 1);
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 320; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ::close(fd);
    }
    const std::string smallBytes = X("3713 3762 3737");
    writeFile(small, smallBytes);
    const struct {
        std::vector<std::string> args;
        std::string in;
        int exit;
        const char* says;
    } rows[] = {
        {{"--check", big, small}, "/dev/null", 2, "big.html: out of memory"},
        {{"--dry-run", big, small}, "/dev/null", 2, "big.html: out of memory"},
        {{"--dry-run", "--diff", big, small}, "/dev/null", 2, "big.html: out of memory"},
        // Converting in place refuses a page that would not fit before reading it.
        {{"-j", "1", big, small},
         "/dev/null",
         1,
         "big.html: too large for the memory available: pages of up to "},
        {{"-"}, "/dev/zero", 2, "standard input: out of memory"},
        {{"--strip", "-"}, big, 2, "standard input: out of memory"},
    };
    for (const auto& row : rows) {
        ChildSetup setup;
        setup.in = row.in;
        setup.out = dir.file("out.txt");
        setup.err = dir.file("err.txt");
        setup.limits = {{RLIMIT_AS, rlim_t(256) << 20}};
        const Outcome o = run(row.args, setup);
        std::string what;
        for (const auto& arg : row.args) what += arg + " ";
        EXPECT_EQ(o.signal, 0) << what;
        EXPECT_EQ(o.exitCode, row.exit) << what << o.err;
        EXPECT_NE(o.err.find(row.says), std::string::npos) << what << o.err;
        EXPECT_EQ(o.err.find("terminate"), std::string::npos) << what << o.err;
        if (row.args[0] == "-j") {
            EXPECT_EQ(readFile(small), converted(smallBytes));
        }
        for (const std::string& name : dir.entries())
            EXPECT_EQ(temporaryFileOwner(name), 0) << what;
    }
}

// A page that fits into memory, but whose conversion does not: an error of that page, while
// the page after it is still previewed.
TEST(CliProcess, OutOfMemoryWhileConvertingIsTheErrorOfThatFile) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer cannot run under an address-space limit";
    TempDir dir;
    const std::string big = dir.file("big.html"), small = dir.file("small.html");
    {
        // 120 MB: read whole into a 256 MB space, it leaves no room for its converted copy.
        const std::string block = laoPage(1 << 20, 2);
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 120; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ::close(fd);
    }
    writeFile(small, X("3713 3762 3737"));
    for (const char* mode : {"--dry-run", "--check"}) {
        ChildSetup setup;
        setup.out = dir.file("out.txt");
        setup.err = dir.file("err.txt");
        setup.limits = {{RLIMIT_AS, rlim_t(256) << 20}};
        const Outcome o = run({mode, "-j", "1", big, small}, setup);
        EXPECT_EQ(o.signal, 0) << mode;
        EXPECT_EQ(o.exitCode, 2) << mode << o.err;
        EXPECT_NE(o.err.find("big.html: out of memory"), std::string::npos) << mode << o.err;
        EXPECT_NE(o.out.find("small.html"), std::string::npos) << mode << o.out;
    }
}

// Threads that cannot be started: the run goes on with those it has, says so in one line, and
// converts every page.
TEST(CliProcess, ThreadsThatCannotStartAreDoneWithout) {
    const struct {
        const char* what;
        std::vector<std::pair<int, rlim_t>> limits;
        bool asOtherUser;
    } rows[] = {
        // Each thread's stack is as large as the stack limit: a few fit into the space.
        {"address space",
         {{RLIMIT_STACK, rlim_t(64) << 20}, {RLIMIT_AS, rlim_t(400) << 20}},
         false},
        // One process for the user: no thread at all, the run goes on alone.
        {"processes", {{RLIMIT_NPROC, 1}}, true},
    };
    for (const auto& row : rows) {
        if (kSanitized && !row.asOtherUser) continue;
        // Root may start processes beyond the limit: the run goes to a user without any.
        constexpr uid_t kUnusedUser = 47318;
        if (row.asOtherUser && ::geteuid() != 0) {
            if (inCi()) ADD_FAILURE() << "needs root to run as a user of its own";
            continue;
        }
        Site site(60, 10000, 17);
        if (row.asOtherUser) {
            ASSERT_EQ(::chown(site.root.path().c_str(), kUnusedUser, kUnusedUser), 0);
            ASSERT_EQ(::chown(site.dir.c_str(), kUnusedUser, kUnusedUser), 0);
            for (const auto& p : site.paths)
                ASSERT_EQ(::chown(p.c_str(), kUnusedUser, kUnusedUser), 0);
        }
        ChildSetup setup;
        setup.out = site.log("out.txt");
        setup.err = site.log("err.txt");
        setup.limits = row.limits;
        if (row.asOtherUser) setup.uid = kUnusedUser;
        const Outcome o = run({"-r", "-j", "16", site.dir}, setup);
        EXPECT_EQ(o.signal, 0) << row.what;
        EXPECT_EQ(o.exitCode, 0) << row.what << "\n" << o.err;
        const std::vector<std::string> said = linesOf(o.err);
        ASSERT_EQ(said.size(), 1u) << row.what << "\n" << o.err;
        int started = 0, asked = 0, goingOn = 0;
        ASSERT_EQ(
            std::sscanf(said[0].c_str(),
                        "talvora-cli: only %d of %d threads could be started; going on with %d",
                        &started, &asked, &goingOn),
            3)
            << said[0];
        EXPECT_EQ(asked, 16);
        EXPECT_EQ(started, goingOn);
        EXPECT_GE(started, 1);
        EXPECT_LT(started, 16);
        if (row.asOtherUser) {
            EXPECT_EQ(started, 1) << said[0];
        }
        const std::set<std::string> done = checkPages(site, false, row.what);
        EXPECT_EQ(done.size(), site.paths.size()) << row.what;
        EXPECT_EQ(checkLog(site, o.out, done, row.what), 60);
    }
}

// A tree 300 folders deep under a limit of 32 open files: the walk keeps a few folders open
// whatever the depth, and the run starts no more files at a time than the limit allows, so
// every page is converted (or, for --check, judged), whatever -j asks.
TEST(CliProcess, DeepTreeUnderALowOpenFilesLimit) {
    const std::string page = X("3713 3762 3737");
    const std::string marked = X("3713 3762 3737 ZW");
    const struct {
        std::vector<std::string> args;
        int status;
        bool writes;
    } rows[] = {
        {{"-j", "1"}, 0, true},
        {{"-j", "8"}, 0, true},
        {{"-j", "8", "--backup"}, 0, true},
        {{"-j", "8", "--check"}, 1, false},
        {{"-j", "8", "--dry-run"}, 0, false},
    };
    for (const auto& row : rows) {
        TempDir root;
        std::string dir = root.file("site");
        std::vector<std::string> pages;
        for (int depth = 0; depth < 300; ++depth) {
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            if (depth % 5 == 4 || depth == 299)
                for (const char* name : {"/a.html", "/b.html"}) {
                    pages.push_back(dir + name);
                    writeFile(pages.back(), page);
                }
            dir += "/d";
        }
        ChildSetup setup;
        setup.out = root.file("out.txt");
        setup.err = root.file("err.txt");
        setup.limits = {{RLIMIT_NOFILE, 32}};
        std::vector<std::string> args{"-r", "--skip-markup", "--no-progress"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back(root.file("site"));
        const Outcome o = run(args, setup);
        std::string what;
        for (const auto& a : row.args) what += a + " ";
        EXPECT_EQ(o.exitCode, row.status) << what << "\n" << o.err.substr(0, 2000);
        int right = 0;
        for (const auto& p : pages) right += readFile(p) == (row.writes ? marked : page);
        EXPECT_EQ(right, static_cast<int>(pages.size())) << what;
        if (row.writes) {
            EXPECT_EQ(o.err, "") << what;
        } else {
            // The summary, on standard error, and nothing else there.
            const std::string summary = std::to_string(pages.size()) + " of " +
                                        std::to_string(pages.size()) + " files would change";
            EXPECT_NE(o.err.find(summary), std::string::npos) << what << o.err.substr(0, 2000);
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << what << o.err.substr(0, 2000);
        }
    }
}

// A real exFAT file system, which has no hard links: an earlier backup survives a replacement
// that fails, and is replaced by the new one when the replacement succeeds.
TEST(CliProcess, BackupsOnAFileSystemWithoutHardLinks) {
    if (::geteuid() != 0) SKIP_OUTSIDE_CI("mounting exFAT needs root");
    TempDir dir;
    const std::string image = dir.file("exfat.img"), mountPoint = dir.file("mnt");
    ::mkdir(mountPoint.c_str(), 0755);
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 32 << 20), 0);
        ::close(fd);
    }
    const auto mkfs = test::runProcess({"/usr/sbin/mkfs.exfat", image});
    if (mkfs.exitCode != 0) SKIP_OUTSIDE_CI("mkfs.exfat (exfatprogs) failed: " + mkfs.err);
    const auto loop = test::runProcess({"/usr/sbin/losetup", "--find", "--show", image});
    if (loop.exitCode != 0 || loop.out.empty()) SKIP_OUTSIDE_CI("no loop device: " + loop.err);
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    struct Detach {
        std::string device, mountPoint;
        bool mounted = false;
        ~Detach() {
            if (mounted) test::runProcess({"/bin/umount", mountPoint});
            test::runProcess({"/usr/sbin/losetup", "--detach", device});
        }
    } detach{device, mountPoint};
    // The file system's process stays in the background: its output goes to a file, not to
    // pipes that would stay open.
    const std::string mountLog = dir.file("mount.log");
    const auto mount = test::runProcess(
        {"/bin/sh", "-c", "exec /usr/sbin/mount.exfat-fuse \"$0\" \"$1\" </dev/null >\"$2\" 2>&1",
         device, mountPoint, mountLog});
    if (mount.exitCode != 0)
        SKIP_OUTSIDE_CI("cannot mount exFAT (exfat-fuse): " + readFile(mountLog));
    detach.mounted = true;

    const std::string page = mountPoint + "/page.html", other = mountPoint + "/other.html";
    const std::string bytes = laoPage(40000, 9), otherBytes = X("3713 3762 3737");
    writeFile(page, bytes);
    writeFile(other, otherBytes);
    writeFile(page + ".bak", "earlier backup");
    ASSERT_GT(converted(bytes).size(), 42000u);
    ASSERT_NE(::link(page.c_str(), (mountPoint + "/x").c_str()), 0) << "exFAT made a hard link";

    // The replacement fails: the page's conversion is larger than the limit, its backup not.
    ChildSetup setup;
    setup.out = dir.file("out.txt");
    setup.err = dir.file("err.txt");
    setup.limits = {{RLIMIT_FSIZE, 42000}};
    Outcome o = run({"--backup", page, other}, setup);
    EXPECT_EQ(o.exitCode, 1) << o.err;
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    EXPECT_EQ(readFile(page), bytes);
    EXPECT_EQ(readFile(page + ".bak"), "earlier backup");
    EXPECT_EQ(readFile(other), converted(otherBytes));
    EXPECT_EQ(readFile(other + ".bak"), otherBytes);
    for (const std::string& name : TempDir::entriesOf(mountPoint))
        EXPECT_EQ(temporaryFileOwner(name), 0) << name;

    // Without the limit the replacement succeeds and the backup is the page as it was.
    setup.limits.clear();
    o = run({"--backup", page}, setup);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(readFile(page), converted(bytes));
    EXPECT_EQ(readFile(page + ".bak"), bytes);
    const std::vector<std::string> expected{"other.html", "other.html.bak", "page.html",
                                            "page.html.bak"};
    EXPECT_EQ(TempDir::entriesOf(mountPoint), expected);

    // Earlier backups that a killed run left aside: put back where the backup's name is free,
    // kept beside it where it is taken. The renames that take only a free name do without
    // hard links too.
    const std::string third = mountPoint + "/third.html";
    writeFile(third, X("3713"));
    writeFile(mountPoint + "/.third.html.bak~.talvora-1-abcdef.tmp", "earlier of third");
    writeFile(mountPoint + "/.page.html.bak~.talvora-1-abcdef.tmp", "earlier of page");
    o = run({third}, setup);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find(third + ".bak: put back"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(page + ".bak.earlier: kept"), std::string::npos) << o.err;
    EXPECT_EQ(readFile(third + ".bak"), "earlier of third");
    EXPECT_EQ(readFile(page + ".bak.earlier"), "earlier of page");
    EXPECT_EQ(readFile(page + ".bak"), bytes);
    const std::vector<std::string> after{"other.html",    "other.html.bak",        "page.html",
                                         "page.html.bak", "page.html.bak.earlier", "third.html",
                                         "third.html.bak"};
    EXPECT_EQ(TempDir::entriesOf(mountPoint), after);
}

// Runs of -j 8 over a site, with and without backups, each sent SIGTERM or SIGINT at a random
// moment of its course: no page partial or lost, no backup missing, no temporary file left,
// and the log true to what was done. TALVORA_SOAK_RUNS sets the number of runs
// (scripts/signal-soak.sh runs many); the figures go to the test's output.
TEST(CliProcess, RandomlyTimedStopSignals) {
    int runs = kSanitized ? 12 : 24;
    if (const char* n = std::getenv("TALVORA_SOAK_RUNS")) runs = std::atoi(n);
    const unsigned seed = std::getenv("TALVORA_SOAK_SEED")
                              ? static_cast<unsigned>(std::atoi(std::getenv("TALVORA_SOAK_SEED")))
                              : 8203u;
    std::mt19937 rng(seed);
    constexpr int kPages = 60;

    // How long a whole run takes here, to spread the moments over it.
    double wholeRun = 0;
    {
        Site site(kPages, 30000, 1, true);
        ChildSetup setup;
        setup.out = site.log("out.txt");
        setup.err = site.log("err.txt");
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = run({"--backup", "-r", "-j", "8", site.dir}, setup);
        wholeRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    int finished = 0, stopped = 0, beforeHandlers = 0, stoppedWithNone = 0;
    long long pagesConverted = 0;
    for (int r = 0; r < runs; ++r) {
        const bool backups = r % 2 == 1;
        const int sig = rng() % 2 == 0 ? SIGTERM : SIGINT;
        Site site(kPages, 30000, static_cast<unsigned>(r + 2), backups);
        ChildSetup setup;
        setup.out = site.log("out.txt");
        setup.err = site.log("err.txt");
        std::vector<std::string> args{"-r", "-j", "8", site.dir};
        if (backups) args.insert(args.begin(), "--backup");
        const auto delay = std::chrono::duration<double>(
            std::uniform_real_distribution<double>(0, wholeRun * 1.2)(rng));
        const pid_t pid = spawn(args, setup);
        std::this_thread::sleep_for(delay);
        ::kill(pid, sig);
        const Outcome o = waitFor(pid, setup);
        const std::string what =
            "run " + std::to_string(r) + " (" + strsignal(sig) + (backups ? ", backups" : "") + ")";
        const std::set<std::string> done = checkPages(site, backups, what);
        pagesConverted += static_cast<long long>(done.size());
        if (o.signal == sig) {
            // Before the handlers were installed: nothing can have been started.
            ++beforeHandlers;
            EXPECT_EQ(done.size(), 0u) << what;
            continue;
        }
        if (o.exitCode == 0) {
            ++finished;
            EXPECT_EQ(done.size(), site.paths.size()) << what;
        } else {
            ++stopped;
            EXPECT_EQ(o.exitCode, 128 + sig) << what << "\n" << o.err;
            if (done.empty()) ++stoppedWithNone;
        }
        checkLog(site, o.out, done, what);
    }
    std::printf(
        "%d runs of -j 8 over %d pages (whole run %.0f ms): %d stopped by the signal "
        "(%d before any page), %d finished first, %d ended before the handlers; "
        "%lld pages converted in all\n",
        runs, kPages, wholeRun * 1000, stopped, stoppedWithNone, finished, beforeHandlers,
        pagesConverted);
    RecordProperty("runs", runs);
    RecordProperty("stopped", stopped);
    RecordProperty("finished", finished);
    RecordProperty("before_handlers", beforeHandlers);
}

}  // namespace
}  // namespace talvora
