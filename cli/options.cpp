#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

#include "cli/backup_control.h"
#include "cli/process_guard.h"

namespace talvora {
namespace {

// Every line within 80 columns; help2man makes the manual page talvora-cli(1) from it, so the
// usage line, the option lines and the section titles keep the forms it reads.
constexpr const char* kHelp =
    R"(Usage: talvora-cli [OPTION]... FILE...
  or:  talvora-cli [OPTION]... -
Insert break marks (&#8203;) into the Lao text of HTML pages, so that browsers
can wrap it between words. Each FILE is converted in place with one log line; -
reads one page on standard input and writes the converted page to standard
output.

By default only the text a reader sees gets marks: tags, attribute values
(links), comments, scripts, styles, JSON, template code and PHP stay byte for
byte, and so do the text of pre, code, kbd, samp and option and the page's line
ends. Lao written as references stays references and Lao written as UTF-8 stays
UTF-8 (never UTF-8 in a page declared in another encoding). A page that would
not change is not rewritten (its log line says unchanged).

What to do (default: convert the files in place):
      --check          rewrite nothing; print each file the conversion would
                       change, and on standard error a summary line and the
                       command that converts them
  -l, --list-different
                       like --check, but print only the names of the files
                       that would change, as they are
      --dry-run        rewrite nothing; print per file the marks the conversion
                       would add and remove, and a total on standard error
      --diff           with --dry-run: a unified diff of each changed file
                       instead of the counts
      --show-marks     rewrite nothing; print the converted text with Lao as
                       characters and each mark as | (in colour on a terminal)

How to convert:
      --strip          remove every break mark (&#8203;, &#x200B;,
                       &ZeroWidthSpace;, U+200B) from the text and change
                       nothing else
      --utf8           write the Lao of the text and its marks as UTF-8
                       characters (not in a page declared in another encoding)
      --no-templates   read {{ }}, {% %}, {# #}, <% %>, <?php ?> and front
                       matter as text (for pages where {{ is text)
      --mark-code      also mark the text of pre, code, kbd, samp and option
      --skip-markup    accepted for older scripts: it is the default
      --as-window      the window's rewrite exactly: the whole file as text
                       (marks in markup too), every line ending in CR LF, every
                       file rewritten, the window's log lines
      --engine NAME    compiled (default) or reference (the 155 rules as
                       literal passes); both give the same bytes
      --words          marks at the word boundaries that ICU's Lao dictionary
                       finds instead of the rules' marks: whole words, no
                       letter rewritten, line ends kept
      --words-file FILE
                       with --words: also the words of FILE (one a line, as
                       characters or references), never split

Which files:
      --               end the options: what follows is FILEs, even -dash.html
  -r, --recursive      walk folders given as FILE for *.htm and *.html files;
                       hidden folders (.git too), links to folders and what
                       .gitignore, .ignore and .talvoraignore files inside
                       the walked folders name are skipped
      --no-ignore      with -r: read no ignore files
      --exclude GLOB   with -r: skip the files and folders whose path under the
                       walked folder matches GLOB (* ? [...] within a name, **
                       across names; a GLOB without / matches any one name,
                       one ending in / folders only); may be given again
      --files-from FILE
                       also convert the files named in FILE, one a line
                       (- reads the names from standard input)
  -0, --null           names end in NUL, not a line end: those --files-from
                       reads and those -l and --check print
      --backup[=CONTROL]
                       keep each file as it was, as GNU cp does: CONTROL is
                       none (or off), numbered (t: FILE.~N~), existing (nil:
                       numbered if FILE has numbered backups, else simple;
                       the default, or $VERSION_CONTROL) or simple (never:
                       FILE plus the suffix); a word that begins with . or ~
                       is a suffix for simple backups; write it in one word
  -b                   like --backup without a CONTROL
  -S, --suffix SUFFIX  the suffix of simple backups (default
                       $SIMPLE_BACKUP_SUFFIX, else .bak); makes backups

Output and speed:
  -q, --quiet          print nothing at all unless a file fails; then its
                       lines and the summary
      --json           print one JSON object a line for each file (path,
                       outcome, marks_added, marks_removed, letters_rewritten,
                       reason), then one for the summary (type "summary")
      --no-progress    draw no progress bar, even on a terminal
  -j, --jobs N         convert N files at a time, or a long standard input
                       in N pieces at a time (default: the number of
                       processors); the log keeps the order of the files
  -h, --help           print this help and exit
      --version        print the version and exit

Examples:
  talvora-cli news.html old/legacy.htm
                       convert the text of two pages in place
  talvora-cli --as-window page.html
                       rewrite a page exactly as the window would
  talvora-cli --check -r site/
                       list the pages under site/ that still need converting
  talvora-cli -l -0 -r site/ | xargs -0r talvora-cli --
                       convert exactly the pages that need it, any names
  talvora-cli -r --exclude node_modules --exclude 'drafts/**' site/
                       convert a site, leaving two parts of it alone
  talvora-cli --utf8 --show-marks page.html
                       show where the lines of a UTF-8 page may break
  talvora-cli - <in.html >out.html
                       convert standard input to standard output

Exit status:
  0  every file was converted or left unchanged (with --check: none would
     change)
  1  some file was not converted (with --check and -l: some would change)
  2  a bad argument, a file that --check or --dry-run cannot read, or output
     that cannot be written
  128+N  stopped by signal N (SIGINT 130, SIGTERM 143, SIGHUP 129) after the
         files under way; the summary counts the files done
)";

constexpr const char* kHint = " (see talvora-cli --help)";

int argumentError(const std::string& text) {
    standardError().write("talvora-cli: " + text + kHint + "\n");
    return 2;
}

int defaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// A positive whole number, in decimal digits only, that fits an int.
bool parseJobs(const std::string& text, int& jobs) {
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1) return false;
    jobs = static_cast<int>(value);
    return true;
}

// CLI11's text for an error, without its trailing full stop, as one line.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

// ICU's Lao dictionary with the words of the file, kept for the whole run; an empty text with
// the reason when the file cannot be read or holds a line that is not a word.
std::string loadWordsFile(const std::string& name, DocumentOptions& doc) {
    static std::unique_ptr<const words::WordDictionary> dictionary;
    const std::u8string utf8(name.begin(), name.end());
    std::ifstream in(std::filesystem::path(utf8), std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()) || in.bad()) return "--words-file: cannot read " + name;
    std::vector<std::u32string> list;
    std::string error;
    if (!words::parseWordList(text.str(), list, error))
        return "--words-file: " + name + ": " + error;
    dictionary =
        std::make_unique<const words::WordDictionary>(words::WordDictionary::laoWith(list));
    doc.dictionary = dictionary.get();
    return {};
}

}  // namespace

const std::string& helpText() {
    static const std::string text = kHelp;
    return text;
}

namespace {

// --help and --version answer whatever else is on the line (up to a "--"): 0 once answered.
std::optional<int> answeredHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            standardOutput().write(helpText());
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            standardOutput().write(std::string("talvora-cli ") + kVersion + "\n");
            return 0;
        }
    }
    return std::nullopt;
}

