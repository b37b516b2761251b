// The rules run one after another, each a left-to-right scan taking the leftmost occurrence of
// its find and going on after it. A scan that reaches a position with no match around it looks
// no further back: from there its result depends only on the text after it. So a cut holds when,
// rule after rule, no match of the whole text's scan crosses it. The window shows each scan
// exactly between the parts of its text that it knows; at its left end the whole scan may stand
// anywhere in the last find's length, so every such start is followed, and where they all meet
// the scan's state is known.
#include "transform/compiled/seam_cut.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

#include "transform/compiled/plan.h"
#include "transform/compiled/references.h"
#include "transform/lao_utf8.h"

namespace talvora::compiled {
namespace {

// A rule's text as the whole text's scan sees it: w[lo, hi) is exact; the scan is fresh at lo
// when exactLeft (the block's start) and the text ends at hi when exactRight.
struct Window {
    std::string w;
    std::size_t lo = 0, hi = 0, cut = 0;
    bool exactLeft = false, exactRight = false;
    // The references and bytes w holds, so that most rules are seen to have no match there
    // without a search.
    std::bitset<10000> codes;
    std::bitset<256> bytes;

    // What w[from, to) holds, references starting there included. The sets only grow: after a
    // rule, what its replacements brought and what their joins may spell is added.
    void notePresent(std::size_t from, std::size_t to) {
        to = std::min(to, w.size());
        for (std::size_t i = from; i < to; ++i) {
            bytes.set(static_cast<unsigned char>(w[i]));
            int code;
            if (w[i] == '&' && i + 7 <= w.size() && refAt(w.data() + i, code)) codes.set(code);
        }
    }

