// The command line of talvora-cli: its options, parsed with CLI11, its help text and the
// one-line messages for bad arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runs/document_rewrite.h"

namespace talvora {

inline constexpr const char* kVersion = TALVORA_VERSION;

enum class CliMode { Rewrite, Check, DryRun, ShowMarks };

struct CliOptions {
    std::vector<std::string> paths;
    CliMode mode = CliMode::Rewrite;
    bool diff = false;
    bool recursive = false;
    bool quiet = false;          // no per-file lines; failures and the summary still shown
    bool progress = true;        // a progress bar when standard error is a terminal
    bool listDifferent = false;  // -l: --check printing only the names, raw
    bool nulNames = false;       // -0: names end in NUL instead of a line end
    bool json = false;           // one JSON object per file and a summary object
    bool ignoreFiles = true;     // -r honours .gitignore, .ignore and .talvoraignore
    std::optional<std::string> filesFrom;  // a file of names to add to paths, "-" standard input
    std::vector<std::string> excludes;     // globs of paths under a walked folder
    int jobs = 1;
    bool asWindow = false;  // the window's rewrite and log texts instead of the safe defaults
    RewriteSettings settings;
};

// The text of --help, wrapped within 80 columns.
const std::string& helpText();

// Parses the arguments. Returns an exit status when the program is to end at once (help,
// version, a bad argument: then the message is printed already), nothing to go on.
std::optional<int> parseCommandLine(int argc, char** argv, CliOptions& options);

}  // namespace talvora
