#include "transform/expanded_rules.h"

#include "transform/rules.h"

namespace talvora {

const std::vector<ExpandedRule>& expandedRules() {
    static const std::vector<ExpandedRule> table = [] {
        std::vector<ExpandedRule> rows;
        rows.reserve(rules::kRules.size());
        for (const rules::Rule& r : rules::kRules)
            rows.push_back(
                {r.number, rules::expandNotation(r.find), rules::expandNotation(r.replace)});
        return rows;
    }();
    return table;
}

}  // namespace talvora
