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

}  // namespace

// Whether the steps after the fused insert and remove can run 64 tokens at a time, and what
// they need there. Anything outside that shape leaves the kernel unused for the segment.
KernelPlan buildKernel(const Segment& s, const Plan& plan) {
    KernelPlan k;
    auto unusable = [](std::string why) {
        KernelPlan none;
        none.whyNot = std::move(why);
        return none;
    };
    if (!s.markPhase) return unusable("the segment has no mark rules");
    if (s.passesFrom != s.passesTo)
        return unusable(
            "rewrites run as passes after the tokenizer, so tokens no longer sit where the block's "
            "bytes are");
    std::vector<int> symOf(kCodeSpace, 0);
    bool full = false;
    auto symFor = [&](int code) -> uint8_t {
        if (!symOf[code]) {
            if (k.symbols == 256) {
                full = true;
                return 0;
            }
            symOf[code] = static_cast<int>(k.symbols++);
        }
        return static_cast<uint8_t>(symOf[code]);
    };
    for (int c = 0; c < kCodeSpace; ++c)
        if (s.info[c].before > 1 || s.info[c].after > 1 || s.info[c].remove > 1)
            return unusable("the fused insert or remove step moves more than one mark for a token");
    for (std::size_t i = s.stepsFrom; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        KernelStep ks;
        switch (st.kind) {
            case StepKind::General: {
                const MarkRule& mr = st.mark;
                if (mr.codes.size() > 8)
                    return unusable("rule " + std::to_string(st.rules[0]) +
                                    " has more than 8 tokens");
                KernelRule r;
                r.m = static_cast<uint8_t>(mr.codes.size());
                for (std::size_t q = 0; q <= r.m; ++q) {
                    if (mr.z[q] > 3 || mr.y[q] > 3)
                        return unusable("rule " + std::to_string(st.rules[0]) +
                                        " names more than 3 marks in a gap");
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
                    ks.sparse = static_cast<int>(k.sparseRules.size());
                    k.sparseRules.push_back(static_cast<uint32_t>(k.steps.size()));
                }
                ks.rule = std::move(r);
                break;
            }
            case StepKind::PureMark: {
                const uint32_t z = st.mark.z[0], y = st.mark.y[0];
                if (y == 0)
                    return unusable("rule " + std::to_string(st.rules[0]) +
                                    " removes whole runs of marks, which might join bytes");
                ks.kind = KernelKind::Pure;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t f = c / z * y + c % z;
                    if (f > 3)
                        return unusable("rule " + std::to_string(st.rules[0]) +
                                        " can leave more than 3 marks in a gap");
                    ks.f[c] = static_cast<uint8_t>(f);
                }
                break;
            }
            case StepKind::Insert:
                ks.kind = KernelKind::Insert;
                for (int c = 0; c < kCodeSpace; ++c) {
                    if (st.before[c] > 3 || st.after[c] > 3)
                        return unusable("the insert step of rule " + std::to_string(st.rules[0]) +
                                        " puts more than 3 marks beside a token");
                    if (st.before[c])
                        ks.before.emplace_back(symFor(c), static_cast<uint8_t>(st.before[c]));
                    if (st.after[c])
                        ks.after.emplace_back(symFor(c), static_cast<uint8_t>(st.after[c]));
                }
                break;
            case StepKind::Remove:
                ks.kind = KernelKind::Remove;
                for (int c = 0; c < kCodeSpace; ++c)
                    if (st.remove[c]) ks.remove.push_back(symFor(c));
                break;
            default: return unusable("a rewrite comes after the mark rules");
        }
        if (ks.kind == KernelKind::Pure && !k.steps.empty() &&
            k.steps.back().kind == KernelKind::Pure) {
            // Rules in a row that each map every count: one pass of the two maps composed.
            auto& f = k.steps.back().f;
            for (auto& c : f) c = ks.f[c];
            continue;
        }
        k.steps.push_back(std::move(ks));
    }
    if (full) return unusable("the rules name more than 255 tokens");
    groupDenseRules(k);
    // The symbols whose masks are read: a group whose symbols form a range reads the masks of
    // those of its tokens whose removals need a neighbour checked, only.
    std::vector<bool> masked(k.symbols, false);
    for (KernelStep& ks : k.steps) {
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
            case KernelKind::Insert:
                for (const auto& [sy, cnt] : ks.before) masked[sy] = true;
                for (const auto& [sy, cnt] : ks.after) masked[sy] = true;
                break;
            case KernelKind::Remove:
                for (uint8_t sy : ks.remove) masked[sy] = true;
                break;
            default: break;
        }
    }
    for (std::size_t sy = 1; sy < k.symbols; ++sy)
        if (masked[sy]) k.maskSymbols.push_back(static_cast<uint8_t>(sy));
    // Rules of several tokens: found where their first two tokens stand side by side.
    k.psym.assign(kCodeSpace, 0);
    for (const KernelStep& ks : k.steps) {
        if (ks.kind != KernelKind::Sparse) continue;
        for (int q = 0; q < 2; ++q) {
            const int c = ks.rule.codes[q];
            if (!k.psym[c]) {
                if (k.psyms == 256)
                    return unusable("rules of several tokens start with more than 255 tokens");
                k.psym[c] = static_cast<uint8_t>(k.psyms++);
            }
        }
    }
    if (k.sparseRules.size() > 65535) return unusable("more than 65,535 rules of several tokens");
    k.pairOffset.assign(k.psyms * k.psyms + 1, 0);
    for (std::size_t a = 0; a < k.psyms; ++a) {
        for (std::size_t b = 0; b < k.psyms; ++b) {
            k.pairOffset[a * k.psyms + b] = static_cast<uint32_t>(k.pairRules.size());
            for (std::size_t r = 0; r < k.sparseRules.size(); ++r) {
                const KernelRule& kr = k.sparseRule(r);
                if (k.psym[kr.codes[0]] != a || k.psym[kr.codes[1]] != b || !a || !b) continue;
                k.pairRules.push_back(
                    {static_cast<uint32_t>(k.pairCodes.size()), kr.m, static_cast<uint16_t>(r)});
                k.pairCodes.insert(k.pairCodes.end(), kr.codes.begin(), kr.codes.end());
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
                k.pairKeys.push_back(key);
            }
        }
    }
    k.pairOffset.back() = static_cast<uint32_t>(k.pairRules.size());
    k.pairAny.assign(k.psyms * k.psyms, 0);
    for (std::size_t q = 0; q < k.psyms * k.psyms; ++q) {
        k.pairAny[q] = k.pairOffset[q + 1] > k.pairOffset[q];
        k.pairMost = std::max<std::size_t>(k.pairMost, k.pairOffset[q + 1] - k.pairOffset[q]);
    }
    std::vector<std::array<int, 2>> pairs;
    for (const KernelStep& ks : k.steps)
        if (ks.kind == KernelKind::Sparse) pairs.push_back({ks.rule.codes[0], ks.rule.codes[1]});
    const std::vector<uint16_t> pairClasses = pairClassesOf(pairs);
    auto flagsOf = [&](int c) -> uint8_t {
        const Segment::CodeInfo& in = s.info[c];
        return static_cast<uint8_t>(
            (in.after ? kKfAfter : 0) | (in.before ? kKfBefore : 0) | (in.remove ? kKfRemove : 0) |
            (plan.endJoin[c] ? kKfEndJoin : 0) | (plan.startJoin[c] ? kKfStartJoin : 0));
    };
    // The references the rules name, and a check that no other one needs an entry of its own.
    int lo = kLitBase, hi = -1;
    for (int c = 0; c < kLitBase; ++c) {
        if (symOf[c] || flagsOf(c) || pairClasses[c]) {
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
    }
    if (hi < 0) lo = hi = 0;
    if (hi - lo + 1 > 1024)
        return unusable("the references the rules name span more than 1024 codes");
    k.index.lo = static_cast<unsigned>(lo);
    k.index.span = static_cast<unsigned>(hi - lo + 1);
    k.code.assign(static_cast<std::size_t>(k.index.span) + 1 + (kCodeSpace - kLitBase), {});
    for (int c = lo; c <= hi; ++c) {
        KernelCode& e = k.code[k.index(static_cast<Code>(c))];
        e.text = kRefTexts.word[c];
        e.length = 7;
        e.sym = static_cast<uint8_t>(symOf[c]);
        e.flags = flagsOf(c);
    }
    KernelCode& other = k.code[static_cast<std::size_t>(k.index.span)];
    other.kind = kTextOtherRef;
    other.length = 7;
    for (int c = kLitBase; c < kCodeSpace; ++c) {
        KernelCode& e = k.code[k.index(static_cast<Code>(c))];
        e.sym = static_cast<uint8_t>(symOf[c]);
        e.flags = flagsOf(c);
        if (c < kEntityBase) {
            e.text = static_cast<uint64_t>(c - kLitBase);
            e.length = 1;
        } else if (c < kNone) {
            if (c - kEntityBase >= static_cast<int>(plan.entities.size())) continue;
            const std::string& en = plan.entities[c - kEntityBase];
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
        k.packed[c] = e.sym | e.flags << 8 | static_cast<uint32_t>(pairClasses[c]) << 16;
    }
    // Where marks can appear and what a one-byte token needs to match, for fillers.
    k.fillers = true;
    for (int c = 0; c < kCodeSpace; ++c)
        if ((s.info[c].before || s.info[c].after) && !isAtomic(c)) k.fillers = false;
    for (std::size_t i = s.stepsFrom; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        if (st.kind == StepKind::Insert) {
            for (int c = 0; c < kCodeSpace; ++c)
                if ((st.before[c] || st.after[c]) && !isAtomic(c)) k.fillers = false;
            continue;
        }
        if (st.kind != StepKind::General) continue;  // removals and pure mark rules add no mark
        const MarkRule& mr = st.mark;
        const std::size_t m = mr.codes.size();
        auto atomicAt = [&](long j) {
            return j >= 0 && j < static_cast<long>(m) && isAtomic(mr.codes[j]);
        };
        for (std::size_t q = 0; q <= m; ++q)
            if (mr.y[q] > mr.z[q] && !atomicAt(static_cast<long>(q) - 1) &&
                !atomicAt(static_cast<long>(q)))
                k.fillers = false;
        for (std::size_t j = 0; j < m; ++j)
            if (!isAtomic(mr.codes[j]) && !atomicAt(static_cast<long>(j) - 1) &&
                !atomicAt(static_cast<long>(j) + 1) && mr.z[j] == 0 && mr.z[j + 1] == 0)
                k.fillers = false;
    }
    k.usable = true;
    return k;
}

}  // namespace talvora::compiled
