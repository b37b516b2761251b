// The kernel's part of the plan: whether a compiled segment's mark rules can run 64 tokens at a
// time (bit_kernel.h), and the tables they need there. Every shape the kernel does not take is
// named in KernelPlan::whyNot, and the segment then runs token at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "transform/compiled/plan.h"

namespace talvora::compiled {

namespace {

bool onlyRemoves(const KernelRule& r) { return r.y[0] <= r.z[0] && r.y[1] <= r.z[1]; }

bool sameSlots(const KernelRule& a, const KernelRule& b) {
    return a.z[0] == b.z[0] && a.z[1] == b.z[1] && a.y[0] == b.y[0] && a.y[1] == b.y[1];
}

// Runs of Dense steps that may become one DenseGroup (KernelStep::group): same slots, marks only
// taken away, a token each. The sparse rules' step indices follow their steps.
void groupDenseRules(KernelPlan& k) {
    std::vector<KernelStep> steps;
    for (std::size_t i = 0; i < k.steps.size();) {
        KernelStep& st = k.steps[i];
        std::size_t j = i + 1;
        if (st.kind == KernelKind::Dense && onlyRemoves(st.rule)) {
            std::array<bool, 256> named{};  // the group's tokens so far
            named[st.rule.sym] = true;
            // At most 254 rules: a group's rank holds 255 for a token it does not name.
            while (j < k.steps.size() && j - i < 254 && k.steps[j].kind == KernelKind::Dense &&
                   sameSlots(k.steps[j].rule, st.rule) && !named[k.steps[j].rule.sym]) {
                named[k.steps[j].rule.sym] = true;
                ++j;
            }
        }
        if (j - i < 2) {
            if (st.kind == KernelKind::Sparse)
                k.sparseRules[static_cast<std::size_t>(st.sparse)] =
                    static_cast<uint32_t>(steps.size());
            steps.push_back(std::move(st));
            ++i;
            continue;
        }
        KernelStep g;
        g.kind = KernelKind::DenseGroup;
        g.rule = st.rule;  // the slots they share
        g.rank.fill(255);
        for (std::size_t q = i; q < j; ++q) {
            g.rank[k.steps[q].rule.sym] = static_cast<uint8_t>(q - i);
            g.group.push_back(std::move(k.steps[q].rule));
        }
        steps.push_back(std::move(g));
        i = j;
    }
    k.steps = std::move(steps);
}

// Classes of the first tokens of the pairs (first, second) that start rules of several tokens,
// at most eight, so that a token's class is a bit of a byte and a second token's byte holds the
// classes it may follow (bytes 2 and 3 of KernelPlan::packed). A first whose class mates take
// seconds it does not take lets through places that have no rule; the places are looked up after,
// so that only costs time. Firsts are merged, from one class each, where that adds the fewest such
// pairs.
std::vector<uint16_t> pairClassesOf(const std::vector<std::array<int, 2>>& pairs) {
    std::vector<int> firsts;
    firsts.reserve(pairs.size());
    for (const auto& p : pairs) firsts.push_back(p[0]);
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    // Each class: its firsts and the union of their seconds.
    struct Class {
        std::vector<int> firsts, seconds;
    };
    std::vector<Class> classes;
    classes.reserve(firsts.size());
    for (int f : firsts) {
        Class c{{f}, {}};
        for (const auto& p : pairs)
            if (p[0] == f) c.seconds.push_back(p[1]);
        std::sort(c.seconds.begin(), c.seconds.end());
        c.seconds.erase(std::unique(c.seconds.begin(), c.seconds.end()), c.seconds.end());
        classes.push_back(std::move(c));
    }
    auto merged = [](const Class& a, const Class& b) {
        Class m;
        std::merge(a.firsts.begin(), a.firsts.end(), b.firsts.begin(), b.firsts.end(),
                   std::back_inserter(m.firsts));
        std::set_union(a.seconds.begin(), a.seconds.end(), b.seconds.begin(), b.seconds.end(),
                       std::back_inserter(m.seconds));
        return m;
    };
    // The pairs a class lets through beyond those of its firsts' own.
    auto extra = [](const Class& c) { return c.firsts.size() * c.seconds.size(); };
    while (classes.size() > 8) {
        std::size_t bi = 0, bj = 1, best = SIZE_MAX, bestSeconds = SIZE_MAX;
        for (std::size_t i = 0; i < classes.size(); ++i)
            for (std::size_t j = i + 1; j < classes.size(); ++j) {
                const Class m = merged(classes[i], classes[j]);
                const std::size_t added = extra(m) - extra(classes[i]) - extra(classes[j]);
                if (added < best || (added == best && m.seconds.size() < bestSeconds)) {
                    best = added;
                    bestSeconds = m.seconds.size();
                    bi = i;
                    bj = j;
                }
            }
        classes[bi] = merged(classes[bi], classes[bj]);
        classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    std::vector<uint16_t> out(kCodeSpace, 0);
    for (std::size_t k = 0; k < classes.size(); ++k) {
        for (int f : classes[k].firsts) out[f] |= static_cast<uint16_t>(1u << k);
        for (int sc : classes[k].seconds) out[sc] |= static_cast<uint16_t>(1u << (k + 8));
    }
    return out;
}

// Builds a segment's kernel plan pass by pass; a pass that meets a shape the kernel does not
// take names it (fail) and the segment runs token at a time.
class KernelBuilder {
public:
    KernelBuilder(const Segment& s, const Plan& plan) : s_(s), plan_(plan) {}

    KernelPlan build() {
        if (!s_.markPhase) return fail(KernelFallback::NoMarkRules);
        if (s_.passesFrom != s_.passesTo) return fail(KernelFallback::PatternPasses);
        if (!fusedStepsFit() || !translateSteps()) return std::move(k_);
        if (full_) return fail(KernelFallback::TooManySymbols);
        groupDenseRules(k_);
        chooseMaskSymbols();
        if (!indexSeveralTokenRules() || !fillCodeTable()) return std::move(k_);
        decideFillers();
        k_.usable = true;
        return std::move(k_);
    }

private:
    KernelPlan fail(KernelFallback why, int rule = -1) {
        k_ = KernelPlan{};
        k_.whyNot = why;
        k_.whyRule = rule;
        return std::move(k_);
    }

    uint8_t symFor(int code) {
        if (!symOf_[code]) {
            if (k_.symbols == 256) {
                full_ = true;
                return 0;
            }
            symOf_[code] = static_cast<int>(k_.symbols++);
        }
        return static_cast<uint8_t>(symOf_[code]);
    }

    // The marks the fused insert and remove steps put before and after a code, and take away.
    uint32_t fusedBefore(int c) const {
        return s_.insertStep >= 0 ? s_.steps[s_.insertStep].before[c] : 0;
    }
    uint32_t fusedAfter(int c) const {
        return s_.insertStep >= 0 ? s_.steps[s_.insertStep].after[c] : 0;
    }
    uint32_t fusedRemove(int c) const {
        return s_.removeStep >= 0 ? s_.steps[s_.removeStep].remove[c] : 0;
    }

    bool fusedStepsFit() {
        for (int c = 0; c < kCodeSpace; ++c)
            if (fusedBefore(c) > 1 || fusedAfter(c) > 1 || fusedRemove(c) > 1) {
                fail(KernelFallback::FusedMovesSeveral);
                return false;
            }
        return true;
    }

    // A General step of one token or several.
    bool translateGeneral(const Step& st, KernelStep& ks) {
        const MarkRule& mr = st.mark;
        if (mr.codes.size() > 8) {
            fail(KernelFallback::RuleTooLong, st.rules[0]);
            return false;
        }
        KernelRule r;
        r.m = static_cast<uint8_t>(mr.codes.size());
        for (std::size_t q = 0; q <= r.m; ++q) {
            if (mr.z[q] > 3 || mr.y[q] > 3) {
                fail(KernelFallback::GapTooFull, st.rules[0]);
                return false;
            }
            r.z[q] = static_cast<uint8_t>(mr.z[q]);
            r.y[q] = static_cast<uint8_t>(mr.y[q]);
        }
        r.codes = mr.codes;
        r.hazLead = mr.hazLead;
        r.hazTrail = mr.hazTrail;
        if (r.m == 1) {
            ks.kind = KernelKind::Dense;
            r.sym = symFor(mr.codes[0]);
        } else {
            ks.kind = KernelKind::Sparse;
            ks.sparse = static_cast<int>(k_.sparseRules.size());
            k_.sparseRules.push_back(static_cast<uint32_t>(k_.steps.size()));
        }
        ks.rule = std::move(r);
        return true;
    }

    bool translatePure(const Step& st, KernelStep& ks) {
        const uint32_t z = st.mark.z[0], y = st.mark.y[0];
        if (y == 0) {
            fail(KernelFallback::RemovesRuns, st.rules[0]);
            return false;
        }
        ks.kind = KernelKind::Pure;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t f = c / z * y + c % z;
            if (f > 3) {
                fail(KernelFallback::LeavesTooMany, st.rules[0]);
                return false;
            }
            ks.f[c] = static_cast<uint8_t>(f);
        }
        return true;
    }

    // The steps after the fused insert and remove, as kernel steps.
    bool translateSteps() {
        for (std::size_t i = s_.stepsFrom; i < s_.steps.size(); ++i) {
            const Step& st = s_.steps[i];
            KernelStep ks;
            bool ok = true;
            switch (st.kind) {
                case StepKind::General: ok = translateGeneral(st, ks); break;
                case StepKind::PureMark: ok = translatePure(st, ks); break;
                // placeSteps leaves none here (KernelKind); were one here, the segment would
                // still be exact, token at a time.
                default: fail(KernelFallback::StepAfterMarkRules, st.rules[0]); return false;
            }
            if (!ok) return false;
            if (ks.kind == KernelKind::Pure && !k_.steps.empty() &&
                k_.steps.back().kind == KernelKind::Pure) {
                // Rules in a row that each map every count: one pass of the two maps composed.
                auto& f = k_.steps.back().f;
                for (auto& c : f) c = ks.f[c];
                continue;
            }
            k_.steps.push_back(std::move(ks));
        }
        return true;
    }

    // The symbols whose masks are read: a group whose symbols form a range reads the masks of
    // those of its tokens whose removals need a neighbour checked, only.
    void chooseMaskSymbols() {
        std::vector<bool> masked(k_.symbols, false);
        for (KernelStep& ks : k_.steps) {
            switch (ks.kind) {
                case KernelKind::Dense: masked[ks.rule.sym] = true; break;
                case KernelKind::DenseGroup: {
                    uint8_t lo = 255, hi = 0;
                    for (const KernelRule& g : ks.group) {
                        lo = std::min(lo, g.sym);
                        hi = std::max(hi, g.sym);
                    }
                    // The group's symbols are distinct, so as many as the range holds fill it.
                    ks.symbolRange = lo > 0 && hi - lo + 1u == ks.group.size();
                    ks.first = lo;
                    ks.last = hi;
                    for (const KernelRule& g : ks.group)
                        if (!ks.symbolRange || g.hazLead || g.hazTrail) masked[g.sym] = true;
                    break;
                }
                default: break;
            }
        }
        for (std::size_t sy = 1; sy < k_.symbols; ++sy)
            if (masked[sy]) k_.maskSymbols.push_back(static_cast<uint8_t>(sy));
    }

    // Rules of several tokens: found where their first two tokens stand side by side.
    bool indexSeveralTokenRules() {
        KernelPlan& k = k_;
        k.psym.assign(kCodeSpace, 0);
        for (const KernelStep& ks : k.steps) {
            if (ks.kind != KernelKind::Sparse) continue;
            for (int q = 0; q < 2; ++q) {
                const int c = ks.rule.codes[q];
                if (!k.psym[c]) {
                    if (k.psyms == 256) {
                        fail(KernelFallback::TooManyPairStarts);
                        return false;
                    }
                    k.psym[c] = static_cast<uint8_t>(k.psyms++);
                }
            }
        }
        if (k.sparseRules.size() > 65535) {
            fail(KernelFallback::TooManySeveralTokenRules);
            return false;
        }
        k.pairOffset.assign(k.psyms * k.psyms + 1, 0);
        for (std::size_t a = 0; a < k.psyms; ++a) {
            for (std::size_t b = 0; b < k.psyms; ++b) {
                k.pairOffset[a * k.psyms + b] = static_cast<uint32_t>(k.pairRules.size());
                for (std::size_t r = 0; r < k.sparseRules.size(); ++r) {
                    const KernelRule& kr = k.sparseRule(r);
                    if (k.psym[kr.codes[0]] != a || k.psym[kr.codes[1]] != b || !a || !b) continue;
                    k.pairRules.push_back({static_cast<uint32_t>(k.pairCodes.size()), kr.m,
                                           static_cast<uint16_t>(r)});
                    k.pairCodes.insert(k.pairCodes.end(), kr.codes.begin(), kr.codes.end());
                    k.pairKeys.push_back(tailKey(kr));
                }
            }
        }
        k.pairOffset.back() = static_cast<uint32_t>(k.pairRules.size());
        for (std::size_t q = 0; q < k.psyms * k.psyms; ++q)
            k.pairMost = std::max<std::size_t>(k.pairMost, k.pairOffset[q + 1] - k.pairOffset[q]);
        std::vector<std::array<int, 2>> pairs;
        for (const KernelStep& ks : k.steps)
            if (ks.kind == KernelKind::Sparse)
                pairs.push_back({ks.rule.codes[0], ks.rule.codes[1]});
        pairClasses_ = pairClassesOf(pairs);
        return true;
    }

    // A rule's tokens from the third on as two words of four codes, and the bits it names.
    static std::array<uint64_t, 4> tailKey(const KernelRule& kr) {
        Code tail[8] = {}, care[8] = {};
        for (std::size_t q = 2; q < kr.m; ++q) {
            tail[q - 2] = static_cast<Code>(kr.codes[q]);
            care[q - 2] = static_cast<Code>(~0u);
        }
        std::array<uint64_t, 4> key;
        std::memcpy(&key[0], tail, 8);
        std::memcpy(&key[1], care, 8);
        std::memcpy(&key[2], tail + 4, 8);
        std::memcpy(&key[3], care + 4, 8);
        return key;
    }

    uint8_t flagsOf(int c) const {
        return static_cast<uint8_t>(
            (fusedAfter(c) ? kKfAfter : 0) | (fusedBefore(c) ? kKfBefore : 0) |
            (fusedRemove(c) ? kKfRemove : 0) | (plan_.endJoin[c] ? kKfEndJoin : 0) |
            (plan_.startJoin[c] ? kKfStartJoin : 0));
    }

    // The entry of every code, and the packed word per code.
    bool fillCodeTable() {
        KernelPlan& k = k_;
        // The references the rules name, and a check that no other one needs an entry of its own.
        int lo = kLitBase, hi = -1;
        for (int c = 0; c < kLitBase; ++c) {
            if (symOf_[c] || flagsOf(c) || pairClasses_[c]) {
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
        }
        if (hi < 0) lo = hi = 0;
        if (hi - lo + 1 > 1024) {
            fail(KernelFallback::ReferencesTooSpread);
            return false;
        }
        k.index.lo = static_cast<unsigned>(lo);
        k.index.span = static_cast<unsigned>(hi - lo + 1);
        k.code.assign(static_cast<std::size_t>(k.index.span) + 1 + (kCodeSpace - kLitBase), {});
        for (int c = lo; c <= hi; ++c) {
            KernelCode& e = k.code[k.index(static_cast<Code>(c))];
            e.text = kRefTexts.word[c];
            e.length = 7;
            e.sym = static_cast<uint8_t>(symOf_[c]);
            e.flags = flagsOf(c);
        }
        KernelCode& other = k.code[static_cast<std::size_t>(k.index.span)];
        other.kind = kTextOtherRef;
        other.length = 7;
        for (int c = kLitBase; c < kCodeSpace; ++c) {
            KernelCode& e = k.code[k.index(static_cast<Code>(c))];
            e.sym = static_cast<uint8_t>(symOf_[c]);
            e.flags = flagsOf(c);
            if (c < kEntityBase) {
                e.text = static_cast<uint64_t>(c - kLitBase);
                e.length = 1;
            } else if (c < kNone) {
                if (c - kEntityBase >= static_cast<int>(plan_.entities.size())) continue;
                const std::string& en = plan_.entities[c - kEntityBase];
                e.length = static_cast<uint8_t>(en.size());
                if (en.size() <= 8) {
                    std::memcpy(&e.text, en.data(), en.size());
                } else {
                    e.kind = kTextEntity;
                }
            }
        }
        k.packed.resize(kCodeSpace);
        for (int c = 0; c < kCodeSpace; ++c) {
            const KernelCode& e = k.code[k.index(static_cast<Code>(c))];
            k.packed[c] = e.sym | e.flags << 8 | static_cast<uint32_t>(pairClasses_[c]) << 16;
        }
        return true;
    }

    // Where marks can appear and what a one-byte token needs to match, for fillers.
    void decideFillers() {
        bool fillers = true;
        for (int c = 0; c < kCodeSpace; ++c)
            if ((fusedBefore(c) || fusedAfter(c)) && !isAtomic(c)) fillers = false;
        for (std::size_t i = s_.stepsFrom; i < s_.steps.size(); ++i) {
            const Step& st = s_.steps[i];
            if (st.kind != StepKind::General) continue;  // pure mark rules add no mark
            const MarkRule& mr = st.mark;
            const std::size_t m = mr.codes.size();
            auto atomicAt = [&](long j) {
                return j >= 0 && j < static_cast<long>(m) && isAtomic(mr.codes[j]);
            };
            for (std::size_t q = 0; q <= m; ++q)
                if (mr.y[q] > mr.z[q] && !atomicAt(static_cast<long>(q) - 1) &&
                    !atomicAt(static_cast<long>(q)))
                    fillers = false;
            for (std::size_t j = 0; j < m; ++j)
                if (!isAtomic(mr.codes[j]) && !atomicAt(static_cast<long>(j) - 1) &&
                    !atomicAt(static_cast<long>(j) + 1) && mr.z[j] == 0 && mr.z[j + 1] == 0)
                    fillers = false;
        }
        k_.fillers = fillers;
    }

    const Segment& s_;
    const Plan& plan_;
    KernelPlan k_;
    std::vector<int> symOf_ = std::vector<int>(kCodeSpace, 0);
    bool full_ = false;
    std::vector<uint16_t> pairClasses_;
};

}  // namespace

KernelPlan buildKernel(const Segment& s, const Plan& plan) {
    return KernelBuilder(s, plan).build();
}

std::string fallbackText(const KernelPlan& k, const Plan& plan) {
    const std::string rule =
        k.whyRule >= 0 ? "rule " + std::to_string(plan.table[k.whyRule].number) : std::string();
    switch (k.whyNot) {
        case KernelFallback::None: return {};
        case KernelFallback::NotAfterMarkRemoval:
            return "the segment does not follow the removal of every mark, which its tokenizer "
                   "would do for the kernel";
        case KernelFallback::NoMarkRules: return "the segment has no mark rules";
        case KernelFallback::PatternPasses:
            return "rewrites run as passes after the tokenizer, so tokens no longer sit where the "
                   "block's bytes are";
        case KernelFallback::FusedMovesSeveral:
            return "the fused insert or remove step moves more than one mark for a token";
        case KernelFallback::RuleTooLong: return rule + " has more than 8 tokens";
        case KernelFallback::GapTooFull: return rule + " names more than 3 marks in a gap";
        case KernelFallback::RemovesRuns:
            return rule + " removes whole runs of marks, which might join bytes";
        case KernelFallback::LeavesTooMany: return rule + " can leave more than 3 marks in a gap";
        case KernelFallback::StepAfterMarkRules:
            return "an insert, remove or rewrite step of " + rule + " stands among the mark rules";
        case KernelFallback::TooManySymbols: return "the rules name more than 255 tokens";
        case KernelFallback::TooManyPairStarts:
            return "rules of several tokens start with more than 255 tokens";
        case KernelFallback::TooManySeveralTokenRules:
            return "more than 65,535 rules of several tokens";
        case KernelFallback::ReferencesTooSpread:
            return "the references the rules name span more than 1024 codes";
    }
    return {};
}

}  // namespace talvora::compiled
