#include "tests/support/notation.h"

#include <cctype>
#include <stdexcept>

namespace talvora::test {

std::string X(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = s.find(' ', i);
        if (s[i] == '"') {
            end = s.find('"', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unclosed literal");
            out += s.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (end == std::string_view::npos) end = s.size();
        const std::string_view tok = s.substr(i, end - i);
        if (tok == "ZW")
            out += "&#8203;";
        else if (tok == "CRLF")
            out += "\r\n";
        else if (tok == "CR")
            out += "\r";
        else if (tok == "LF")
            out += "\n";
        else {
            for (char c : tok)
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    throw std::invalid_argument("bad token: " + std::string(tok));
            out += "&#" + std::string(tok) + ";";
        }
        i = end;
    }
    return out;
}

std::string toNotation(std::string_view b) {
    std::string out;
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        if (!out.empty()) out += ' ';
        out += '"' + literal + '"';
        literal.clear();
    };
    auto token = [&](const std::string& t) {
        flush();
        if (!out.empty()) out += ' ';
        out += t;
    };
    std::size_t i = 0;
    while (i < b.size()) {
        if (b.substr(i, 7) == "&#8203;") {
            token("ZW");
            i += 7;
        } else if (b.size() - i >= 7 && b[i] == '&' && b[i + 1] == '#' && b[i + 6] == ';' &&
                   std::isdigit(static_cast<unsigned char>(b[i + 2])) &&
                   std::isdigit(static_cast<unsigned char>(b[i + 3])) &&
                   std::isdigit(static_cast<unsigned char>(b[i + 4])) &&
                   std::isdigit(static_cast<unsigned char>(b[i + 5]))) {
            token(std::string(b.substr(i + 2, 4)));
            i += 7;
        } else if (b.substr(i, 2) == "\r\n") {
            token("CRLF");
            i += 2;
        } else if (b[i] == '\r') {
            token("CR");
            ++i;
        } else if (b[i] == '\n') {
            token("LF");
            ++i;
        } else {
            literal += b[i];
            ++i;
        }
    }
    flush();
    return out;
}

}  // namespace talvora::test
