// The command line of talvora-cli: its options, parsed with CLI11, and their help texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runs/document_rewrite.h"

namespace talvora {

inline constexpr const char* kVersion = "1.00.0003";

enum class CliMode { Rewrite, Check, DryRun };

struct CliOptions {
    std::vector<std::string> paths;
    CliMode mode = CliMode::Rewrite;
    bool diff = false;
    bool recursive = false;
    int jobs = 1;
    RewriteSettings settings;
};

// Parses the arguments. Returns an exit status when the program is to end at once (help,
// version, a bad argument: then the message is printed already), nothing to go on.
std::optional<int> parseCommandLine(int argc, char** argv, CliOptions& options);

}  // namespace talvora
