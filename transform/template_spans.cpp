#include "transform/template_spans.h"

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
// a byte order mark), then the same fence line further down. Returns its length, 0 for none.
std::size_t frontMatterLength(std::string_view s) {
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
    return 0;
}

// The end of the span opened at at, or npos when nothing opens there or it is not closed.
std::size_t spanEnd(std::string_view s, std::size_t at) {
    auto closedBy = [&](std::size_t from, std::string_view close) {
        const std::size_t e = s.find(close, from);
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

}  // namespace

std::vector<ByteRange> findTemplateSpans(std::string_view page) {
    std::vector<ByteRange> spans;
    std::size_t at = frontMatterLength(page);
    if (at > 0) spans.push_back({0, at});
    while (at < page.size()) {
        const std::size_t next = page.find_first_of("{<", at);
        if (next == std::string_view::npos || next + 1 >= page.size()) break;
        const std::size_t end = spanEnd(page, next);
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
