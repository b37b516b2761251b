#include "runs/conversion_log.h"

namespace talvora {
namespace {

std::string files(int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string conversionStartLine(int n) { return "Converting " + files(n) + " ..."; }

std::string conversionLine(const std::string& name, FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Converted: return name + " converted";
        case FileOutcome::Unchanged: return name + " unchanged";
        case FileOutcome::Failed: break;
    }
    return name + " not converted";
}

std::string conversionSummary(int converted, int unchanged, int failed) {
    std::string line = files(converted) + " converted";
    if (unchanged > 0) line += ", " + std::to_string(unchanged) + " unchanged";
    if (failed > 0) line += ", " + std::to_string(failed) + " failed";
    return line;
}

}  // namespace talvora
