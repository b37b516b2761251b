#include "cli/page_hints.h"

#include <algorithm>

#include "cli/shown_name.h"
#include "transform/ascii.h"

namespace talvora {

std::string shellWord(const std::string& name) {
    bool plain = !name.empty();
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(c >= 0x80 || ascii::isAlnum(c) ||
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
