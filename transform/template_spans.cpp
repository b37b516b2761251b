#include "transform/template_spans.h"

#include <algorithm>
#include <cstring>

namespace talvora {
namespace {

bool startsWith(std::string_view s, std::size_t at, std::string_view prefix) {
    return s.substr(at, prefix.size()) == prefix;
}

bool isSpaceOrEnd(std::string_view s, std::size_t at) {
    return at >= s.size() || s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n';
}

// The end of the line at at (after its line end), or the page's end.
std::size_t lineEnd(std::string_view s, std::size_t at) {
    const std::size_t lf = s.find('\n', at);
    return lf == std::string_view::npos ? s.size() : lf + 1;
}

// Front matter: a fence line ("---" or "+++", trailing blanks allowed) first in the page (after
// a byte order mark), then the same fence line further down. Returns its length, 0 for none;
// open is set when the first fence has no second one.
std::size_t frontMatterLength(std::string_view s, bool& open) {
    std::size_t at = startsWith(s, 0, "\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view fence = startsWith(s, at, "---") ? "---" : "+++";
    auto isFenceLine = [&](std::size_t line) {
        if (!startsWith(s, line, fence)) return false;
        for (std::size_t i = line + 3; i < s.size() && s[i] != '\n'; ++i)
            if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
        return true;
    };
    if (!isFenceLine(at)) return 0;
    for (std::size_t line = lineEnd(s, at); line < s.size(); line = lineEnd(s, line))
        if (isFenceLine(line)) return lineEnd(s, line);
    open = true;
    return 0;
}

// The end of the span opened at at, or npos when nothing opens there or it is not closed; open
// is set when a delimiter opens there without its closing one.
std::size_t spanEnd(std::string_view s, std::size_t at, bool& open) {
    auto closedBy = [&](std::size_t from, std::string_view close) {
        const std::size_t e = s.find(close, from);
        open = open || e == std::string_view::npos;
        return e == std::string_view::npos ? e : e + close.size();
    };
    if (s[at] == '{') {
        if (startsWith(s, at, "{{!--")) return closedBy(at + 5, "--}}");
        if (startsWith(s, at, "{{{")) return closedBy(at + 3, "}}}");
        if (startsWith(s, at, "{{")) return closedBy(at + 2, "}}");
        if (startsWith(s, at, "{%")) return closedBy(at + 2, "%}");
        if (startsWith(s, at, "{#")) return closedBy(at + 2, "#}");
        return std::string_view::npos;
    }
    if (startsWith(s, at, "<%")) return closedBy(at + 2, "%>");
    if (startsWith(s, at, "<?php") || startsWith(s, at, "<?=") ||
        (startsWith(s, at, "<?") && isSpaceOrEnd(s, at + 2))) {
        const std::size_t e = closedBy(at + 2, "?>");
        return e == std::string_view::npos ? s.size() : e;
    }
    return std::string_view::npos;
}

// Where the next opening delimiter may begin: "{{", "{%", "{#", "<%" or "<?". Candidates are found
// with memchr by the bytes that are rare in HTML ("{", and the "%" or "?" after a "<"), each
// looked for again only once passed, so that a page of many tags costs no more than one of few.
class Openings {
public:
    explicit Openings(std::string_view s) : s_(s) {
        for (std::size_t k = 0; k < 3; ++k) at_[k] = find(kBytes[k], 0);
    }

    std::size_t next(std::size_t from) {
        for (;;) {
            // A "%" or "?" stands for the "<" before it.
            for (std::size_t k = 0; k < 3; ++k)
                if (start(k) < from) at_[k] = find(kBytes[k], from + (k == 0 ? 0 : 1));
            std::size_t k = 0;
            for (std::size_t j = 1; j < 3; ++j)
                if (start(j) < start(k)) k = j;
            const std::size_t i = at_[k];
            if (i == std::string_view::npos) return i;
            if (k == 0) {
                const char d = i + 1 < s_.size() ? s_[i + 1] : '\0';
                if (d == '{' || d == '%' || d == '#') return i;
            } else if (i > 0 && s_[i - 1] == '<') {
                return i - 1;
            }
            from = start(k) + 1;
        }
    }

private:
    static constexpr char kBytes[3] = {'{', '%', '?'};

    // Where the opening of candidate k would begin.
    std::size_t start(std::size_t k) const {
        return at_[k] == std::string_view::npos || k == 0 || at_[k] == 0 ? at_[k] : at_[k] - 1;
    }

    std::size_t find(char c, std::size_t from) const {
        if (from >= s_.size()) return std::string_view::npos;
        const void* hit = std::memchr(s_.data() + from, c, s_.size() - from);
        return hit == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
    }

    std::string_view s_;
    std::size_t at_[3];
};

}  // namespace

std::vector<ByteRange> findTemplateSpans(std::string_view page) {
    bool open = false;
    return findTemplateSpans(page, true, open);
}

std::vector<ByteRange> findTemplateSpans(std::string_view page, bool pageStart, bool& openAtEnd) {
    std::vector<ByteRange> spans;
    openAtEnd = false;
    std::size_t at = pageStart ? frontMatterLength(page, openAtEnd) : 0;
    if (at > 0) spans.push_back({0, at});
    Openings openings(page);
    while (at < page.size()) {
        const std::size_t next = openings.next(at);
        if (next == std::string_view::npos) break;
        const std::size_t end = spanEnd(page, next, openAtEnd);
        if (end == std::string_view::npos) {
            at = next + 1;
            continue;
        }
        spans.push_back({next, end});
        at = end;
    }
    return spans;
}

std::string blankedSpans(std::string_view page, const std::vector<ByteRange>& spans) {
    std::string out(page);
    for (const ByteRange& r : spans)
        for (std::size_t i = r.begin; i < r.end; ++i)
            if (out[i] != '\n' && out[i] != '\r' && out[i] != '\t') out[i] = ' ';
    return out;
}

}  // namespace talvora
