// A unified diff of a document before and after, as diff -u prints it, for --dry-run --diff.
//
// Lines are split at LF; a CR stays part of its line. The lines are paired in one pass instead
// of by a longest common subsequence, so that time is linear and memory stays with the number
// of changed blocks on any page, one huge line included: equal lines are context, and where the
// next lines differ, the pairing looks at most kDiffLookahead lines ahead on each side for the
// nearest pair of equal lines (as where line ends were made CR LF and a line split in two);
// without one, the line is shown removed and its counterpart added. The diff is one that patch
// applies; on pages with many moved lines it can be longer than the shortest one.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace talvora {

inline constexpr std::size_t kDiffLookahead = 8;

// Writes nothing when the texts are equal.
void writeUnifiedDiff(std::ostream& out, const std::string& name, std::string_view before,
                      std::string_view after);

// The same diff as a string.
std::string unifiedDiff(const std::string& name, std::string_view before, std::string_view after);

}  // namespace talvora
