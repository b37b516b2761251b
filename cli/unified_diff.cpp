#include "cli/unified_diff.h"

#include <dtl/dtl.hpp>

#include <sstream>
#include <vector>

namespace talvora {
namespace {

std::vector<std::string> linesOf(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(s.substr(start));
            lines.back() += "\n\\ No newline at end of file";
            break;
        }
        lines.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string unifiedDiff(const std::string& name, std::string_view before, std::string_view after) {
    if (before == after) return {};
    dtl::Diff<std::string> diff(linesOf(before), linesOf(after));
    diff.compose();
    diff.composeUnifiedHunks();
    std::ostringstream out;
    out << "--- " << name << "\n+++ " << name << "\n";
    diff.printUnifiedFormat(out);
    return out.str();
}

}  // namespace talvora
