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
    bool quiet = false;                 // no per-file lines; failures and the summary still shown
    bool progress = true;               // a progress bar when standard error is a terminal
    std::vector<std::string> excludes;  // globs of paths under a walked folder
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
