// A unified diff of a document before and after, as diff -u prints it, for --dry-run --diff.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

// Empty when the texts are equal. Lines are split at LF; a CR stays part of its line.
std::string unifiedDiff(const std::string& name, std::string_view before, std::string_view after);

}  // namespace talvora
