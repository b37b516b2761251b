#include "files/path_glob.h"

namespace talvora {
namespace {

// The class at p[0] == '[' against c; end gets the index after the class, or 0 when the
// bracket has no closing one (then it is an ordinary character).
bool classMatches(std::string_view p, char c, std::size_t& end) {
    std::size_t i = 1;
    bool negate = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    for (; i < p.size(); ++i) {
        if (p[i] == ']' && !first) {
            end = i + 1;
            return found != negate && c != '/';
        }
        first = false;
        char lo = p[i];
        if (lo == '\\' && i + 1 < p.size()) lo = p[++i];
        char hi = lo;
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
            hi = p[i + 2];
            if (hi == '\\' && i + 3 < p.size()) hi = p[i + 3], ++i;
            i += 2;
        }
        if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            found = true;
    }
    end = 0;
    return false;
}

}  // namespace

bool globMatches(std::string_view p, std::string_view t) {
    while (!p.empty()) {
        if (p.substr(0, 2) == "**") {
            p.remove_prefix(2);
            // "a/**/b" also matches "a/b": the stars and their slash may stand for nothing.
            if (!p.empty() && p[0] == '/' && globMatches(p.substr(1), t)) return true;
            for (std::size_t i = 0; i <= t.size(); ++i)
                if (globMatches(p, t.substr(i))) return true;
            return false;
        }
        if (p[0] == '*') {
            p.remove_prefix(1);
            for (std::size_t i = 0; i <= t.size(); ++i) {
                if (globMatches(p, t.substr(i))) return true;
                if (i < t.size() && t[i] == '/') break;
            }
            return false;
        }
        if (t.empty()) return false;
        if (p[0] == '?') {
            if (t[0] == '/') return false;
            p.remove_prefix(1);
        } else if (p[0] == '[') {
            std::size_t end = 0;
            const bool ok = classMatches(p, t[0], end);
            if (end == 0) {
                if (t[0] != '[') return false;
                p.remove_prefix(1);
            } else {
                if (!ok) return false;
                p.remove_prefix(end);
            }
        } else {
            char c = p[0];
            if (c == '\\' && p.size() > 1) {
                c = p[1];
                p.remove_prefix(1);
            }
            if (c != t[0]) return false;
            p.remove_prefix(1);
        }
        t.remove_prefix(1);
    }
    return t.empty();
}

bool pathExcludedBy(std::string_view pattern, std::string_view path) {
    if (pattern.find('/') != std::string_view::npos) {
        while (!pattern.empty() && pattern[0] == '/') pattern.remove_prefix(1);
        return globMatches(pattern, path);
    }
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (globMatches(pattern, path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

}  // namespace talvora