// "--" ends the options: what follows is files, even when it looks like an option. It is found
// here, where the options that take a separate value are known, so that the value of one
// ("--exclude --") is not taken for it. Returns what follows it and cuts argc before it.
std::vector<std::string> argumentsAfterDashes(int& argc, char** argv) {
    std::vector<std::string> afterDashes;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            for (int k = i + 1; k < argc; ++k) afterDashes.emplace_back(argv[k]);
            argc = i;
            break;
        }
        if (a == "--exclude" || a == "-j" || a == "--jobs" || a == "--engine" ||
            a == "--files-from" || a == "-S" || a == "--suffix")
            ++i;
    }
    return afterDashes;
}

// A sentinel for --backup without a word: any word given is a control or a suffix.
constexpr const char* kNoWord = "\x01";

// What the line gave beside what goes straight into CliOptions: the values the parser wrote,
// and the options, whose counts say whether each was given.
struct GivenOptions {
    bool check = false, dryRun = false, showMarks = false, noProgress = false;
    bool list = false, nul = false, json = false, noIgnore = false, backupB = false;
    bool skipMarkup = false, noTemplates = false, markCode = false;
    std::string backup, suffix, filesFrom, jobs, engine = "compiled", wordsFile;
    CLI::Option *checkOpt = nullptr, *dryOpt = nullptr, *diffOpt = nullptr, *showOpt = nullptr;
    CLI::Option *stripOpt = nullptr, *skipOpt = nullptr, *utf8Opt = nullptr;
    CLI::Option *templatesOpt = nullptr, *codeOpt = nullptr, *windowOpt = nullptr;
    CLI::Option *wordsFileOpt = nullptr, *backupOpt = nullptr, *backupBOpt = nullptr;
    CLI::Option *suffixOpt = nullptr, *listOpt = nullptr, *nulOpt = nullptr, *jsonOpt = nullptr;
    CLI::Option *filesFromOpt = nullptr, *excludeOpt = nullptr, *jobsOpt = nullptr;
};

