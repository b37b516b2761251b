#include "cli/unified_diff.h"

#include <algorithm>
#include <deque>
#include <sstream>
#include <vector>

namespace talvora {
namespace {

struct Line {
    std::string_view text;   // without its LF
    bool noNewline = false;  // the last line of a text that does not end in LF

    bool operator==(const Line& o) const { return noNewline == o.noNewline && text == o.text; }
};

// The lines of a text read forward, with the next few in view.
class LineCursor {
public:
    explicit LineCursor(std::string_view s) : s_(s) {}

    bool has(std::size_t ahead) {
        fill(ahead);
        return ahead < view_.size();
    }
    const Line& at(std::size_t ahead) {
        fill(ahead);
        return view_[ahead];
    }
    void advance(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            fill(0);
            view_.pop_front();
            ++number_;
        }
    }
    std::size_t number() const { return number_; }  // lines passed so far

private:
    void fill(std::size_t ahead) {
        while (view_.size() <= ahead && pos_ < s_.size()) {
            const std::size_t lf = s_.find('\n', pos_);
            if (lf == std::string_view::npos) {
                view_.push_back({s_.substr(pos_), true});
                pos_ = s_.size();
            } else {
                view_.push_back({s_.substr(pos_, lf - pos_), false});
                pos_ = lf + 1;
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
    std::deque<Line> view_;
};

// Equal lines, then a block of lines removed and added.
struct Step {
    std::size_t equal = 0, removed = 0, added = 0;
};

std::vector<Step> pairLines(std::string_view before, std::string_view after) {
    LineCursor a(before), b(after);
    std::vector<Step> steps(1);
    while (a.has(0) || b.has(0)) {
        if (a.has(0) && b.has(0) && a.at(0) == b.at(0)) {
            if (steps.back().removed + steps.back().added > 0) steps.emplace_back();
            ++steps.back().equal;
            a.advance(1);
            b.advance(1);
            continue;
        }
        std::size_t skipA = 0, skipB = 0;
        bool found = false;
        for (std::size_t d = 1; d <= 2 * kDiffLookahead && !found; ++d) {
            for (std::size_t x = d > kDiffLookahead ? d - kDiffLookahead : 0;
                 x <= std::min(d, kDiffLookahead) && !found; ++x) {
                const std::size_t y = d - x;
                if (a.has(x) && b.has(y) && a.at(x) == b.at(y)) {
                    skipA = x;
                    skipB = y;
                    found = true;
                }
            }
        }
        if (!found) {
            skipA = a.has(0) ? 1 : 0;
            skipB = b.has(0) ? 1 : 0;
        }
        steps.back().removed += skipA;
        steps.back().added += skipB;
        a.advance(skipA);
        b.advance(skipB);
    }
    return steps;
}

void writeLine(std::ostream& out, char sign, const Line& line) {
    out << sign;
    out.write(line.text.data(), static_cast<std::streamsize>(line.text.size()));
    out << (line.noNewline ? "\n\\ No newline at end of file\n" : "\n");
}

struct Hunk {
    std::size_t firstStep, lastStep;  // steps [first, last] whose changes it shows
};

}  // namespace

void writeUnifiedDiff(std::ostream& out, const std::string& name, std::string_view before,
                      std::string_view after) {
    if (before == after) return;
    constexpr std::size_t kContext = 3;
    const std::vector<Step> steps = pairLines(before, after);
    // Changes whose equal lines between them are at most twice the context share a hunk.
    std::vector<Hunk> hunks;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k].removed + steps[k].added == 0) continue;
        if (!hunks.empty() && steps[k].equal <= 2 * kContext)
            hunks.back().lastStep = k;
        else
            hunks.push_back({k, k});
    }
    // The line numbers where each step begins.
    std::vector<std::size_t> startA(steps.size()), startB(steps.size());
    for (std::size_t k = 1; k < steps.size(); ++k) {
        startA[k] = startA[k - 1] + steps[k - 1].equal + steps[k - 1].removed;
        startB[k] = startB[k - 1] + steps[k - 1].equal + steps[k - 1].added;
    }
    out << "--- " << name << "\n+++ " << name << "\n";
    LineCursor a(before), b(after);
    for (const Hunk& h : hunks) {
        const std::size_t lead = std::min(kContext, steps[h.firstStep].equal);
        const std::size_t trail =
            h.lastStep + 1 < steps.size() ? std::min(kContext, steps[h.lastStep + 1].equal) : 0;
        a.advance(startA[h.firstStep] + steps[h.firstStep].equal - lead - a.number());
        b.advance(startB[h.firstStep] + steps[h.firstStep].equal - lead - b.number());
        std::size_t countA = lead + trail, countB = lead + trail;
        for (std::size_t k = h.firstStep; k <= h.lastStep; ++k) {
            countA += steps[k].removed + (k > h.firstStep ? steps[k].equal : 0);
            countB += steps[k].added + (k > h.firstStep ? steps[k].equal : 0);
        }
        // An empty side is numbered by the line before it, as diff does.
        out << "@@ -" << (countA == 0 ? a.number() : a.number() + 1) << "," << countA << " +"
            << (countB == 0 ? b.number() : b.number() + 1) << "," << countB << " @@\n";
        auto context = [&](std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                writeLine(out, ' ', a.at(0));
                a.advance(1);
                b.advance(1);
            }
        };
        context(lead);
        for (std::size_t k = h.firstStep; k <= h.lastStep; ++k) {
            if (k > h.firstStep) context(steps[k].equal);
            for (std::size_t i = 0; i < steps[k].removed; ++i) {
                writeLine(out, '-', a.at(0));
                a.advance(1);
            }
            for (std::size_t i = 0; i < steps[k].added; ++i) {
                writeLine(out, '+', b.at(0));
                b.advance(1);
            }
        }
        context(trail);
    }
}

std::string unifiedDiff(const std::string& name, std::string_view before, std::string_view after) {
    std::ostringstream out;
    writeUnifiedDiff(out, name, before, after);
    return out.str();
}

}  // namespace talvora
