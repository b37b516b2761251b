#include "transform/declared_encoding.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace talvora {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of the first occurrence of the lower-case needle, in any case, from from; npos if none.
std::size_t findIgnoringCase(std::string_view s, std::string_view needle, std::size_t from,
                             std::size_t end) {
    end = std::min(end, s.size());
    for (std::size_t i = from; i + needle.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(s[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// The WHATWG labels of UTF-8.
bool isUtf8Label(const std::string& label) {
    return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8" ||
           label == "unicode11utf8" || label == "unicode20utf8" || label == "x-unicode20utf8";
}

// The label after "name", "=" and an optional quote, in lower case; empty when there is none.
std::string labelAfter(std::string_view s, std::size_t at, std::size_t end) {
    while (at < end && isSpace(s[at])) ++at;
    if (at >= end || s[at] != '=') return {};
    ++at;
    while (at < end && (isSpace(s[at]) || s[at] == '"' || s[at] == '\'')) ++at;
    std::string label;
    while (at < end && !isSpace(s[at]) && s[at] != '"' && s[at] != '\'' && s[at] != ';' &&
           s[at] != '>' && s[at] != '/')
        label.push_back(lower(s[at++]));
    return label;
}

// Whether the tag s[begin, end) names an encoding with the attribute word that is not UTF-8.
bool namesOther(std::string_view s, std::size_t begin, std::size_t end, std::string_view word) {
    for (std::size_t at = begin;
         (at = findIgnoringCase(s, word, at, end)) != std::string_view::npos; at += word.size()) {
        const std::string label = labelAfter(s, at + word.size(), end);
        if (!label.empty() && !isUtf8Label(label)) return true;
    }
    return false;
}

}  // namespace

bool declaresOtherThanUtf8(std::string_view page) {
    if (page.starts_with("\xEF\xBB\xBF")) return false;
    if (page.starts_with("\xFE\xFF") || page.starts_with("\xFF\xFE")) return true;
    if (page.starts_with("<?xml")) {
        const std::size_t end = page.find("?>");
        if (end != std::string_view::npos && namesOther(page, 0, end, "encoding")) return true;
    }
    for (std::size_t at = 0; at + 5 <= page.size(); ++at) {
        const void* hit = std::memchr(page.data() + at, '<', page.size() - at);
        if (hit == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - page.data());
        if (at + 5 > page.size()) break;
        if (lower(page[at + 1]) != 'm' || lower(page[at + 2]) != 'e' ||
            lower(page[at + 3]) != 't' || lower(page[at + 4]) != 'a')
            continue;
        std::size_t end = page.find('>', at);
        if (end == std::string_view::npos) end = page.size();
        if (namesOther(page, at, end, "charset")) return true;
    }
    return false;
}

}  // namespace talvora