void declareOptions(CLI::App& app, CliOptions& options, GivenOptions& g) {
    app.set_help_flag();
    // Unknown options are collected rather than thrown, so that they are named first.
    app.allow_extras();
    DocumentOptions& doc = options.settings.document;
    g.checkOpt = app.add_flag("--check", g.check);
    g.dryOpt = app.add_flag("--dry-run", g.dryRun);
    g.diffOpt = app.add_flag("--diff", options.diff);
    g.showOpt = app.add_flag("--show-marks", g.showMarks);
    g.stripOpt = app.add_flag("--strip", doc.strip);
    g.skipOpt = app.add_flag("--skip-markup", g.skipMarkup);
    g.utf8Opt = app.add_flag("--utf8", doc.utf8);
    g.templatesOpt = app.add_flag("--no-templates", g.noTemplates);
    g.codeOpt = app.add_flag("--mark-code", g.markCode);
    g.windowOpt = app.add_flag("--as-window", options.asWindow);
    app.add_flag("--words", doc.words);
    g.wordsFileOpt = app.add_option("--words-file", g.wordsFile);
    g.backupOpt = app.add_flag(std::string("--backup{") + kNoWord + "}", g.backup);
    g.backupBOpt = app.add_flag("-b", g.backupB);
    g.suffixOpt = app.add_option("-S,--suffix", g.suffix);
    g.listOpt = app.add_flag("-l,--list-different", g.list);
    g.nulOpt = app.add_flag("-0,--null", g.nul);
    g.jsonOpt = app.add_flag("--json", g.json);
    g.filesFromOpt = app.add_option("--files-from", g.filesFrom);
    app.add_flag("--no-ignore", g.noIgnore);
    app.add_flag("-r,--recursive", options.recursive);
    g.excludeOpt = app.add_option("--exclude", options.excludes);
    g.excludeOpt->allow_extra_args(false);
    g.jobsOpt = app.add_option("-j,--jobs", g.jobs);
    app.add_option("--engine", g.engine);
    app.add_flag("-q,--quiet", options.quiet);
    app.add_flag("--no-progress", g.noProgress);
    app.add_option("FILE", options.paths);
}

// The options that cannot go together, or not without another, as one error; none: nullopt.
std::optional<int> refusedCombination(const GivenOptions& g, bool backupAsked,
                                      const CliOptions& options) {
    const int modes = (g.checkOpt->count() > 0 || g.listOpt->count() > 0) +
                      (g.dryOpt->count() > 0) + (g.showOpt->count() > 0);
    if (modes > 1)
        return argumentError("--check (or -l), --dry-run and --show-marks exclude each other");
    if (g.jsonOpt->count() > 0 &&
        (g.listOpt->count() > 0 || g.showOpt->count() > 0 || options.diff))
        return argumentError("--json works with a run, --check and --dry-run only");
    if (g.nulOpt->count() > 0 && g.listOpt->count() == 0 && g.checkOpt->count() == 0 &&
        g.filesFromOpt->count() == 0)
        return argumentError("-0 works with -l, --check or --files-from only");
    if (g.diffOpt->count() > 0 && g.dryOpt->count() == 0)
        return argumentError("--diff works with --dry-run only");
    if (backupAsked && modes > 0)
        return argumentError(
            "--backup cannot go with --check, --dry-run or --show-marks, "
            "which write nothing");
    if (g.windowOpt->count() > 0 && g.stripOpt->count() + g.skipOpt->count() + g.utf8Opt->count() +
                                            g.templatesOpt->count() + g.codeOpt->count() >
                                        0)
        return argumentError(
            "--as-window is the window's rewrite exactly; it takes no --strip, --skip-markup, "
            "--utf8, --no-templates or --mark-code");
    if (g.excludeOpt->count() > 0 && !options.recursive)
        return argumentError("--exclude works with -r only");
    if (g.noIgnore && !options.recursive) return argumentError("--no-ignore works with -r only");
    if (g.filesFromOpt->count() > 0 && g.filesFrom.empty())
        return argumentError("--files-from wants a file, or - for standard input");
    return std::nullopt;
}

