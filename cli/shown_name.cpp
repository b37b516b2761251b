#include "cli/shown_name.h"

namespace talvora {

std::string shownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
#ifndef _WIN32
            // On Windows the backslash separates folders and is no part of a name.
            case '\\': shown += "\\\\"; continue;
#endif
            case '\a': shown += "\\a"; continue;
            case '\b': shown += "\\b"; continue;
            case '\f': shown += "\\f"; continue;
            case '\n': shown += "\\n"; continue;
            case '\r': shown += "\\r"; continue;
            case '\t': shown += "\\t"; continue;
            case '\v': shown += "\\v"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                                  static_cast<char>('0' + ((byte >> 3) & 7)),
                                  static_cast<char>('0' + (byte & 7))};
            shown.append(octal, sizeof octal);
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace talvora
