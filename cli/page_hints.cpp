#include "cli/page_hints.h"

#include <algorithm>

#include "cli/shown_name.h"
#include "transform/lao_utf8.h"

namespace talvora {
namespace {

constexpr std::string_view kMarkChar = "\xE2\x80\x8B";  // U+200B in UTF-8
constexpr std::string_view kColourMark = "\033[1;31m|\033[0m";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool laoOnlyAsUtf8(std::string_view page) {
    bool utf8Lao = false;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto c = static_cast<unsigned char>(page[i]);
        if (c == 0xE0 && i + 2 < page.size()) {
            const auto b = static_cast<unsigned char>(page[i + 1]);
            const auto d = static_cast<unsigned char>(page[i + 2]);
            if ((b == 0xBA || b == 0xBB) && d >= 0x80 && d <= 0xBF) utf8Lao = true;
        } else if (c == '&' && i + 2 < page.size() && page[i + 1] == '#' && isDigit(page[i + 2])) {
            std::size_t j = i + 2;
            long value = 0;
            while (j < page.size() && isDigit(page[j]) && value < 100000)
                value = value * 10 + (page[j++] - '0');
            if (j < page.size() && page[j] == ';' && value >= 3712 && value <= 3839) return false;
        }
    }
    return utf8Lao;
}

std::string withVisibleMarks(std::string_view converted, bool colour) {
    const std::string text = laoReferencesToChars(converted);
    const std::string_view mark = colour ? kColourMark : std::string_view("|");
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kMarkChar, from)) != std::string::npos;
         from = at + kMarkChar.size()) {
        out.append(text, from, at - from);
        out.append(mark);
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string shellWord(const std::string& name) {
    bool plain = !name.empty();
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(ch) ||
              std::string_view("_./-+=:,@%").find(ch) != std::string_view::npos))
            plain = false;
    }
#ifdef _WIN32
    plain = plain && name.find('%') == std::string::npos;
    if (plain) return name;
    return "\"" + name + "\"";
#else
    if (plain) return name;
    // A control character is written as bash's $'\033' writes it, the escapes of the log's
    // names, so that the command neither drives the terminal it is shown on nor changes when
    // it is pasted.
    const bool control = std::any_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
    if (control) {
        std::string out = "$'";
        for (char c : shownName(name)) out += c == '\'' ? std::string("\\'") : std::string(1, c);
        return out + "'";
    }
    std::string out = "'";
    for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
#endif
}

}  // namespace talvora
