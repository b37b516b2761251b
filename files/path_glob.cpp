#include "files/path_glob.h"

#include <bitset>
#include <vector>

namespace talvora {
namespace {

// One element of a pattern. Star stays within a name, Stars ("**") crosses names; Stars
// followed by "/" may stand for nothing together with that slash ("a/**/b" matches "a/b").
struct Element {
    enum class Kind { Char, Any, Class, Star, Stars } kind = Kind::Char;
    char c = 0;
    std::bitset<256> set;  // for Class
    bool slashAfter = false;
};

// The class at p[0] == '[' as the set of bytes it matches; end gets the index after the class,
// or 0 when the bracket has no closing one (then it is an ordinary character).
std::bitset<256> classSet(std::string_view p, std::size_t& end) {
    std::size_t i = 1;
    bool negate = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negate = true;
        ++i;
    }
    std::bitset<256> set;
    bool first = true;
    for (; i < p.size(); ++i) {
        if (p[i] == ']' && !first) {
            end = i + 1;
            if (negate) set.flip();
            set.reset('/');
            return set;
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
        for (unsigned b = static_cast<unsigned char>(lo); b <= static_cast<unsigned char>(hi); ++b)
            set.set(b);
    }
    end = 0;
    return {};
}

std::vector<Element> compile(std::string_view p) {
    std::vector<Element> elements;
    while (!p.empty()) {
        Element e;
        if (p.substr(0, 2) == "**") {
            e.kind = Element::Kind::Stars;
            e.slashAfter = p.size() > 2 && p[2] == '/';
            p.remove_prefix(2);
        } else if (p[0] == '*') {
            e.kind = Element::Kind::Star;
            p.remove_prefix(1);
        } else if (p[0] == '?') {
            e.kind = Element::Kind::Any;
            p.remove_prefix(1);
        } else if (std::size_t end = 0; p[0] == '[' && (e.set = classSet(p, end), end != 0)) {
            e.kind = Element::Kind::Class;
            p.remove_prefix(end);
        } else {
            e.c = p[0];
            if (p[0] == '\\' && p.size() > 1) p.remove_prefix(1), e.c = p[0];
            p.remove_prefix(1);
        }
        elements.push_back(e);
    }
    return elements;
}

bool step(const Element& e, char c) {
    switch (e.kind) {
        case Element::Kind::Char: return e.c == c;
        case Element::Kind::Any: return c != '/';
        case Element::Kind::Class: return e.set.test(static_cast<unsigned char>(c));
        case Element::Kind::Star: return c != '/';
        case Element::Kind::Stars: return true;
    }
    return false;
}

// Adds what a star's standing for nothing reaches; the moves only go forward, so one pass in
// order is enough. Only stars just arrived at may skip the slash after them, with nothing
// matched ("a/**/b" is "a/b", never "a/xb").
void close(const std::vector<Element>& elements, std::vector<char>& live,
           std::vector<char>& arrived) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!live[i]) continue;
        const Element& e = elements[i];
        if (e.kind != Element::Kind::Star && e.kind != Element::Kind::Stars) continue;
        live[i + 1] = 1;
        arrived[i + 1] = 1;
        if (e.kind == Element::Kind::Stars && e.slashAfter && arrived[i]) {
            live[i + 2] = 1;
            arrived[i + 2] = 1;
        }
    }
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
    // Every place in the pattern that the text so far can have reached, moved on together one
    // character at a time: each character is looked at once for each element of the pattern,
    // never again after a failed try, so no pattern makes the match slower than that.
    const std::vector<Element> elements = compile(pattern);
    const std::size_t n = elements.size() + 1;
    std::vector<char> live(n, 0), next(n, 0), arrived(n, 0);
    live[0] = arrived[0] = 1;
    close(elements, live, arrived);
    for (const char c : text) {
        std::fill(next.begin(), next.end(), 0);
        std::fill(arrived.begin(), arrived.end(), 0);
        bool any = false;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (!live[i] || !step(elements[i], c)) continue;
            const Element::Kind k = elements[i].kind;
            if (k == Element::Kind::Star || k == Element::Kind::Stars) {
                next[i] = 1;  // the star goes on
            } else {
                next[i + 1] = arrived[i + 1] = 1;
            }
            any = true;
        }
        if (!any) return false;
        close(elements, next, arrived);
        live.swap(next);
    }
    return live[elements.size()] != 0;
}

bool pathExcludedBy(std::string_view pattern, std::string_view path, bool folder) {
    // A trailing slash, as rsync and .gitignore write it: folders only.
    bool foldersOnly = false;
    while (!pattern.empty() && pattern.back() == '/') {
        pattern.remove_suffix(1);
        foldersOnly = true;
    }
    if (pattern.empty()) return false;
    if (pattern.find('/') != std::string_view::npos) {
        while (!pattern.empty() && pattern[0] == '/') pattern.remove_prefix(1);
        return (folder || !foldersOnly) && globMatches(pattern, path);
    }
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        // Every name before a slash is a folder's.
        const bool isFolder = slash != std::string_view::npos || folder;
        if ((isFolder || !foldersOnly) && globMatches(pattern, path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

}  // namespace talvora
