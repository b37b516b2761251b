#include "transform/compiled/token_steps.h"

namespace talvora::compiled {
namespace {

bool isHalving(const Step& st) {
    return st.kind == StepKind::PureMark && st.mark.z[0] == 2 && st.mark.y[0] == 1;
}

}  // namespace

std::size_t TokenSteps::applyMarkSteps() {
    scan();
    for (std::size_t s = seg_.stepsFrom; s < seg_.steps.size(); ++s) {
        const Step& st = seg_.steps[s];
        bool ok = true;
        switch (st.kind) {
            case StepKind::Insert: applyInsert(st); break;
            case StepKind::Remove: applyRemove(st); break;
            case StepKind::General: ok = applyGeneral(st); break;
            case StepKind::PureMark: {
                unsigned t = 0;
                while (s + t < seg_.steps.size() && t < 16 && isHalving(seg_.steps[s + t])) ++t;
                if (t > 1) {
                    applyHalvings(t);
                    s += t - 1;
                } else {
                    ok = applyPureMark(st);
                }
                break;
            }
            default: break;
        }
        if (!ok) return s;
    }
    return seg_.steps.size();
}

void TokenSteps::applyPatterns(const Step& st) {
    const auto& toks = s_.codes;
    const auto& gaps = s_.gaps;
    const std::size_t n = toks.size();
    bool any = false;
    for (std::size_t j = 0; j < n && !any; ++j) any = st.head[toks[j]] >= 0;
    if (!any) return;
    auto& t2 = sc_.spare.codes;
    auto& g2 = sc_.spare.gaps;
    t2.clear();
    g2.assign(1, gaps[0]);
    std::size_t j = 0;
    while (j < n) {
        bool done = false;
        for (int k = st.head[toks[j]]; k >= 0 && !done; k = st.next[k]) {
            const Rewrite& w = st.rewrites[k];
            const std::size_t len = w.find.size();
            if (j + len > n) continue;
            bool ok = true;
            for (std::size_t q = 1; q < len && ok; ++q)
                ok = toks[j + q] == w.find[q] && gaps[j + q] == 0;
            if (!ok) continue;
            for (const Tok& t : w.repl) {
                t2.push_back(static_cast<Code>(t.code));
                g2.push_back(0);
            }
            g2.back() = gaps[j + len];
            j += len;
            done = true;
        }
        if (!done) {
            t2.push_back(toks[j]);
            g2.push_back(gaps[j + 1]);
            ++j;
        }
    }
    s_.codes.swap(t2);
    s_.gaps.swap(g2);
}

// One pass: the fused insert and remove steps, then the occurrences of every general rule's
// tokens (the token sequence is fixed from here on), sorted by rule, in text order.
void TokenSteps::scan() {
    const auto& toks = s_.codes;
    auto& gaps = s_.gaps;
    const std::size_t n = toks.size();
    const Segment::CodeInfo* info = seg_.info.data();
    const RuleCodes* list = seg_.genList.data();
    const int32_t* genCodes = seg_.genCodes.data();
    const uint32_t* pairOffset = seg_.pairOffset.data();
    const uint32_t* pairList = seg_.pairList.data();
    const std::size_t symbols = seg_.symbols;
    auto& pos = sc_.found;
    auto& rule = sc_.foundRule;
    const std::size_t most = n * seg_.mostPerToken;
    if (pos.size() < most) {
        pos.resize(most);
        rule.resize(most);
    }
    uint32_t* posOut = pos.data();
    uint16_t* ruleOut = rule.data();
    std::size_t found = 0;
    std::size_t bytes = 0, marks = 0;
    uint32_t carried = 0;  // inserted after the previous token
    const Segment::CodeInfo* here = n ? &info[toks[0]] : nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const Segment::CodeInfo* next = i + 1 < n ? &info[toks[i + 1]] : &info[kNone];
        uint32_t g = gaps[i] + carried + here->before;
        g -= here->remove & static_cast<uint32_t>(g > 0);
        gaps[i] = g;
        marks += g;
        bytes += here->length;
        carried = here->after;
        const std::size_t a = here->symbol;
        const std::size_t b = i + 1 < n ? next->symbol : 0;
        here = next;
        if (!a) continue;
        for (uint32_t k = pairOffset[a * symbols + b], end = pairOffset[a * symbols + b + 1];
             k < end; ++k) {
            const RuleCodes& e = list[pairList[k]];
            if (e.m > 2) {
                if (i + e.m > n) continue;
                const int32_t* c = genCodes + e.codes;
                std::size_t q = 2;
                while (q < e.m && toks[i + q] == c[q]) ++q;
                if (q < e.m) continue;
            }
            posOut[found] = static_cast<uint32_t>(i);
            ruleOut[found] = e.rule;
            ++found;
        }
    }
    gaps[n] += carried;
    marks += gaps[n];
    tokenBytes_ = bytes;
    marks_ = marks;
    sc_.candidates.group(posOut, ruleOut, found, seg_.generals.size());
}

