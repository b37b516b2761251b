#include "transform/mark_alignment.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transform/compiled/plan.h"
#include "transform/compiled/references.h"
#include "transform/reuse_pool.h"

namespace talvora {
namespace {

using compiled::kLitBase;
using compiled::kMarkCode;
constexpr std::string_view kMark = compiled::kMarkText;
constexpr std::uint16_t kFiller = 0;  // a unit of bytes that are no reference

// The code of the four-digit decimal reference at s (7 readable bytes), or -1.
int refCode(const char* s) {
    int code;
    return s[0] == '&' && compiled::refAt(s, code) ? code : -1;
}

int refCodeAt(std::string_view s, std::size_t i) {
    return i + 7 <= s.size() ? refCode(s.data() + i) : -1;
}

using compiled::equal7;

bool markAt(std::string_view s, std::size_t i) { return compiled::breakMarkAt(s, i); }

struct RewriteTable {
    bool usable = false;
    const std::vector<compiled::ReferenceRewrite>* rewrites = nullptr;
    std::bitset<kLitBase> inFind;  // codes that occur in some rewrite's find text
    // For a code in some find: the codes that may stand just left of a place it is just left of
    // once rewrites have run (leftOf), and just right for one it is just right of (rightOf);
    // and the pairs of codes side by side in some find, as left * kLitBase + right.
    std::vector<std::vector<std::uint16_t>> leftOf, rightOf;
    std::vector<std::uint32_t> pairs;  // sorted
    bool cutsBetween = false;          // whether the two above may place a window's end
};

// The codes a place's neighbour may become: a rewrite whose find ends (starts) at the place with
// the neighbour puts its replacement's last (first) code there.
std::vector<std::uint16_t> neighbours(const RewriteTable& t, std::uint16_t code, bool left) {
    std::vector<std::uint16_t> out{code};
    for (std::size_t k = 0; k < out.size(); ++k)
        for (const compiled::ReferenceRewrite& r : *t.rewrites) {
            const std::uint16_t at = left ? r.find.back() : r.find.front();
            const std::uint16_t becomes = left ? r.replace.back() : r.replace.front();
            if (at == out[k] && std::find(out.begin(), out.end(), becomes) == out.end())
                out.push_back(becomes);
        }
    return out;
}

// The table's shape as the plan's builder found it (compiled::AlignmentShape).
RewriteTable buildTable() {
    const compiled::AlignmentShape& shape = compiled::thePlan().alignment;
    RewriteTable t;
    t.usable = shape.holds;
    t.rewrites = &shape.rewrites;
    for (const compiled::ReferenceRewrite& r : shape.rewrites)
        for (std::uint16_t c : r.find) t.inFind.set(c);
    // An empty replacement would bring codes from further away beside the place.
    t.cutsBetween = std::all_of(
        shape.rewrites.begin(), shape.rewrites.end(),
        [](const compiled::ReferenceRewrite& r) { return !r.find.empty() && !r.replace.empty(); });
    if (!t.cutsBetween) return t;
    t.leftOf.resize(kLitBase);
    t.rightOf.resize(kLitBase);
    for (std::size_t c = 0; c < kLitBase; ++c)
        if (t.inFind.test(c)) {
            t.leftOf[c] = neighbours(t, static_cast<std::uint16_t>(c), true);
            t.rightOf[c] = neighbours(t, static_cast<std::uint16_t>(c), false);
        }
    for (const compiled::ReferenceRewrite& r : shape.rewrites)
        for (std::size_t x = 0; x + 1 < r.find.size(); ++x)
            t.pairs.push_back(std::uint32_t{r.find[x]} * kLitBase + r.find[x + 1]);
    std::sort(t.pairs.begin(), t.pairs.end());
    return t;
}

// Whether no rewrite can match across the place between units of codes a and b, both in some
// find: no find holds, side by side, codes either may become there.
bool noRewriteAcross(const RewriteTable& t, std::uint16_t a, std::uint16_t b) {
    if (!t.cutsBetween) return false;
    for (std::uint16_t x : t.leftOf[a])
        for (std::uint16_t y : t.rightOf[b])
            if (std::binary_search(t.pairs.begin(), t.pairs.end(), std::uint32_t{x} * kLitBase + y))
                return false;
    return true;
}

const RewriteTable& rewriteTable() {
    static const RewriteTable table = buildTable();
    return table;
}

// A character of the input after mark removal, or a stretch of bytes without references.
struct Unit {
    std::size_t begin, end;  // in the input; a rewritten group's units all span the group
    std::uint32_t marksBefore;
    std::uint16_t code;  // kFiller, a reference's number, or kMarkCode for a joined mark
    bool rewritten;
};

// The input read as rule 1 leaves it, unit by unit.
class UnitReader {
public:
    explicit UnitReader(std::string_view text) : t_(text) {}