// The checked options into CliOptions, with the defaults of a run that is not the window's.
void applyGiven(const GivenOptions& g, CliOptions& options) {
    DocumentOptions& doc = options.settings.document;
    if (g.filesFromOpt->count() > 0) options.filesFrom = g.filesFrom;
    options.listDifferent = g.list;
    options.nulNames = g.nul;
    options.json = g.json;
    options.ignoreFiles = !g.noIgnore;
    doc.engine = g.engine == "reference" ? EngineKind::Reference : EngineKind::Compiled;
    // The window's rewrite makes its new file writable by its owner, as the window does.
    if (options.asWindow) options.settings.modes = ModeKeeping::OwnerWritable;
    if (!options.asWindow) {
        doc.skipMarkup = true;
        doc.keepSpelling = true;
        doc.skipTemplates = !g.noTemplates;
        doc.skipCode = !g.markCode;
        options.settings.keepUnchanged = true;
    }
    options.progress = !g.noProgress;
    options.mode = g.check || g.list ? CliMode::Check
                   : g.dryRun        ? CliMode::DryRun
                   : g.showMarks     ? CliMode::ShowMarks
                                     : CliMode::Rewrite;
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, CliOptions& options) {
    if (const auto answered = answeredHelpOrVersion(argc, argv)) return answered;
    const std::vector<std::string> afterDashes = argumentsAfterDashes(argc, argv);

    CLI::App app{"", "talvora-cli"};
    GivenOptions g;
    declareOptions(app, options, g);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--jobs: 1 required TEXT missing": the option is the part before the colon.
        const std::string what = e.what();
        const std::size_t colon = what.find(':');
        if (colon != std::string::npos && !what.empty() && what[0] == '-')
            return argumentError(what.substr(0, colon) + " needs a value");
        return argumentError(oneLine(what));
    } catch (const CLI::ParseError& e) {
        return argumentError(oneLine(e.what()));
    }
    for (const std::string& extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') return argumentError("unknown option " + extra);
    }
    if (g.jobsOpt->count() > 0 && !parseJobs(g.jobs, options.jobs))
        return argumentError("-j wants a positive whole number, not '" + g.jobs + "'");
    if (g.jobsOpt->count() == 0) options.jobs = defaultJobs();
    if (g.engine != "compiled" && g.engine != "reference")
        return argumentError("--engine wants compiled or reference, not '" + g.engine + "'");
    BackupArguments backupArgs;
    backupArgs.asked =
        g.backupOpt->count() > 0 || g.backupBOpt->count() > 0 || g.suffixOpt->count() > 0;
    if (g.backupOpt->count() > 0 && g.backup != kNoWord) backupArgs.control = g.backup;
    if (g.suffixOpt->count() > 0) backupArgs.suffix = g.suffix;
    backupArgs.versionControl = std::getenv("VERSION_CONTROL");
    backupArgs.simpleBackupSuffix = std::getenv("SIMPLE_BACKUP_SUFFIX");
    if (auto refused = applyBackupArguments(backupArgs, options.settings))
        return argumentError(*refused);
    if (auto refused = refusedCombination(g, backupArgs.asked, options)) return refused;

    DocumentOptions& doc = options.settings.document;
    options.paths.insert(options.paths.end(), afterDashes.begin(), afterDashes.end());
    if (doc.words && doc.strip) return argumentError("--strip and --words exclude each other");
    if (g.wordsFileOpt->count() > 0 && !doc.words)
        return argumentError("--words-file works with --words only");
    if (options.paths.empty() && g.filesFromOpt->count() == 0)
        return argumentError("no FILE given");
    if (g.wordsFileOpt->count() > 0) {
        const std::string failed = loadWordsFile(g.wordsFile, doc);
        if (!failed.empty()) return argumentError(failed);
    }
    applyGiven(g, options);
    return std::nullopt;
}

}  // namespace talvora
