// The reference word-break engine: the rule table applied literally, one full pass per rule.
//
// Semantics: the rules run in table order, each over the complete result of the one before.
// One rule replaces every occurrence of its find text, scanning left to right; occurrences never
// overlap (of two overlapping candidates the earlier one wins), and neither the inserted text nor
// text brought together by a replacement is searched again by the same rule. Later rules see it.
// Comparison is byte for byte. This engine is the standard that every faster engine must equal.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "transform/expanded_rules.h"
#include "transform/rules.h"

namespace talvora {

// One replacement step: every leftmost, non-overlapping occurrence of find replaced by replace.
// find must not be empty.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view replace);

// Rules 1 to lastRule applied in order. The default is the whole table.
std::string referenceTransform(std::string_view text, int lastRule = rules::kRuleCount);

// Every rule of table applied in order (each find text not empty).
std::string referenceTransform(std::string_view text, std::span<const ExpandedRule> table);

}  // namespace talvora
