/*
 * Builds the lines of a JSON report, one object a line, and counts the letters a conversion
 * replaced. One UTF-8 check decides both what a JSON string may copy and whether a path also needs
 * its bytes in hex. The letter count is worked out from the page before and after: both lose their
 * marks and line ends, then are walked side by side against the table's replacing rules. Per-file
 * numbers are summed for the closing line.
 */
#include "cli/json_report.h"

#include <cstdio>
#include <new>
#include <vector>

#include "transform/ascii.h"
#include "transform/converter.h"
#include "transform/lao_utf8.h"
#include "transform/reuse_pool.h"
#include "transform/rules.h"

namespace talvora {
namespace {

// The length of the valid UTF-8 sequence at the start of s, 0 when it is not one.
std::size_t utf8Length(std::string_view s) {
    // Through unsigned char, since a plain char may be signed and 0xE0 would then compare as
    // negative. b(0) needs s not to be empty; both callers loop only while bytes remain.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lowest = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, lowest = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lowest = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lowest = 0x10000;
    else
        return 0;
    if (s.size() < n) return 0;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E0 BA 81
    // gives 0, then 0x3A, then 0xE81.
    unsigned value = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b(i) & 0x3F);
    }
    // Refuses what the lead byte alone lets through: E0 80 80 is an overlong 0, ED A0 80 the
    // surrogate 0xD800, and F4 90 80 80 is 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

std::string hexBytes(std::string_view bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// One unit of a text for the comparison of lettersRewritten: a decimal reference, or a byte.
std::size_t unitLength(std::string_view s) {
    // The shortest reference, such as &#1;, has four bytes. &#3713; is one unit of 7 bytes, while
    // a hexadecimal reference or one without its semicolon goes byte by byte.
    if (s.size() > 3 && s[0] == '&' && s[1] == '#') {
        std::size_t i = 2;
        while (i < s.size() && ascii::isDigit(s[i])) ++i;
        if (i > 2 && i < s.size() && s[i] == ';') return i + 1;
    }
    return 1;
}

struct LetterRule {
    std::string find, replace;
    long long letters;
};

// The rules of the table that replace letters by others, as their bytes without marks.
const std::vector<LetterRule>& letterRules() {
    static const std::vector<LetterRule> rules = [] {
        std::vector<LetterRule> out;
        const std::string mark(rules::kBreakMark);
        const auto withoutMarks = [&mark](std::string s) {
            for (std::size_t at; (at = s.find(mark)) != std::string::npos;)
                s.erase(at, mark.size());
            return s;
        };
        for (const rules::Rule& r : rules::kRules) {
            const std::string find = rules::expandNotation(r.find);
            const std::string replace = withoutMarks(rules::expandNotation(r.replace));
            // A rule that looks for a mark cannot match text without marks, and one that is equal
            // on both sides only places marks.
            if (find.find(mark) != std::string::npos || find == replace) continue;
            // The letters replaced: those of find after the ones replace begins with too.
            long long letters = 0;
            std::string_view f = find, k = replace;
            // Taking AB to AC leaves B, one letter; taking A to AB leaves nothing and counts 0.
            while (!f.empty() && !k.empty() &&
                   f.substr(0, unitLength(f)) == k.substr(0, unitLength(k))) {
                k.remove_prefix(unitLength(k));
                f.remove_prefix(unitLength(f));
            }
            for (; !f.empty(); f.remove_prefix(unitLength(f))) ++letters;
            out.push_back({find, replace, letters});
        }
        return out;
    }();
    return rules;
}

// The text with its marks taken out, Lao as references and no line ends: what the letter
// rules read and wrote.
std::string lettersOnly(std::string_view text, const DocumentOptions& options) {
    Lease<Converter> converter;
    std::string stripped;
    if (converter.get()
            .convert(text, ConversionOptions{.strip = true, .utf8 = options.utf8}, stripped)
            .status == ConversionStatus::OutOfMemory)
        throw std::bad_alloc();
    std::string refs = laoCharsToReferences(stripped);
    std::string out;
    out.reserve(refs.size());
    // Line ends go so that LF made CR LF does not count as a change.
    for (const char c : refs)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = utf8Length(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        const std::size_t n = utf8Length(bytes);
        if (n == 0) {
            // One replacement for each refused byte: a cut-off E0 BA gives two, as reading resumes
            // at the very next byte.
            out += "\\ufffd";
            bytes.remove_prefix(1);
            continue;
        }
        const char c = bytes[0];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    out += '"';
    return out;
}

void ReportTotals::add(const FileReport& report) {
    ++files;
    if (report.outcome == "failed")
        ++failed;
    else if (report.outcome == "unchanged")
        ++unchanged;
    else
        ++changed;
    marks.added += report.marks.added;
    marks.removed += report.marks.removed;
    lettersRewritten += report.lettersRewritten;
}

std::string jsonFileLine(const FileReport& report) {
    std::string line = "{\"type\":\"file\",\"path\":" + jsonString(report.path);
    // The replacement character loses the byte it stands for, so a path of bytes 61 FF also gets
    // path_bytes 61ff.
    if (!isValidUtf8(report.path)) line += ",\"path_bytes\":\"" + hexBytes(report.path) + "\"";
    // Written without escaping, so an outcome must hold no quote, backslash or control character.
    line += ",\"outcome\":\"" + report.outcome + "\"";
    line += ",\"marks_added\":" + std::to_string(report.marks.added);
    line += ",\"marks_removed\":" + std::to_string(report.marks.removed);
    line += ",\"letters_rewritten\":" + std::to_string(report.lettersRewritten);
    line +=
        ",\"reason\":" + (report.reason.empty() ? std::string("null") : jsonString(report.reason));
    return line + "}\n";
}

// The mode goes in unescaped, as the outcome does in a file's line.
std::string jsonSummaryLine(std::string_view mode, const ReportTotals& t) {
    return "{\"type\":\"summary\",\"mode\":\"" + std::string(mode) +
           "\",\"files\":" + std::to_string(t.files) + ",\"changed\":" + std::to_string(t.changed) +
           ",\"unchanged\":" + std::to_string(t.unchanged) +
           ",\"failed\":" + std::to_string(t.failed) +
           ",\"marks_added\":" + std::to_string(t.marks.added) +
           ",\"marks_removed\":" + std::to_string(t.marks.removed) +
           ",\"letters_rewritten\":" + std::to_string(t.lettersRewritten) + "}\n";
}

long long lettersRewritten(std::string_view before, std::string_view after,
                           const DocumentOptions& options) {
    if (options.strip) return 0;
    const std::string a = lettersOnly(before, options), b = lettersOnly(after, options);
    std::string_view x = a, y = b;
    long long count = 0;
    // Ends with the shorter text; what remains of the longer one is not counted.
    while (!x.empty() && !y.empty()) {
        const std::size_t nx = unitLength(x), ny = unitLength(y);
        // A rewrite may begin with a letter it keeps (HO SUNG LO into HO SUNG and a sign).
        bool matched = false;
        // Rules go before the plain comparison, and the first match in table order wins. With a
        // rule AB to A, ABXY against AXY counts 1; comparing first would pair B with X and X with
        // Y and count 2.
        for (const LetterRule& r : letterRules()) {
            if (x.starts_with(r.find) && y.starts_with(r.replace)) {
                x.remove_prefix(r.find.size());
                y.remove_prefix(r.replace.size());
                count += r.letters;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (x.substr(0, nx) == y.substr(0, ny)) {
            x.remove_prefix(nx);
            y.remove_prefix(ny);
            continue;
        }
        // Not a rewrite of the table: one letter changed all the same.
        {
            // Each side moves by its own unit, so a reference may stand against a byte. A unit
            // added or dropped outside the rules leaves the sides out of step, and later units can
            // count as well.
            x.remove_prefix(nx);
            y.remove_prefix(ny);
            ++count;
        }
    }
    return count;
}

}  // namespace talvora
