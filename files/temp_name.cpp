/*
 * Builds temporary names from their parts and takes them apart again from the right-hand end. Both
 * directions share the marker, the suffix and the length limits, so a change to one must be
 * matched in the other. An aside stem is made first and then passed to temporaryName as its stem.
 * No state is kept and no file is touched.
 */
#include "files/temp_name.h"

#include "transform/ascii.h"

namespace talvora {
namespace {

constexpr char kAside = '~';
constexpr const char* kMarker = ".talvora-";
constexpr const char* kSuffix = ".tmp";
// The longest UTF-8 character: a stem shorter than its limit by less than this may have been
// cut before one.
constexpr std::size_t kLongestCharacter = 4;

// The text cut to at most limit bytes without splitting a UTF-8 character.
std::string cutBetweenCharacters(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped. With limit 96 and a four-byte character at 94 to 97,
    // end steps back from 96 to 94.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The limit on the part of the stem that names a file: one byte less for the aside mark.
std::size_t nameLimit(bool aside) { return aside ? kTemporaryStemLimit - 1 : kTemporaryStemLimit; }

}  // namespace

std::string temporaryName(const std::string& stem, unsigned long pid, const std::string& random) {
    return "." + cutBetweenCharacters(stem, kTemporaryStemLimit) + kMarker + std::to_string(pid) +
           "-" + random + kSuffix;
}

std::string asideStem(const std::string& backup) {
    // At most 95 bytes plus the mark make 96, so temporaryName does not cut the mark off again.
    return cutBetweenCharacters(backup, nameLimit(true)) + kAside;
}

bool parseTemporaryName(const std::string& name, TemporaryName& parsed) {
    const std::string marker = kMarker, suffix = kSuffix;
    // The shortest form has 23 bytes, as in ".a.talvora-7-abc123.tmp"; this also keeps the
    // subtractions below from wrapping.
    if (name.size() < 1 + 1 + marker.size() + 1 + 1 + kTemporaryRandomLength + suffix.size())
        return false;
    if (name[0] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::size_t randomStart = name.size() - suffix.size() - kTemporaryRandomLength;
    for (std::size_t i = randomStart; i < randomStart + kTemporaryRandomLength; ++i)
        if (!ascii::isAlnum(name[i])) return false;
    if (name[randomStart - 1] != '-') return false;
    // Scanning backwards lets the stem itself contain the marker.
    std::size_t digitsStart = randomStart - 1;
    while (digitsStart > 0 && ascii::isDigit(name[digitsStart - 1])) --digitsStart;
    const std::size_t digits = randomStart - 1 - digitsStart;
    // Nine digits fit a 32-bit long, so stol cannot overflow. The last test leaves a stem of at
    // least one byte for back().
    if (digits == 0 || digits > 9 || digitsStart < marker.size() + 2) return false;
    if (name.compare(digitsStart - marker.size(), marker.size(), marker) != 0) return false;
    const std::size_t stemEnd = digitsStart - marker.size();
    TemporaryName out;
    out.stem = name.substr(1, stemEnd - 1);
    out.owner = std::stol(name.substr(digitsStart, digits));
    out.aside = out.stem.back() == kAside;
    out.madeFrom = out.aside ? out.stem.substr(0, out.stem.size() - 1) : out.stem;
    // A cut loses at most three bytes of room: 93 bytes may be a cut stem, 92 may not, each one
    // less when aside.
    out.mayBeCut = out.madeFrom.size() + kLongestCharacter > nameLimit(out.aside);
    // Assigned last, so a refused name leaves parsed untouched.
    parsed = std::move(out);
    return true;
}

bool madeFromName(const TemporaryName& parsed, const std::string& name) {
    const std::string& made = parsed.madeFrom;
    // Covers a backup, whose name begins with the document's; the next test covers a name longer
    // than the limit.
    if (made.compare(0, name.size(), name) == 0) return true;
    return cutBetweenCharacters(name, nameLimit(parsed.aside)) == made;
}

long temporaryFileOwner(const std::string& name) {
    TemporaryName parsed;
    return parseTemporaryName(name, parsed) ? parsed.owner : 0;
}

std::string temporaryFileStem(const std::string& name) {
    TemporaryName parsed;
    return parseTemporaryName(name, parsed) ? parsed.stem : std::string();
}

}  // namespace talvora
