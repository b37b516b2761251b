#include "runs/run_log.h"

namespace talvora {

std::string startLine(int n) { return "Inserting " + std::to_string(n) + " files ..."; }
std::string successLine(const std::string& name) { return name + " inserted"; }
std::string failureLine(const std::string& name) { return name + " not inserted. ++ ERROR ++"; }

std::string summaryLine(int n, int failed) {
    if (failed != 0)
        return std::to_string(n - failed) + " files inserted, " + std::to_string(failed) +
               " files error";
    return std::to_string(n) + " files inserted";
}

int percentAfter(int i, int n) { return static_cast<int>(static_cast<long long>(i) * 100 / n); }

}  // namespace talvora
