#include "transform/reference_engine.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "transform/expanded_rules.h"

namespace talvora {

std::string replaceAll(std::string_view text, std::string_view find, std::string_view replace) {
    assert(!find.empty());
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(find); hit != std::string_view::npos;
         hit = text.find(find, pos)) {
        out.append(text, pos, hit - pos);
        out.append(replace);
        pos = hit + find.size();
    }
    out.append(text, pos);
    return out;
}

std::string referenceTransform(std::string_view text, int lastRule) {
    const auto& rules = expandedRules();
    const auto last = std::find_if(rules.begin(), rules.end(),
                                   [&](const ExpandedRule& r) { return r.number > lastRule; });
    // A pointer and a count: libc++ 13 (emscripten's) has no span from two iterators.
    return referenceTransform(
        text, std::span<const ExpandedRule>(rules.data(),
                                            static_cast<std::size_t>(last - rules.begin())));
}

std::string referenceTransform(std::string_view text, std::span<const ExpandedRule> table) {
    std::string current(text);
    for (const ExpandedRule& rule : table) current = replaceAll(current, rule.find, rule.replace);
    return current;
}

}  // namespace talvora
