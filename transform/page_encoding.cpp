#include "transform/page_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "transform/ascii.h"

namespace talvora {
namespace {

// As far as the HTML standard's prescan looks for a declared charset.
constexpr std::size_t kPrescanBytes = 1024;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii::toLower(s[i]) != prefix[i]) return false;
    return true;
}

PageEncoding byLabel(std::string_view label) {
    std::string name;
    for (char c : label) name += ascii::toLower(c);
    // The labels the WHATWG encoding list gives UTF-16, and the UTF-32 names in use.
    for (const char* l : {"utf-16", "utf-16le", "utf-16be", "utf16", "unicode", "unicodefeff",
                          "unicodefffe", "ucs-2", "csunicode", "iso-10646-ucs-2"})
        if (name == l) return PageEncoding::Utf16;
    for (const char* l : {"utf-32", "utf-32le", "utf-32be", "utf32", "ucs-4", "iso-10646-ucs-4"})
        if (name == l) return PageEncoding::Utf32;
    return PageEncoding::Convertible;
}

// The value after "charset" in a content attribute ("text/html; charset=utf-16").
std::string_view charsetInContent(std::string_view content) {
    for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
        if (!startsWithNoCase(content.substr(at), "charset")) continue;
        std::size_t i = at + 7;
        while (i < content.size() && space(content[i])) ++i;
        if (i >= content.size() || content[i] != '=') continue;
        ++i;
        while (i < content.size() && space(content[i])) ++i;
        if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
            const char quote = content[i++];
            const std::size_t end = content.find(quote, i);
            if (end == std::string_view::npos) return {};
            return content.substr(i, end - i);
        }
        std::size_t end = i;
        while (end < content.size() && !space(content[end]) && content[end] != ';') ++end;
        return content.substr(i, end - i);
    }
    return {};
}

// One attribute of a tag from text[i] on: its name lower-cased and its value. False at the end
// of the tag.
bool nextAttribute(std::string_view text, std::size_t& i, std::string& name,
                   std::string_view& value) {
    while (i < text.size() && (space(text[i]) || text[i] == '/')) ++i;
    if (i >= text.size() || text[i] == '>') return false;
    name.clear();
    value = {};
    while (i < text.size() && !space(text[i]) && text[i] != '=' && text[i] != '>' &&
           !(text[i] == '/' && !name.empty()))
        name += ascii::toLower(text[i++]);
    while (i < text.size() && space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return true;
    ++i;
    while (i < text.size() && space(text[i])) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        const std::size_t end = text.find(quote, i);
        if (end == std::string_view::npos) {
            // Cut off within the bytes looked at: no attribute, and no end of the tag.
            i = text.size();
            return false;
        }
        value = text.substr(i, end - i);
        i = end + 1;
        return true;
    }
    const std::size_t start = i;
    while (i < text.size() && !space(text[i]) && text[i] != '>') ++i;
    value = text.substr(start, i - start);
    return true;
}

// Position of the first occurrence of the lower-case needle, in any case, from from; npos if none.
std::size_t findIgnoringCase(std::string_view s, std::string_view needle, std::size_t from,
                             std::size_t end) {
    end = std::min(end, s.size());
    for (std::size_t i = from; i + needle.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && ascii::toLower(s[i + k]) == needle[k]) ++k;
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
    while (at < end && space(s[at])) ++at;
    if (at >= end || s[at] != '=') return {};
    ++at;
    while (at < end && (space(s[at]) || s[at] == '"' || s[at] == '\'')) ++at;
    std::string label;
    while (at < end && !space(s[at]) && s[at] != '"' && s[at] != '\'' && s[at] != ';' &&
           s[at] != '>' && s[at] != '/')
        label.push_back(ascii::toLower(s[at++]));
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

PageEncoding declared(std::string_view text) {
    if (startsWith(text, "<?xml")) {
        const std::size_t end = text.find("?>");
        std::size_t i = 5;
        std::string name;
        std::string_view value;
        const std::string_view decl = text.substr(0, end == std::string_view::npos ? 0 : end);
        while (nextAttribute(decl, i, name, value))
            if (name == "encoding") return byLabel(value);
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '<') continue;
        const std::string_view rest = text.substr(at);
        if (startsWith(rest, "<!--")) {
            const std::size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos) break;
            at = end + 2;
            continue;
        }
        if (!startsWithNoCase(rest, "<meta") || rest.size() < 6 ||
            !(space(rest[5]) || rest[5] == '/'))
            continue;
        std::size_t i = at + 5;
        std::string name;
        std::string_view value;
        std::string_view charset;
        bool httpEquiv = false;
        std::string_view content;
        while (nextAttribute(text, i, name, value)) {
            if (name == "charset" && charset.empty()) charset = value;
            if (name == "content" && content.empty()) content = value;
            if (name == "http-equiv") httpEquiv = startsWithNoCase(value, "content-type");
        }
        if (charset.empty() && httpEquiv) charset = charsetInContent(content);
        if (!charset.empty()) return byLabel(charset);
        at = i;
    }
    return PageEncoding::Convertible;
}

}  // namespace

PageEncoding pageEncoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    // UTF-32's marks first: UTF-32 LE's begins with UTF-16 LE's.
    if (startsWith(bytes, "\xFF\xFE\0\0"sv) || startsWith(bytes, "\0\0\xFE\xFF"sv) ||
        startsWith(bytes, "<\0\0\0"sv) || startsWith(bytes, "\0\0\0<"sv))
        return PageEncoding::Utf32;
    if (startsWith(bytes, "\xFF\xFE"sv) || startsWith(bytes, "\xFE\xFF"sv) ||
        startsWith(bytes, "<\0"sv) || startsWith(bytes, "\0<"sv))
        return PageEncoding::Utf16;
    return declared(bytes.substr(0, kPrescanBytes));
}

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
        if (ascii::toLower(page[at + 1]) != 'm' || ascii::toLower(page[at + 2]) != 'e' ||
            ascii::toLower(page[at + 3]) != 't' || ascii::toLower(page[at + 4]) != 'a')
            continue;
        std::size_t end = page.find('>', at);
        if (end == std::string_view::npos) end = page.size();
        if (namesOther(page, at, end, "charset")) return true;
    }
    return false;
}

const char* encodingRefusal(PageEncoding encoding) {
    switch (encoding) {
        case PageEncoding::Utf16: return "UTF-16 page: not converted";
        case PageEncoding::Utf32: return "UTF-32 page: not converted";
        case PageEncoding::Convertible: break;
    }
    return nullptr;
}

}  // namespace talvora
