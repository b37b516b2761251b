// Where the mark rules of several tokens may match, grouped by rule, and how a rule's matches are
// chosen among them: shared by the token-at-a-time steps and the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvora::compiled {

// Places found for rules (pos[k] for rule[k], in text order), put by rule: rule r's from
// begin(r) to end(r). A counting sort, which keeps text order within each rule.
struct PlacesByRule {
    std::vector<uint32_t> places, offset, cursor;

    void group(const uint32_t* pos, const uint16_t* rule, std::size_t found, std::size_t rules) {
        offset.assign(rules + 1, 0);
        for (std::size_t k = 0; k < found; ++k) ++offset[rule[k] + 1];
        for (std::size_t g = 1; g < offset.size(); ++g) offset[g] += offset[g - 1];
        if (places.size() < found) places.resize(found);
        cursor.assign(offset.begin(), offset.end() - 1);
        for (std::size_t k = 0; k < found; ++k) places[cursor[rule[k]]++] = pos[k];
    }
    const uint32_t* begin(std::size_t r) const { return places.data() + offset[r]; }
    const uint32_t* end(std::size_t r) const { return places.data() + offset[r + 1]; }
};

// The matches of a mark rule of m tokens among its candidates (places where its tokens stand, in
// text order), leftmost first and not overlapping: z holds the marks each slot needs, count(g)
// the marks of gap g before the rule.
template <class Slots, class Count>
void selectMatches(const uint32_t* first, const uint32_t* last, std::size_t m, const Slots& z,
                   Count count, std::vector<uint32_t>& matches) {
    matches.clear();
    bool have = false;
    std::size_t prev = 0;
    for (const uint32_t* c = first; c != last; ++c) {
        const uint32_t ci = *c;
        if (have && ci < prev + m) continue;  // shares tokens with the last match
        const uint32_t lead = count(ci);
        if (lead < z[0] || count(ci + m) < z[m]) continue;
        bool ok = true;
        for (std::size_t k = 1; k < m && ok; ++k) ok = count(ci + k) == z[k];
        if (!ok) continue;
        // Next to the last match: the gap's marks must cover both without sharing one.
        if (have && ci == prev + m && static_cast<uint32_t>(z[m]) + z[0] > lead) continue;
        matches.push_back(ci);
        prev = ci;
        have = true;
    }
}

}  // namespace talvora::compiled