    std::uint32_t pendingMarks() const { return pending_; }

    bool next(Unit& u) {
        const std::size_t n = t_.size();
        while (markAt(t_, i_)) {
            ++pending_;
            i_ += 7;
        }
        if (i_ >= n) return false;
        u.begin = i_;
        u.marksBefore = pending_;
        u.rewritten = false;
        pending_ = 0;
        if (t_[i_] == '&') {
            const int code = refCodeAt(t_, i_);
            if (code >= 0) {
                u.code = static_cast<std::uint16_t>(code);
                u.end = i_ += 7;
                return true;
            }
            // A reference whose bytes the removal of marks brings together.
            char bytes[7];
            std::size_t j = i_, k = 0;
            std::uint32_t inner = 0;
            while (k < 7 && j < n) {
                if (k > 0 && markAt(t_, j)) {
                    ++inner;
                    j += 7;
                } else {
                    bytes[k++] = t_[j++];
                }
            }
            if (k == 7 && inner > 0 && refCode(bytes) >= 0) {
                u.code = static_cast<std::uint16_t>(refCode(bytes));
                u.marksBefore += inner;
                u.end = i_ = j;
                return true;
            }
        }
        std::size_t j = i_ + 1;
        while (j < n && t_[j] != '&') ++j;
        u.code = kFiller;
        u.end = i_ = j;
        return true;
    }

private:
    std::string_view t_;
    std::size_t i_ = 0;
    std::uint32_t pending_ = 0;
};

// The rewrites replayed on a window of units, in table order, each over the result of the one
// before, leftmost and without overlaps as the rules run.
// The windows of a call, reused by the calls after it: a page is aligned run by run.
struct Windows {
    std::vector<Unit> window, spare;
};

void replayRewrites(const RewriteTable& table, std::vector<Unit>& w, std::vector<Unit>& spare) {
    // Which of the codes the rewrites name occur: most windows hold none, or few.
    bool any = false;
    for (const Unit& u : w) any = any || (u.code < kLitBase && table.inFind.test(u.code));
    if (!any) return;
    std::bitset<kLitBase> present;
    for (const Unit& u : w)
        if (u.code < kLitBase && table.inFind.test(u.code)) present.set(u.code);
    for (const compiled::ReferenceRewrite& r : *table.rewrites) {
        if (!present.test(r.find[0])) continue;
        spare.clear();
        bool changed = false;
        const std::size_t m = r.find.size();
        for (std::size_t k = 0; k < w.size();) {
            bool match = k + m <= w.size();
            for (std::size_t x = 0; match && x < m; ++x) match = w[k + x].code == r.find[x];
            if (!match) {
                spare.push_back(w[k++]);
                continue;
            }
            std::uint32_t marks = 0;
            for (std::size_t x = 0; x < m; ++x) marks += w[k + x].marksBefore;
            const std::size_t begin = w[k].begin, end = w[k + m - 1].end;
            for (std::size_t x = 0; x < r.replace.size(); ++x) {
                spare.push_back({begin, end, x == 0 ? marks : 0, r.replace[x], true});
                if (table.inFind.test(r.replace[x])) present.set(r.replace[x]);
            }
            k += m;
            changed = true;
        }
        if (changed) w.swap(spare);
    }
}

bool refMatches(std::string_view o, std::size_t j, std::uint16_t code) {
    return refCodeAt(o, j) == code;
}

}  // namespace

MarkChanges unalignedChanges(std::string_view input, std::string_view output) {
    auto marks = [](std::string_view s) {
        long long n = 0;
        for (std::size_t p = s.find(kMark); p != std::string_view::npos; p = s.find(kMark, p + 7))
            ++n;
        return n;
    };
    return {marks(output), marks(input)};
}

TransformAlignment alignTransform(std::string_view input, std::string_view output,
                                  const std::vector<std::size_t>& cuts) {
    TransformAlignment a;
    const RewriteTable& table = rewriteTable();
    auto fail = [&]() {
        a = TransformAlignment{};
        a.changes = unalignedChanges(input, output);
        return a;
    };
    if (!table.usable) return fail();
    a.places.assign(cuts.size(), kNoPlace);
    std::vector<char> decided(cuts.size(), 0);  // cuts found to have no place
    std::size_t ci = 0;                         // the next cut to place
    std::size_t j = 0;                          // where the output is read
    std::uint32_t carried = 0;
    auto skipMarks = [&]() {
        std::uint32_t n = 0;
        while (markAt(output, j)) {
            ++n;
            j += 7;
        }
        return n;
    };
    auto compare = [&a](long long was, long long now) {
        if (now > was)
            a.changes.added += now - was;
        else
            a.changes.removed += was - now;
    };

    // Between two characters stand only whole marks of the input, 7 bytes each: a cut inside
    // one has no place (a mark split by a tag is no mark). Each cut is looked at once.
    std::size_t gapStart = 0, checked = 0;
    auto checkGap = [&](std::size_t limit) {
        checked = std::max(checked, ci);
        for (; checked < cuts.size() && cuts[checked] <= limit; ++checked)
            if (cuts[checked] > gapStart && (cuts[checked] - gapStart) % 7 != 0)
                decided[checked] = 1;
    };

    UnitReader reader(input);
    Lease<Windows> lease;
    std::vector<Unit>& window = lease.get().window;
    std::vector<Unit>& spare = lease.get().spare;
    constexpr std::size_t kWindow = 4096;
    Unit u{};
    bool more = reader.next(u);
    while (more) {
        // A window ends after a unit that no rewrite can take part in, or before one that no
        // rewrite can join to it, so that the rewrites replayed on it are those replayed on the
        // whole text.
        window.clear();
        while (more) {
            window.push_back(u);
            const Unit& last = window.back();
            const bool barrier = last.code == kFiller || !table.inFind.test(last.code);
            more = reader.next(u);
            if (window.size() >= kWindow &&
                (barrier || !more || u.code == kFiller || !table.inFind.test(u.code) ||
                 noRewriteAcross(table, last.code, u.code)))
                break;
        }
        replayRewrites(table, window, spare);
        for (const Unit& w : window) {
            if (w.code == kMarkCode) {  // a mark that the removal of another one spelled
                carried += w.marksBefore;
                // Not a mark of the input, whose marks were those inside it. Cuts before it are
                // placed with the next character; cuts inside it have none.
                checkGap(w.begin);
                for (; checked < cuts.size() && cuts[checked] < w.end; ++checked)
                    decided[checked] = 1;
                gapStart = w.end;
                continue;
            }
            checkGap(w.begin);
            gapStart = w.end;
            const std::uint32_t outMarks = skipMarks();
            const std::uint32_t inMarks = w.marksBefore + carried;
            carried = 0;
            for (; ci < cuts.size() && cuts[ci] < w.end; ++ci) {
                if (decided[ci]) continue;
                if (cuts[ci] <= w.begin)
                    a.places[ci] = j;
                else if (w.code == kFiller)
                    a.places[ci] = j + (cuts[ci] - w.begin);
            }
            if (w.code == kFiller) {
                const std::size_t len = w.end - w.begin;
                if (output.compare(j, len, input.substr(w.begin, len)) != 0) return fail();
                j += len;
            } else {
                // A reference the rules left as it was has the input's bytes.
                const bool same = !w.rewritten && w.end - w.begin == 7 && j + 7 <= output.size() &&
                                  equal7(output.data() + j, input.data() + w.begin);
                if (!same && !refMatches(output, j, w.code)) return fail();
                j += 7;
            }
            if (w.rewritten) {
                a.changes.removed += inMarks;
                a.changes.added += outMarks;
            } else {
                compare(inMarks, outMarks);
            }
        }
    }
    checkGap(input.size());
    compare(reader.pendingMarks() + carried, skipMarks());
    if (j != output.size()) return fail();
    for (; ci < cuts.size(); ++ci)
        if (!decided[ci]) a.places[ci] = j;
    a.aligned = true;
    return a;
}

}  // namespace talvora
