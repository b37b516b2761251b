// What talvora-cli does with its parsed options: rewrite, check or dry-run the files named,
// or filter standard input. Returns the exit status.
#pragma once

#include "cli/options.h"

namespace talvora {

int runFiles(const CliOptions& options);
int filterStandardInput(const CliOptions& options);

}  // namespace talvora