void TokenSteps::applyInsert(const Step& st) {
    const auto& toks = s_.codes;
    auto& gaps = s_.gaps;
    for (std::size_t i = 0; i < toks.size(); ++i) {
        gaps[i] += st.before[toks[i]];
        gaps[i + 1] += st.after[toks[i]];
    }
    countMarks();
}

void TokenSteps::applyRemove(const Step& st) {
    const auto& toks = s_.codes;
    auto& gaps = s_.gaps;
    for (std::size_t i = 0; i < toks.size(); ++i)
        gaps[i] -= st.remove[toks[i]] & static_cast<uint32_t>(gaps[i] > 0);
    countMarks();
}

void TokenSteps::countMarks() {
    std::size_t marks = 0;
    for (uint32_t c : s_.gaps) marks += c;
    marks_ = marks;
}

// A removed mark between these neighbours could leave them joined into an atomic token.
bool TokenSteps::mayEndJoin(std::size_t gap) const {
    return gap > 0 && plan_.endJoin[s_.codes[gap - 1]];
}
bool TokenSteps::mayStartJoin(std::size_t gap) const {
    return gap < s_.size() && plan_.startJoin[s_.codes[gap]];
}

bool TokenSteps::applyGeneral(const Step& st) {
    const MarkRule& r = st.mark;
    const uint32_t* first = sc_.candidates.begin(st.general);
    const uint32_t* last = sc_.candidates.end(st.general);
    if (first == last) return true;
    auto& gaps = s_.gaps;
    const std::size_t m = r.codes.size();
    auto& matches = sc_.matches;
    selectMatches(
        first, last, m, r.z, [&gaps](std::size_t g) { return gaps[g]; }, matches);
    for (uint32_t ci : matches) {
        if (r.hazLead && mayEndJoin(ci)) return false;
        if (r.hazTrail && mayStartJoin(ci + m)) return false;
    }
    long delta = 0;
    for (std::size_t k = 0; k <= m; ++k)
        delta += static_cast<long>(r.y[k]) - static_cast<long>(r.z[k]);
    marks_ = static_cast<std::size_t>(static_cast<long>(marks_) +
                                      delta * static_cast<long>(matches.size()));
    for (uint32_t ci : matches) {
        gaps[ci] = gaps[ci] - r.z[0] + r.y[0];
        for (std::size_t k = 1; k < m; ++k) gaps[ci + k] = r.y[k];
        gaps[ci + m] = gaps[ci + m] - r.z[m] + r.y[m];
    }
    return true;
}

bool TokenSteps::applyPureMark(const Step& st) {
    const uint32_t k = st.mark.z[0], j = st.mark.y[0];
    auto& gaps = s_.gaps;
    if (j == 0) {
        for (std::size_t g = 0; g < gaps.size(); ++g)
            if (gaps[g] >= k && gaps[g] % k == 0 && mayEndJoin(g) && mayStartJoin(g)) return false;
    }
    std::size_t marks = 0;
    if (k == 2 && j == 1) {
        for (uint32_t& c : gaps) marks += c = (c + 1) >> 1;
    } else {
        for (uint32_t& c : gaps) marks += c = c / k * j + c % k;
    }
    marks_ = marks;
    return true;
}

// t steps in a row that each halve every run of marks, rounding up: since nested ceilings of
// divisions compose, that is one division by 2^t, rounding up.
void TokenSteps::applyHalvings(unsigned t) {
    std::size_t marks = 0;
    const uint32_t add = (1u << t) - 1;
    for (uint32_t& c : s_.gaps) marks += c = static_cast<uint32_t>((uint64_t{c} + add) >> t);
    marks_ = marks;
}

}  // namespace talvora::compiled
