// talvora-cli driven as a user would: files from several folders, standard input, errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/expected.h"
#include "tests/support/notation.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "transform/engine.h"
#include "transform/line_text.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

using test::readFile;
using test::runProcess;
using test::writeFile;
using test::X;

// Runs the binary on small pages, on copies of the samples and on standard input, and checks exit
// status, both streams and the bytes on disk. Expected bytes are either written out or computed in
// the test by the library's own functions, so the program has to agree with the library. The
// status separates two kinds of failure: 1 when a converting run could not do some file, 2 when
// arguments are refused or when --check, --dry-run or standard input meets a page it cannot take.
const std::string kCli = TALVORA_CLI_PATH;
const std::string kSamples = TALVORA_SAMPLES_DIR;

// The working folder is the temporary one, so the relative path resolves there, and the log
// repeats each path just as it was given.
TEST(Cli, ConvertsFilesFromSeveralFoldersByRelativeAndAbsolutePaths) {
    test::TempDir dir;
    ::mkdir(dir.file("one").c_str(), 0755);
    ::mkdir(dir.file("two").c_str(), 0755);
    writeFile(dir.file("one/a.html"), X("3713 3762 3737"));
    writeFile(dir.file("two/b.htm"), X("3745 3780 3737 LF"));
    const auto r = runProcess({kCli, "one/a.html", dir.file("two/b.htm")}, "", dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Converting 2 files ...\none/a.html converted\n" + dir.file("two/b.htm") +
                         " converted\n2 files converted\n");
    EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
    // Line ends as they were.
    EXPECT_EQ(readFile(dir.file("one/a.html")), X("3713 3762 3737 ZW"));
    // Two marks are added, one between the words and one before the line end, and the LF stays a
    // lone LF.
    EXPECT_EQ(readFile(dir.file("two/b.htm")), X("3745 ZW 3780 3737 ZW LF"));
    // The window's rewrite on request.
    const auto w = runProcess({kCli, "--as-window", "one/a.html"}, "", dir.path());
    EXPECT_EQ(w.out, "Inserting 1 files ...\none/a.html inserted\n1 files inserted\n");
    // The page was converted by the first run, so its mark is not doubled; what --as-window adds
    // is the CR LF at the end.
    EXPECT_EQ(readFile(dir.file("one/a.html")), X("3713 3762 3737 ZW CRLF"));
}

// The missing file stands first, so the good one after it shows that the run goes on after a
// failure.
TEST(Cli, FailedFileIsLoggedExplainedAndSetsTheExitStatus) {
    test::TempDir dir;
    writeFile(dir.file("good.html"), X("3713"));
    const auto r = runProcess({kCli, "missing.html", "good.html"}, "", dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "Converting 2 files ...\nmissing.html not converted\n"
              "good.html converted\n1 file converted, 1 failed\n");
    // Compared whole, so standard error may hold this one line and nothing else. Its end is the
    // system's own text for a missing file.
    EXPECT_EQ(r.err,
              "talvora-cli: missing.html: cannot find the file: No such file or directory\n");
    const auto w = runProcess({kCli, "--as-window", "missing.html", "good.html"}, "", dir.path());
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(w.out,
              "Inserting 2 files ...\nmissing.html not inserted. ++ ERROR ++\n"
              "good.html inserted\n1 files inserted, 1 files error\n");
    EXPECT_NE(w.err.find("Error occured while insert into some or all files"), std::string::npos);
}

// Works on copies, so that the samples keep their bytes and the test can be repeated.
TEST(Cli, SamplesAreConverted) {
    test::TempDir dir;
    std::vector<std::string> args{kCli};
    std::vector<std::pair<std::string, std::string>> expected;
    // The order of this iteration is unspecified. Arguments and expectations are filled in the
    // same pass and later looked up by path, so the order does not matter.
    for (const auto& e : std::filesystem::directory_iterator(kSamples)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".html" && ext != ".htm") continue;
        const std::string copy = dir.file(e.path().filename().string());
        const std::string bytes = readFile(e.path().string());
        writeFile(copy, bytes);
        args.push_back(copy);
        expected.emplace_back(copy, test::converted(bytes));
    }
    // Without this a wrong or empty samples folder would leave nothing to compare.
    ASSERT_GE(expected.size(), 3u);
    // Goes between the program's path and the files, which were added in the loop.
    args.insert(args.begin() + 1, "--as-window");
    const auto r = runProcess(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [path, bytes] : expected) {
        EXPECT_EQ(readFile(path), bytes) << path;
        // A sample that gained no mark would prove little, so each expected text must contain at
        // least one.
        EXPECT_NE(bytes.find("&#8203;"), std::string::npos) << path;
    }
}