    bool mayHold(std::string_view find) const {
        for (std::size_t i = 0; i < find.size();) {
            int code;
            if (find[i] == '&' && i + 7 <= find.size() && refAt(find.data() + i, code)) {
                if (!codes.test(code)) return false;
                i += 7;
            } else if (!bytes.test(static_cast<unsigned char>(find[i++]))) {
                return false;
            }
        }
        return true;
    }
};

// Where no cut is found far from a stretch's start, one this many margins after it.
constexpr std::size_t kNearBlocks = 16;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One rule over the window: false where the whole scan's state at the cut is not known.
bool followRule(Window& win, std::string_view find, std::string_view replace) {
    const std::size_t n = find.size();
    if (n == 0) return true;
    if (win.hi - win.lo < n && !win.exactRight) return false;
    // The last start the window decides; the scan's state at the cut needs every start before it.
    const std::size_t stop = win.exactRight ? win.hi : win.hi - n + 1;
    const std::size_t firstStart = win.exactLeft ? win.lo : win.lo + n - 1;
    if (win.cut > stop || win.cut < firstStart) return false;
    const std::string_view w = std::string_view(win.w).substr(0, win.hi);
    std::vector<std::size_t> occ;
    for (std::size_t p = win.mayHold(find) ? w.find(find, win.lo) : std::string_view::npos;
         p != std::string_view::npos; p = w.find(find, p + 1))
        occ.push_back(p);
    if (occ.empty()) {
        win.lo = firstStart;
        win.hi = stop;
        return true;
    }
    // Every start of the whole scan at the left end; a match it takes may not cross the cut.
    std::vector<std::pair<std::size_t, std::size_t>> taken;  // [start, end) of matches taken
    // Starts before the same first match scan alike from it.
    auto previous = occ.end();
    for (std::size_t p = win.lo; p <= firstStart; ++p) {
        std::size_t at = p;
        auto it = std::lower_bound(occ.begin(), occ.end(), at);
        if (it == previous && p > win.lo) continue;
        previous = it;
        while (it != occ.end() && *it < win.cut) {
            if (*it + n > win.cut) return false;
            if (*it + n > firstStart) taken.emplace_back(*it, *it + n);
            at = *it + n;
            it = std::lower_bound(it, occ.end(), at);
        }
    }
    // The first place past every start where no scan stands inside a match: all agree after it.
    std::sort(taken.begin(), taken.end());
    std::size_t from = firstStart;
    for (const auto& [s, e] : taken) {
        if (s >= from) break;
        if (from < e) from = e;
    }
    std::string out;
    std::vector<std::size_t> spots;  // where the replacements stand in out
    out.reserve(win.hi - from + 64);
    std::size_t at = from;
    std::size_t cut = std::string::npos;
    for (auto it = std::lower_bound(occ.begin(), occ.end(), from); it != occ.end();
         it = std::lower_bound(it, occ.end(), at)) {
        if (*it + n > win.hi) break;
        if (cut == std::string::npos && win.cut <= *it) cut = out.size() + (win.cut - at);
        out.append(w.substr(at, *it - at));
        spots.push_back(out.size());
        out.append(replace);
        at = *it + n;
    }
    if (cut == std::string::npos) cut = out.size() + (win.cut - at);
    if (at < stop) out.append(w.substr(at, stop - at));
    win.w = std::move(out);
    win.lo = 0;
    win.hi = win.w.size();
    win.cut = cut;
    for (std::size_t b : spots) win.notePresent(b > 6 ? b - 6 : 0, b + replace.size() + 7);
    return true;
}

void appendRead(std::string& out, std::string_view text, Utf8Read read) {
    if (read == Utf8Read::None) {
        out.append(text);
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + text.size() / 3 * 7 + text.size() % 3);
    out.resize(at + laoCharsToReferencesAt(text, out.data() + at, read == Utf8Read::Marks));
}

}  // namespace

bool seamHolds(const Plan& plan, std::string_view text, std::size_t from, std::size_t cut,
               std::size_t margin, SeamRead how) {
    if (cut <= from || cut >= text.size()) return false;
    const bool utf8 = how.read != Utf8Read::None;
    if (utf8 && isContinuation(text[cut])) return false;
    std::size_t left = cut - from > margin ? cut - margin : from;
    std::size_t right = text.size() - cut > margin ? cut + margin : text.size();
    if (utf8) {
        while (left < cut && isContinuation(text[left])) ++left;
        while (right < text.size() && isContinuation(text[right])) --right;
    }
    Window win;
    appendRead(win.w, text.substr(left, cut - left), how.read);
    win.cut = win.w.size();
    appendRead(win.w, text.substr(cut, right - cut), how.read);
    win.hi = win.w.size();
    win.exactLeft = left == from;
    win.exactRight = right == text.size();
    win.notePresent(0, win.w.size());
    for (const ExpandedRule& rule : plan.table)
        if (!followRule(win, rule.find, rule.replace)) return false;
    if (how.utf8Out) {
        // The references before the cut are written back as characters on their own.
        for (std::size_t k = win.cut > win.lo + 8 ? win.cut - 8 : win.lo; k < win.cut; ++k)
            if (win.w[k] == '&' && win.w.find(';', k) >= win.cut) return false;
        if (win.cut < win.lo + 8 && !win.exactLeft) return false;
    }
    return true;
}

std::size_t seamMargin(const Plan& plan) {
    std::size_t sum = 0;
    for (const ExpandedRule& rule : plan.table)
        sum += std::max(rule.find.size(), rule.replace.size());
    return 2 * sum + 4096;
}

std::size_t seamCut(const Plan& plan, std::string_view text, std::size_t from, std::size_t target,
                    SeamRead how, bool far) {
    const std::size_t margin = seamMargin(plan);
    // A match may cross one place and not the next: a few places after references end (or
    // characters, reading UTF-8) are tried.
    auto near = [&](std::size_t cut, std::size_t m) -> std::size_t {
        for (int tries = 0; tries < 8 && cut < text.size(); ++tries, ++cut) {
            if (how.read != Utf8Read::None) {
                while (cut < text.size() && isContinuation(text[cut])) ++cut;
            } else {
                const std::size_t semi = text.substr(cut - 1, 16).find(';');
                if (semi != std::string_view::npos) cut += semi;
            }
            if (cut >= text.size()) break;
            if (seamHolds(plan, text, from, cut, m, how)) return cut;
        }
        return 0;
    };
    if (target <= kNearBlocks * margin)
        return near(from + std::max<std::size_t>(target, 1), margin);
    if (far) {
        const std::size_t cut = near(from + target, margin);
        if (cut != 0) return cut;
    }
    // Far from the start a scan's state may depend on where the stretch began (matches that
    // overlap along it pair up from there): a window from the start knows it.
    return near(from + kNearBlocks * margin, (kNearBlocks + 1) * margin);
}

}  // namespace talvora::compiled
