#include "cli/mark_count.h"

#include <dtl/dtl.hpp>

#include <string>
#include <vector>

#include "transform/lao_utf8.h"
#include "transform/mark_spelling.h"

namespace talvora {
namespace {

// Non-mark tokens with the number of marks directly before each; trailing marks last.
struct Tokens {
    std::vector<std::string> keys;
    std::vector<long long> marksBefore;
    long long trailing = 0;
};

std::size_t tokenLength(std::string_view s, std::size_t i) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '#') {
        const std::size_t semi = s.find(';', i);
        if (semi != std::string_view::npos && semi - i <= 12) return semi + 1 - i;
    }
    return 1;
}

Tokens tokensOf(std::string_view text) {
    const std::string s = laoCharsToReferences(text);
    Tokens t;
    long long marks = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t len = markLengthAt(s, i)) {
            ++marks;
            i += len;
            continue;
        }
        const std::size_t len = tokenLength(s, i);
        t.keys.push_back(s.substr(i, len));
        t.marksBefore.push_back(marks);
        marks = 0;
        i += len;
    }
    t.trailing = marks;
    return t;
}

void countPart(std::string_view before, std::string_view after, MarkChanges& c) {
    const Tokens a = tokensOf(before), b = tokensOf(after);
    auto compare = [&c](long long was, long long now) {
        if (now > was) c.added += now - was;
        if (was > now) c.removed += was - now;
    };
    if (a.keys == b.keys) {
        for (std::size_t i = 0; i < a.keys.size(); ++i) compare(a.marksBefore[i], b.marksBefore[i]);
    } else {
        dtl::Diff<std::string> diff(a.keys, b.keys);
        diff.compose();
        for (const auto& [key, info] : diff.getSes().getSequence()) {
            if (info.type == dtl::SES_COMMON)
                compare(a.marksBefore[static_cast<std::size_t>(info.beforeIdx - 1)],
                        b.marksBefore[static_cast<std::size_t>(info.afterIdx - 1)]);
            else if (info.type == dtl::SES_DELETE)
                c.removed += a.marksBefore[static_cast<std::size_t>(info.beforeIdx - 1)];
            else
                c.added += b.marksBefore[static_cast<std::size_t>(info.afterIdx - 1)];
        }
    }
    compare(a.trailing, b.trailing);
}

std::vector<std::string_view> linesOf(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n') {
            lines.push_back(s.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    lines.push_back(s.substr(start));
    return lines;
}

}  // namespace

MarkChanges countMarkChanges(std::string_view before, std::string_view after) {
    MarkChanges c;
    // The rules never touch a line end, so lines can be compared one by one; where the line
    // ends changed, the whole text is compared at once.
    const auto a = linesOf(before), b = linesOf(after);
    if (a.size() != b.size()) {
        countPart(before, after, c);
        return c;
    }
    for (std::size_t i = 0; i < a.size(); ++i) countPart(a[i], b[i], c);
    return c;
}

}  // namespace talvora