// Pages in UTF-16 or UTF-32 are refused with their reason in every mode, files and standard
// input alike, and never written: the rules' single bytes would split their characters.
TEST(Cli, WideEncodedPagesAreRefusedEverywhere) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes, where a plain literal would end at the first one. The
    // digit 3 is written \x33 because \0 followed by 3 would be read as a single octal escape. FF
    // FE is the byte order mark for little endian.
    const std::string utf16 = "\xFF\xFE&\0#\0\x33\0\r\0\n\0"s;
    const std::string utf16be = "\xFE\xFF\0&\0#\0\x33\0\r\0\n"s;
    // 00 00 FE FF is the big-endian UTF-32 mark, followed by & in four bytes.
    const std::string utf32 = "\0\0\xFE\xFF\0\0\0&"s;
    // Single bytes without a byte order mark: the charset in the meta tag is the sole sign of
    // UTF-16, and it must be enough for a refusal.
    const std::string declared =
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-16\">" +
        X("3713 3762 3737 LF");
    const struct {
        std::vector<std::string> args;  // "-" reads the page from standard input
        std::string page;
        // 1 for a run that would write files, 2 for --check, --dry-run and standard input.
        int exit;
        const char* says;
    } rows[] = {
        {{"-j", "1"}, utf16, 1, "page.html: UTF-16 page: not converted"},
        {{"-j", "1"}, utf16be, 1, "page.html: UTF-16 page: not converted"},
        {{"-j", "1"}, utf32, 1, "page.html: UTF-32 page: not converted"},
        {{"-j", "1"}, declared, 1, "page.html: UTF-16 page: not converted"},
        {{"--strip"}, utf16, 1, "page.html: UTF-16 page: not converted"},
        {{"--utf8", "--skip-markup"}, utf16be, 1, "page.html: UTF-16 page: not converted"},
        {{"--backup"}, utf16, 1, "page.html: UTF-16 page: not converted"},
        {{"--check"}, utf16, 2, "page.html: UTF-16 page: not converted"},
        {{"--dry-run"}, utf32, 2, "page.html: UTF-32 page: not converted"},
        {{"-"}, utf16, 2, "standard input: UTF-16 page: not converted"},
        {{"--strip", "-"}, utf32, 2, "standard input: UTF-32 page: not converted"},
        {{"-"}, declared, 2, "standard input: UTF-16 page: not converted"},
        {{"--check", "-"}, utf16, 2, "-: UTF-16 page: not converted"},
    };
    for (const auto& row : rows) {
        test::TempDir dir;
        writeFile(dir.file("page.html"), row.page);
        // Reads the last argument, so a row may not be empty.
        const bool filter = row.args.back() == "-";
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        if (!filter) argv.push_back("page.html");
        const auto r = runProcess(argv, filter ? row.page : "", dir.path());
        std::string what;
        for (const auto& arg : row.args) what += arg + " ";
        EXPECT_EQ(r.exitCode, row.exit) << what << r.err;
        // The newline is part of the search, so the message must end after the reason.
        EXPECT_NE(r.err.find(std::string("talvora-cli: ") + row.says + "\n"), std::string::npos)
            << what << r.err;
        EXPECT_EQ(readFile(dir.file("page.html")), row.page) << what;
        // Matters for the --backup row: a refused page must not leave a backup behind.
        EXPECT_FALSE(test::fileExists(dir.file("page.html.bak"))) << what;
        // --check uses standard output for its results, so it is left out here; a refused
        // conversion must not pass on even part of a page.
        if (filter && row.args.front() != "--check") {
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

TEST(Cli, StandardInputToStandardOutputWithoutLineEndChanges) {
    // Mixes LF and CR, a mark already in place and the pair 3755 3737, which comes out as the
    // single letter 3804.
    const std::string input = X("3713 3762 3737 LF 3713 ZW CR 3755 3737");
    const auto r = runProcess({kCli, "-"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, referenceTransform(input));
    // The same result written out, so that a mistake shared by the program and the reference would
    // still be seen.
    EXPECT_EQ(r.out, X("3713 3762 3737 ZW LF 3713 ZW CR 3804"));
    const auto empty = runProcess({kCli, "-"}, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
}

// Standard input as a file of known size (read into room made for it at once) and as a pipe,
// empty, small, and over a few of the 1 MB reads with an odd size.
TEST(Cli, StandardInputFromAFileOrAPipeIsReadWhole) {
    test::TempDir dir;
    const std::string word = X("3713 3762 3737 3755 3737 LF 3745 ZW 3780 3737 CRLF");
    std::string big;
    while (big.size() < (2u << 20) + 12345) big += word;
    // The text is now over 2109497 bytes, past two full reads, and ends in a letter without a line
    // end, so a lost last piece would change the result.
    big += X("3713");
    for (const std::string& input : {std::string(), X("3713 3762 3737"), big}) {
        const std::string expected = transformText(input);
        writeFile(dir.file("in.html"), input);
        // The arguments after the script become $0 and $1, here the binary and the page, which
        // keeps paths with spaces whole. exec puts the binary in the shell's place, so the exit
        // status is its own.
        const auto fromFile =
            runProcess({"/bin/sh", "-c", "exec \"$0\" - < \"$1\"", kCli, dir.file("in.html")});
        EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
        // Not EXPECT_EQ, which would print megabytes of text on a failure; the sizes are enough to
        // see a cut.
        EXPECT_TRUE(fromFile.out == expected) << "from a file of " << input.size()
                                              << " bytes: " << fromFile.out.size() << " bytes out";
        const auto fromPipe = runProcess({kCli, "-"}, input);
        EXPECT_TRUE(fromPipe.out == expected) << "from a pipe, " << input.size() << " bytes";
        // A long one is cut into pieces converted at once; one thread or three, the same bytes.
        for (const char* jobs : {"1", "3"}) {
            const auto r = runProcess({"/bin/sh", "-c", "exec \"$0\" -j \"$2\" - < \"$1\"", kCli,
                                       dir.file("in.html"), jobs});
            EXPECT_TRUE(r.out == expected) << "-j " << jobs << ", " << input.size() << " bytes";
        }
    }
}

// No argument at all, an unknown option, and standard input mixed with a file. Nothing may reach
// standard output, where a caller would take it for a result.
TEST(Cli, BadArgumentsAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* mentions;
    } rows[] = {
        {{}, "FILE"},
        {{"--no-such-option", "a.html"}, "--no-such-option"},
        {{"-", "a.html"}, "standard input"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, 2) << row.mentions;
        EXPECT_NE(r.err.find(row.mentions), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Cli, HelpExplainsBothForms) {
    const auto r = runProcess({kCli, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: talvora-cli [OPTION]... FILE...\n"), std::string::npos);
    EXPECT_NE(r.out.find("talvora-cli [OPTION]... -\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nExamples:\n"), std::string::npos);
    std::size_t start = 0, longest = 0;
    // Each step measures from the start of a line to its newline, which is not counted, and goes
    // on after it. The length is in bytes.
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        longest = std::max(longest, end - start);
    // Keeps the help from wrapping in a terminal of 80 columns.
    EXPECT_LE(longest, 80u);
    // Every option has its line in the help.
    for (const char* option :
         {"--check",     "--dry-run",        "--show-marks", "--strip",      "--skip-markup",
          "--utf8",      "--engine",         "--recursive",  "--exclude",    "--backup",
          "--quiet",     "--no-progress",    "--jobs",       "--as-window",  "--no-templates",
          "--mark-code", "--list-different", "--null",       "--files-from", "--json",
          "--no-ignore", "--suffix"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace talvora
