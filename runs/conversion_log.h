// The command line's own log texts, for its default runs: a start line, one line per file that
// says whether it was converted, left unchanged (not rewritten) or not converted, and a summary
// that counts each kind in plain English ("1 file converted, 49 unchanged"). The window's runs
// and the command line's --as-window keep the window's texts (run_log.h).
#pragma once

#include <string>

#include "runs/run_reporter.h"

namespace talvora {

std::string conversionStartLine(int n);
std::string conversionLine(const std::string& name, FileOutcome outcome);
std::string conversionSummary(int converted, int unchanged, int failed);

}  // namespace talvora
