// The rule table with every text expanded from its notation into the bytes that are matched.
#pragma once

#include <string>
#include <vector>

namespace talvora {

struct ExpandedRule {
    int number;
    std::string find;
    std::string replace;
};

// All 155 rules in table order, expanded once on first use.
const std::vector<ExpandedRule>& expandedRules();

}  // namespace talvora
