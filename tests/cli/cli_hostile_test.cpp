// talvora-cli run as root over folders that other users can write, and by two copies at once:
// it never writes where a swapped folder or a planted link points, never loses a backup or an
// attribute, never blocks on a FIFO, never trusts a process id, and its log cannot be forged.
// The cases that need an ordinary user next to root skip when the tests do not run as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "files/leftover_temps.h"
#include "tests/support/notation.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::fileExists;
using test::readFile;
using test::runProcess;
using test::TempDir;
using test::writeFile;
using test::X;

const std::string kCli = TALVORA_CLI_PATH;
constexpr uid_t kNobody = 65534;

std::string converted(const std::string& bytes) {
    std::string text;
    toLineText(bytes, text);
    return referenceTransform(text);
}

// These runs are about what surrounds the rewrite: they use the window's, which rewrites every
// file.
std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.begin(), {kCli, "--as-window"});
    return args;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

int temporaryFilesIn(const std::string& folder) {
    int n = 0;
    for (const std::string& name : TempDir::entriesOf(folder)) n += temporaryFileOwner(name) != 0;
    return n;
}

// A folder other users may enter: the test's own folder is private to root.
void openUp(const TempDir& dir) { ::chmod(dir.path().c_str(), 0755); }

// A child process that has become the user nobody and runs body until it is killed.
pid_t startAsNobody(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            std::_Exit(3);
        body();
        std::_Exit(0);
    }
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A user owns a folder in a shared sticky folder and swaps it, in a loop, with a link to a
// folder only root may enter, while root converts the user's page again and again. Nothing may
// ever appear in, or change inside, the root-only folder.
TEST(Hostile, FolderSwappedForALinkDuringRunsRedirectsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root next to an ordinary user";
    TempDir dir;
    openUp(dir);
    const std::string shared = dir.file("shared"), secret = dir.file("root-only");
    ::mkdir(shared.c_str(), 0777);
    ::chmod(shared.c_str(), 01777);
    ::mkdir(secret.c_str(), 0700);
    const std::string secretBytes = X("3713 3762 3737 CRLF \"secret\"");
    writeFile(secret + "/page.html", secretBytes);
    const std::string user = shared + "/u", page = user + "/page.html";
    ::mkdir(user.c_str(), 0755);
    writeFile(page, X("3745 3780 3737 \" user\""));
    ::chown(user.c_str(), kNobody, kNobody);
    ::chown(page.c_str(), kNobody, kNobody);

    const std::string swap = shared + "/swap";
    const pid_t swapper = startAsNobody([&] {
        if (::symlink(secret.c_str(), swap.c_str()) != 0) std::_Exit(4);
        for (;;) ::renameat2(AT_FDCWD, user.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    std::string problem;
    for (; runs < 400 && problem.empty() && std::chrono::steady_clock::now() < until; ++runs) {
        (void)runProcess({kCli, "--as-window", page});
        const auto names = TempDir::entriesOf(secret);
        if (names != std::vector<std::string>{"page.html"})
            problem = "the root-only folder holds " + std::to_string(names.size()) + " entries";
        else if (readFile(secret + "/page.html") != secretBytes)
            problem = "the root-only page was rewritten";
    }
    stop(swapper);
    EXPECT_EQ(problem, "") << "after " << runs << " runs";
    EXPECT_GE(runs, 50);
}

// Links planted by another user in a shared sticky folder are not followed; a walked tree's link
// to a file outside it is skipped with one line on standard error.
TEST(Hostile, PlantedLinksAreNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root next to an ordinary user";
    TempDir dir;
    openUp(dir);
    const std::string shared = dir.file("shared"), plain = dir.file("plain");
    ::mkdir(shared.c_str(), 01777);
    ::chmod(shared.c_str(), 01777);
    ::mkdir(plain.c_str(), 0755);
    ::mkdir(dir.file("root-only").c_str(), 0700);
    const std::string original = X("3713 3762 3737");
    const struct {
        const char* name;
        std::string link;
        uid_t owner;
        bool followed;
    } rows[] = {
        {"another user's link in a sticky shared folder", shared + "/page.html", kNobody, false},
        {"root's own link in a sticky shared folder", shared + "/mine.html", 0, true},
        {"another user's link in an ordinary folder", plain + "/page.html", kNobody, true},
    };
    int k = 0;
    for (const auto& row : rows) {
        const std::string target = dir.file("root-only/t" + std::to_string(k++) + ".html");
        writeFile(target, original);
        ASSERT_EQ(::symlink(target.c_str(), row.link.c_str()), 0);
        ASSERT_EQ(::lchown(row.link.c_str(), row.owner, row.owner), 0);
        const auto r = runProcess({kCli, "--as-window", row.link});
        EXPECT_EQ(r.exitCode, row.followed ? 0 : 1) << row.name << r.err;
        EXPECT_EQ(readFile(target), row.followed ? converted(original) : original) << row.name;
        if (!row.followed) {
            EXPECT_NE(r.err.find("link"), std::string::npos) << row.name << ": " << r.err;
        }
        EXPECT_TRUE(S_ISLNK(statOf(row.link).st_mode)) << row.name;
    }

    // -r: a link inside the tree to a page inside it is followed, one to a file outside is not.
    for (const char* d : {"site", "site/c", "outside"}) ::mkdir(dir.file(d).c_str(), 0755);
    writeFile(dir.file("site/a.html"), original);
    writeFile(dir.file("outside/passwd"), original);
    ::symlink("../../outside/passwd", dir.file("site/c/evil.html").c_str());
    ::symlink("../a.html", dir.file("site/c/good.html").c_str());
    const auto r = runProcess({kCli, "--as-window", "-r", "site"}, "", dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("outside/passwd")), original);
    EXPECT_EQ(readFile(dir.file("site/a.html")), converted(original));
    EXPECT_EQ(r.err, "talvora-cli: site/c/evil.html: skipped, a link to a file outside site\n");
    EXPECT_EQ(r.out.find("evil"), std::string::npos) << r.out;
}

std::string page(int k) {
    std::string doc;
    while (doc.size() < 3000 + 97 * static_cast<std::size_t>(k))
        doc += X("3713 3762 3737 \" \" 3745 3780 3737 CRLF \"<p>\" 3754 3761 ");
    return doc + std::to_string(k);
}

// Two runs with backups over the same site at once: every page converted once, with the
// backup of its original, and nothing left behind.
TEST(Hostile, TwoConcurrentBackupRunsKeepEveryBackup) {
    for (int trial = 0; trial < 3; ++trial) {
        TempDir dir;
        const int pages = 400;
        for (const char* d : {"site", "site/a", "site/b"}) ::mkdir(dir.file(d).c_str(), 0755);
        std::vector<std::string> paths, before;
        for (int k = 0; k < pages; ++k) {
            paths.push_back(
                dir.file(std::string("site/") + "ab"[k % 2] + "/p" + std::to_string(k) + ".html"));
            before.push_back(page(k));
            writeFile(paths.back(), before.back());
        }
        pid_t runs[2];
        for (pid_t& pid : runs)
            pid = test::startQuietly(
                {kCli, "--as-window", "--backup", "-r", "-j", "8", dir.file("site")});
        int exits[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ::waitpid(runs[i], &status, 0);
            exits[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        EXPECT_EQ(exits[0], 0) << trial;
        EXPECT_EQ(exits[1], 0) << trial;
        int wrong = 0, missing = 0;
        for (int k = 0; k < pages; ++k) {
            wrong += readFile(paths[k]) != converted(before[k]);
            missing += !fileExists(paths[k] + ".bak") || readFile(paths[k] + ".bak") != before[k];
        }
        EXPECT_EQ(wrong, 0) << trial;
        EXPECT_EQ(missing, 0) << trial;
        EXPECT_EQ(temporaryFilesIn(dir.file("site/a")) + temporaryFilesIn(dir.file("site/b")), 0);
    }
}

// Two runs with backups on eight threads over the same pages, each killed at a random moment,
// twenty times: every page is old or new and whole, every new one has its original as backup,
// no backup holds anything but an original, and the next run leaves no temporary file.
TEST(Hostile, TwoConcurrentBackupRunsKilledLoseNothing) {
    std::mt19937 rng(8203);
    int convertedTotal = 0, leftoverTotal = 0;
    for (int trial = 0; trial < 20; ++trial) {
        TempDir dir;
        std::vector<std::string> args{kCli, "--as-window", "--backup", "-j", "8"}, before;
        for (int k = 0; k < 24; ++k) {
            std::string doc;
            while (doc.size() < 40000 + 4000 * static_cast<std::size_t>(k)) doc += page(k);
            before.push_back(doc);
            args.push_back(dir.file("d" + std::to_string(k) + ".html"));
            writeFile(args.back(), doc);
        }
        pid_t runs[2];
        for (pid_t& pid : runs) pid = test::startQuietly(args);
        const auto first = std::chrono::microseconds(rng() % 80000);
        const auto second = std::chrono::microseconds(rng() % 80000);
        std::this_thread::sleep_for(std::min(first, second));
        ::kill(runs[first < second ? 0 : 1], SIGKILL);
        std::this_thread::sleep_for(std::max(first, second) - std::min(first, second));
        ::kill(runs[first < second ? 1 : 0], SIGKILL);
        for (pid_t pid : runs) ::waitpid(pid, nullptr, 0);
        leftoverTotal += temporaryFilesIn(dir.path());
        for (int k = 0; k < 24; ++k) {
            const std::string& path = args[5 + static_cast<std::size_t>(k)];
            const std::string now = readFile(path);
            const bool isNew = now == converted(before[k]);
            EXPECT_TRUE(now == before[k] || isNew) << trial << " " << path;
            convertedTotal += isNew;
            if (isNew || fileExists(path + ".bak")) {
                EXPECT_EQ(readFile(path + ".bak"), before[k]) << trial << " " << path;
            }
        }
        const auto rerun = runProcess({kCli, "--as-window", "--check", args[5]});
        EXPECT_TRUE(rerun.exitCode == 0 || rerun.exitCode == 1) << rerun.err;
        const auto again = runProcess({kCli, "--as-window", "--backup", args[5]});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0) << trial;
    }
    RecordProperty("pages_converted_of_480", convertedTotal);
    RecordProperty("leftovers_swept", leftoverTotal);
    std::printf(
        "20 trials: %d of 480 pages converted when both runs were killed, %d leftover "
        "temporary files swept by the next run\n",
        convertedTotal, leftoverTotal);
}

TEST(Hostile, BackupThatIsAHardLinkOfTheDocumentLeavesNothingBehind) {
    TempDir dir;
    const std::string doc = dir.file("doc.html"), original = X("3713 3762 3737");
    writeFile(doc, original);
    ASSERT_EQ(::link(doc.c_str(), (doc + ".bak").c_str()), 0);
    const auto r = runProcess(with({"--backup", doc}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(doc), converted(original));
    EXPECT_EQ(readFile(doc + ".bak"), original);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"doc.html", "doc.html.bak"}));
}

// A backup name that is another file of the run, or that a walk would take for a page, is
// refused before anything is written, with its reason; the files stay as they were.
TEST(Hostile, BackupNamesThatClashWithNamedFilesOrPagesAreRefused) {
    const struct {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the test's folder
        const char* reason;
    } rows[] = {
        {"a suffix that makes pages",
         {"--backup=.html", "@/a.html", "@/a.html.html"},
         "would have .htm or .html names and be taken for pages"},
        {"a suffix that makes pages, in any case",
         {"--backup=.HTM", "@/a.html"},
         "would have .htm or .html names"},
        {"a suffix that makes an .htm page an .html one",
         {"-S", "l", "@/b.htm"},
         "would have .htm or .html names"},
        {"a suffix that makes pages, with -r",
         {"-r", "--backup=.html", "@"},
         "would have .htm or .html names"},
        {"the backup is named too",
         {"--backup=.bak", "@/a.html", "@/a.html.bak"},
         "the backup of @/a.html would replace @/a.html.bak, which is named too"},
        {"the backup is named too, after it",
         {"--backup=.bak", "@/a.html.bak", "@/a.html"},
         "the backup of @/a.html would replace @/a.html.bak, which is named too"},
        {"the backup is named by a link to it",
         {"--backup=.bak", "@/a.html", "@/link.html"},
         "the backup of @/a.html would replace @/link.html, which is named too"},
        {"the backup is a hard link of a named file",
         {"--backup=.bak", "@/a.html", "@/c.html"},
         "the backup of @/a.html would replace @/c.html, which is named too"},
        {"the backup of a walked page is named",
         {"-r", "--backup=.bak", "@/a.html.bak", "@"},
         "the backup of @/a.html would replace @/a.html.bak, which is named too"},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::map<std::string, std::string> before{
            {"a.html", X("3713 3762 3737")},
            {"a.html.html", X("3745 3780")},
            {"a.html.bak", X("3754 3761")},
            {"b.htm", X("3713")},
        };
        for (const auto& [name, bytes] : before) writeFile(dir.file(name), bytes);
        ASSERT_EQ(::symlink("a.html.bak", dir.file("link.html").c_str()), 0);
        ASSERT_EQ(::link(dir.file("a.html.bak").c_str(), dir.file("c.html").c_str()), 0);
        const auto names = dir.entries();
        auto place = [&](std::string text) {
            for (std::size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, dir.path());
            return text;
        };
        std::vector<std::string> args{kCli};
        for (const std::string& a : row.args) args.push_back(place(a));
        const auto r = runProcess(args);
        EXPECT_EQ(r.exitCode, 2) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find(place(row.reason)), std::string::npos) << row.name << ": " << r.err;
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(readFile(dir.file(name)), bytes) << row.name;
        EXPECT_EQ(dir.entries(), names) << row.name;
    }
}

