#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <thread>

namespace talvora {
namespace {

constexpr const char* kDescription =
    "Inserts break marks (&#8203;) into the Lao text of HTML pages that hold Lao as decimal\n"
    "references, so that browsers can wrap it between words.\n\n"
    "  talvora-cli FILE...   rewrite each file in place, logging one line per file;\n"
    "                        exit status 0 when every file was inserted, 1 otherwise\n"
    "  talvora-cli -         read one document on standard input and write the converted\n"
    "                        document to standard output, nothing else changed\n\n"
    "Without options a file gets the window's rewrite: every line ends in CR LF afterwards.\n"
    "--strip, --skip-markup and --utf8 change nothing but what they transform, line ends\n"
    "included. Leftover temporary files of a killed run are removed from the folders of the\n"
    "files rewritten, with a line on standard error.";

int defaultJobs() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, CliOptions& options) {
    CLI::App app{kDescription, "talvora-cli"};
    app.set_version_flag("--version", kVersion, "Print the version and exit");
    DocumentOptions& doc = options.settings.document;
    bool check = false, dryRun = false;
    std::string backup;
    options.jobs = defaultJobs();

    auto* checkOpt = app.add_flag("--check", check,
                                  "Rewrite nothing; print each file the conversion would change; "
                                  "exit 0 if none, 1 if some, 2 on an error");
    auto* dryOpt = app.add_flag("--dry-run", dryRun,
                                "Rewrite nothing; print per file the marks the conversion would "
                                "add and remove, and a total");
    app.add_flag("--diff", options.diff,
                 "With --dry-run: print a unified diff of each changed "
                 "file instead of the counts")
        ->needs(dryOpt);
    app.add_flag("--strip", doc.strip,
                 "Remove every break mark (&#8203;, &#x200B; in any case, &ZeroWidthSpace;, "
                 "the UTF-8 character) and change nothing else");
    app.add_flag("--skip-markup", doc.skipMarkup,
                 "Change only the text: never tags, attributes, comments, doctype, script, "
                 "style, textarea or title");
    app.add_flag("--utf8", doc.utf8,
                 "Also take Lao and U+200B written as UTF-8 characters, and write Lao and "
                 "marks as UTF-8 characters");
    auto* backupOpt = app.add_flag("--backup{.bak}", backup,
                                   "Keep each file as it was under FILE plus SUFFIX (--backup "
                                   "or --backup=SUFFIX, default .bak)");
    backupOpt->option_text("[=SUFFIX]");
    app.add_flag("-r,--recursive", options.recursive,
                 "Walk folders given as FILE for *.htm and *.html files (not hidden folders, "
                 "not links to folders)");
    app.add_option("-j,--jobs", options.jobs,
                   "Rewrite on N threads (default: the number of processors); the log stays in "
                   "the order of the files")
        ->check(CLI::PositiveNumber);
    std::string engine = "compiled";
    app.add_option("--engine", engine,
                   "Word-break engine: compiled (default) or reference (the 155 rules as literal "
                   "passes); both give the same bytes")
        ->check(CLI::IsMember({"compiled", "reference"}));
    app.add_option("FILE", options.paths,
                   "HTML files (or, with -r, folders) to convert in place, or - for standard "
                   "input")
        ->required()
        ->allow_extra_args();
    checkOpt->excludes(dryOpt);
    backupOpt->excludes(checkOpt)->excludes(dryOpt);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    if (backupOpt->count() > 0) {
        if (backup.empty() || backup.find('/') != std::string::npos) {
            std::cerr << "talvora-cli: --backup: the suffix must be a non-empty name without /\n";
            return 2;
        }
        options.settings.backupSuffix = backup;
    }
    doc.engine = engine == "reference" ? EngineKind::Reference : EngineKind::Compiled;
    options.mode = check ? CliMode::Check : dryRun ? CliMode::DryRun : CliMode::Rewrite;
    return std::nullopt;
}

}  // namespace talvora