// A page already converted is left alone by --backup: its backup of the original stays.
TEST(Hostile, SecondBackupRunKeepsTheBackupOfTheOriginal) {
    TempDir dir;
    const std::string doc = dir.file("doc.html"), original = X("3713 3762 3737");
    writeFile(doc, original);
    ASSERT_EQ(runProcess(with({"--backup", doc})).exitCode, 0);
    const struct stat first = statOf(doc);
    const auto r = runProcess(with({"--backup", doc}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Inserting 1 files ...\n" + doc + " inserted\n1 files inserted\n");
    EXPECT_EQ(readFile(doc + ".bak"), original);
    EXPECT_EQ(statOf(doc).st_ino, first.st_ino);
    EXPECT_EQ(readFile(doc), converted(original));
}

// The ACL of a file as the kernel stores it: user::rw- user:nobody:rw- group::r-- mask::rw-
// other::r--.
std::string aclBytes() {
    const std::uint32_t version = 2;
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF},
                   {0x02, 6, kNobody},
                   {0x04, 4, 0xFFFFFFFF},
                   {0x10, 6, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    std::string bytes(reinterpret_cast<const char*>(&version), 4);
    for (const auto& e : entries) bytes.append(reinterpret_cast<const char*>(&e), 8);
    return bytes;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : std::string(value, n);
}

TEST(Hostile, EveryAttributeOfTheDocumentIsKept) {
    const struct {
        const char* name;
        unsigned mode;
        bool acl;
        unsigned modeAfter;
        bool backup = false;
        bool asWindow = false;  // the window's rewrite, whose new file is writable by its owner
    } rows[] = {
        {"setuid and setgid", 06755, false, 06755},
        {"sticky", 01644, false, 01644},
        {"read-only stays read-only", 0444, false, 0444},
        {"owner-only read-only stays so", 0400, false, 0400},
        {"read-only with a backup stays read-only", 0444, false, 0444, true},
        {"ACL with a mask wider than the group", 0664, true, 0664},
        {"the window's rewrite makes read-only writable", 0444, false, 0644, false, true},
        {"the window's rewrite keeps setuid and setgid", 06755, false, 06755, false, true},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string doc = dir.file("doc.html");
        writeFile(doc, X("3713 3762 3737"));
        if (::geteuid() == 0) ::chown(doc.c_str(), kNobody, 100);
        ASSERT_EQ(::setxattr(doc.c_str(), "user.origin", "site", 4, 0), 0);
        if (row.acl) {
            const std::string acl = aclBytes();
            ASSERT_EQ(::setxattr(doc.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0),
                      0);
        }
        ::chmod(doc.c_str(), row.mode);
        const struct stat before = statOf(doc);
        const std::string aclBefore = attribute(doc, "system.posix_acl_access");
        std::vector<std::string> args = {kCli, doc};
        if (row.backup) args.insert(args.begin() + 1, "--backup");
        if (row.asWindow) args.insert(args.begin() + 1, "--as-window");
        const auto r = runProcess(args);
        EXPECT_EQ(r.exitCode, 0) << row.name << r.err;
        const struct stat after = statOf(doc);
        if (row.backup) {
            EXPECT_EQ(readFile(doc + ".bak"), X("3713 3762 3737")) << row.name;
        }
        EXPECT_EQ(after.st_mode & 07777, row.modeAfter) << row.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << row.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << row.name;
        EXPECT_EQ(attribute(doc, "user.origin"), "site") << row.name;
        EXPECT_EQ(attribute(doc, "system.posix_acl_access"), aclBefore) << row.name;
        EXPECT_EQ(readFile(doc), row.asWindow ? converted(X("3713 3762 3737"))
                                              : referenceTransform(X("3713 3762 3737")))
            << row.name;
    }
}

// An ordinary user converting a document whose group is one the user is not in (the folder
// lets the user write): the new file could not keep that group, so the document stays as it
// was, group and all, and the reason is given.
TEST(Hostile, AnAttributeThatCannotBeKeptLeavesTheDocumentUntouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the document a foreign group";
    TempDir dir;
    openUp(dir);
    const std::string folder = dir.file("docs"), doc = folder + "/doc.html";
    ::mkdir(folder.c_str(), 0755);
    const std::string original = X("3713 3762 3737");
    writeFile(doc, original);
    ::chown(folder.c_str(), kNobody, kNobody);
    ::chown(doc.c_str(), kNobody, 0);
    ::chmod(doc.c_str(), 0664);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    const pid_t child = startAsNobody([&] {
        ::dup2(pipefd[1], 2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(kCli.c_str(), kCli.c_str(), "--as-window", doc.c_str(), nullptr);
        std::_Exit(127);
    });
    ::close(pipefd[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << err;
    EXPECT_NE(err.find("owner and group"), std::string::npos) << err;
    EXPECT_EQ(readFile(doc), original);
    EXPECT_EQ(statOf(doc).st_gid, 0u);
    EXPECT_EQ(TempDir::entriesOf(folder), std::vector<std::string>{"doc.html"});
}

// A live temporary file of a run the sweep cannot see (another PID namespace: here a name with a
// dead process id, held locked), a user's file that merely looks like one (its name alone proves
// nothing) and one with no document beside it all stay; the tool's own leftover goes.
TEST(Hostile, SweepRemovesOnlyUnlockedLeftoversOfTheToolsOwnDocuments) {
    const pid_t dead = ::fork();
    if (dead == 0) std::_Exit(0);
    ::waitpid(dead, nullptr, 0);
    TempDir dir;
    writeFile(dir.file("a.html"), X("3713"));
    const std::string pid = std::to_string(dead);
    const std::string live = test::makeLeftover(dir.path(), "a.html");
    const std::string leftover = test::makeLeftover(dir.path(), "a.html");
    const std::string lookalike = ".a.html.talvora-" + pid + "-Look01.tmp";
    const std::string users = ".notes.html.talvora-" + pid + "-abcdef.tmp";
    for (const auto& n : {lookalike, users}) writeFile(dir.file(n), "x");
    ASSERT_FALSE(live.empty());
    ASSERT_FALSE(leftover.empty());
    const int held = ::open(dir.file(live).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto r = runProcess(with({dir.file("a.html")}));
    ::close(held);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fileExists(dir.file(live)));
    EXPECT_TRUE(fileExists(dir.file(users)));
    EXPECT_TRUE(fileExists(dir.file(lookalike)));
    EXPECT_FALSE(fileExists(dir.file(leftover)));
    EXPECT_NE(r.err.find("removed 1 leftover"), std::string::npos) << r.err;
}

// An earlier backup that a killed run had moved aside: the next run puts it back, or keeps it
// under a name the user sees, and says so; it never removes it.
TEST(Hostile, AnEarlierBackupMovedAsideIsPutBackOrKept) {
    const std::string aside = ".a.html.bak~.talvora-1-abcdef.tmp";
    const struct {
        const char* name;
        std::vector<std::string> present;  // beside a.html, each holding "newer"
        std::string keptAs, line;
    } rows[] = {
        {"the backup's name is free",
         {},
         "a.html.bak",
         "a.html.bak: put back, the earlier backup that a stopped run had moved aside"},
        {"a new backup stands there",
         {"a.html.bak"},
         "a.html.bak.earlier",
         "a.html.bak.earlier: kept, an earlier backup that a stopped run had moved aside as " +
             aside},
        {"an earlier one was kept before",
         {"a.html.bak", "a.html.bak.earlier"},
         "a.html.bak.earlier-2",
         "a.html.bak.earlier-2: kept"},
    };
    for (const auto& row : rows) {
        TempDir dir;
        writeFile(dir.file("a.html"), X("3713"));
        for (const std::string& name : row.present) writeFile(dir.file(name), "newer");
        writeFile(dir.file(aside), "earlier");
        const auto r = runProcess(with({dir.file("a.html")}));
        EXPECT_EQ(r.exitCode, 0) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find(dir.file(row.line)), std::string::npos) << row.name << ": " << r.err;
        EXPECT_FALSE(fileExists(dir.file(aside))) << row.name;
        EXPECT_EQ(readFile(dir.file(row.keptAs)), "earlier") << row.name;
        for (const std::string& name : row.present) EXPECT_EQ(readFile(dir.file(name)), "newer");
        EXPECT_EQ(readFile(dir.file("a.html")), converted(X("3713"))) << row.name;
    }
}

// A page named on the command line is never swept away, whatever its name: one named like the
// tool's temporary files, or even a leftover of the tool's own that the user names.
TEST(Hostile, ANamedPageIsNeverSweptAsALeftover) {
    const struct {
        const char* name;
        bool toolsOwn;  // made by the tool, as a killed run leaves it
        std::vector<std::string> options;
    } rows[] = {
        {"a page named like a temporary file", false, {}},
        {"the same with a backup", false, {"--backup"}},
        {"the same on four threads", false, {"-j", "4"}},
        {"a leftover of the tool's own, named", true, {}},
    };
    for (const auto& row : rows) {
        TempDir dir;
        writeFile(dir.file("a.html"), X("3713"));
        const std::string bytes = X("3745 3780");
        std::string page = ".a.html.talvora-123-abcdef.tmp";
        if (row.toolsOwn)
            page = test::makeLeftover(dir.path(), "a.html", bytes);
        else
            writeFile(dir.file(page), bytes);
        ASSERT_FALSE(page.empty());
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {dir.file("a.html"), dir.file(page)});
        const auto r = runProcess(with(args));
        EXPECT_EQ(r.exitCode, 0) << row.name << ": " << r.err;
        EXPECT_EQ(r.err.find("leftover"), std::string::npos) << row.name << ": " << r.err;
        ASSERT_TRUE(fileExists(dir.file(page))) << row.name;
        EXPECT_EQ(readFile(dir.file(page)), converted(bytes)) << row.name;
        EXPECT_EQ(readFile(dir.file("a.html")), converted(X("3713"))) << row.name;
    }
}

// Inputs that are no regular files fail at once with their real type, in every mode.
TEST(Hostile, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.html").c_str(), 0644), 0);
    ::mkdir(dir.file("folder.html").c_str(), 0755);
    const struct {
        std::string path;
        const char* type;
    } rows[] = {
        {dir.file("fifo.html"), "FIFO"},
        {"/dev/zero", "character device"},
        {dir.file("folder.html"), "folder"},
    };
    for (const auto& row : rows) {
        for (const char* mode : {"", "--check"}) {
            std::vector<std::string> args{"timeout", "20", kCli, "--as-window"};
            if (*mode) args.push_back(mode);
            args.push_back(row.path);
            args[0] = "/usr/bin/timeout";
            const auto r = runProcess(args);
            EXPECT_EQ(r.exitCode, *mode ? 2 : 1) << row.path << " " << mode << r.err;
            EXPECT_NE(r.err.find(row.type), std::string::npos) << row.path << " " << mode << r.err;
        }
    }
}

// Threads that cannot be made: the run goes on on one thread, never aborts, and leaves no
// temporary file.
TEST(Hostile, NoThreadsIsNoAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs a thread of its own (the leak check at exit)";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "the thread limit is tried as nobody, from root";
    TempDir dir;
    openUp(dir);
    std::vector<std::string> paths;
    for (int k = 0; k < 6; ++k) {
        paths.push_back(dir.file("p" + std::to_string(k) + ".html"));
        writeFile(paths.back(), page(k));
        ::chown(paths.back().c_str(), kNobody, kNobody);
    }
    ::chown(dir.path().c_str(), kNobody, kNobody);
    // At most one process for the user nobody, and it has this one: no thread can be made.
    std::vector<std::string> args{kCli, "--as-window", "-j", "8"};
    args.insert(args.end(), paths.begin(), paths.end());
    const pid_t child = startAsNobody([&] {
        const struct rlimit one { 1, 1 };
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) std::_Exit(5);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    });
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(readFile(paths[k]), converted(page(k))) << k;
    EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
}

// A page too big for the memory the run may have: its own error, the run goes on.
TEST(Hostile, NoMemoryIsACleanErrorOfThatFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    TempDir dir;
    std::vector<std::string> paths{dir.file("p0.html")};
    writeFile(paths[0], page(0));
    const std::string big = dir.file("big.html");
    {
        std::string bytes;
        while (bytes.size() < (96u << 20)) bytes += page(1);
        writeFile(big, bytes);
    }
    const std::string run =
        "ulimit -v 400000; exec " + kCli + " --as-window --dry-run " + big + " " + paths[0];
    const auto r = runProcess({"/bin/sh", "-c", run});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(paths[0] + ": "), std::string::npos) << r.out;
    EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
}

// A name holding a line feed or other control characters cannot forge a line of the log.
TEST(Hostile, ControlCharactersInNamesAreShownEscaped) {
    TempDir dir;
    const std::string name = "a\nb.html inserted\n\x1b[2Jc.html";
    writeFile(dir.file(name), X("3713"));
    const auto r = runProcess(with({name, "missing\t.html"}), "", dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Inserting 2 files ...\n"
              "a\\nb.html inserted\\n\\033[2Jc.html inserted\n"
              "missing\\t.html not inserted. ++ ERROR ++\n"
              "1 files inserted, 1 files error\n");
    EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.file(name)), converted(X("3713")));
}

// Two names of one file named in one run: both end with the new text, as the log says.
TEST(Hostile, EveryHardLinkNamedEndsConverted) {
    for (const char* jobs : {"1", "4"}) {
        TempDir dir;
        writeFile(dir.file("h1.html"), X("3713 3762 3737"));
        ASSERT_EQ(::link(dir.file("h1.html").c_str(), dir.file("h2.html").c_str()), 0);
        const auto r = runProcess(with({"-j", jobs, "h1.html", "h2.html"}), "", dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out,
                  "Inserting 2 files ...\nh1.html inserted\nh2.html inserted\n2 files inserted\n");
        EXPECT_EQ(readFile(dir.file("h1.html")), converted(X("3713 3762 3737")));
        EXPECT_EQ(readFile(dir.file("h2.html")), converted(X("3713 3762 3737")));
    }
}

}  // namespace
}  // namespace talvora
