// ASCII character classes and case for every layer. HTML, the table's notation, file names and
// the program's own formats define their digits and letters over ASCII alone, so none of these
// follows the locale, as std::isdigit and std::tolower do once a program has set one.
#pragma once

namespace talvora::ascii {

// The arguments are int so that a byte read as unsigned char and an end-of-input -1 both fit.
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAlnum(int c) { return isAlpha(c) || isDigit(c); }
constexpr bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a decimal digit, or with hex of a hexadecimal one in either case; -1 for any other
// character.
constexpr int digitValue(int c, bool hex = false) {
    if (isDigit(c)) return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static_assert(isDigit('0') && isDigit('9') && !isDigit('/') && !isDigit(':') && !isDigit(-1));
static_assert(isAlpha('a') && isAlpha('Z') && !isAlpha('@') && !isAlpha('[') && !isAlpha('`') &&
              !isAlpha('{') && !isAlpha(0xC3));
static_assert(isHexDigit('f') && isHexDigit('F') && !isHexDigit('g') && !isHexDigit('G'));
static_assert(toLower('A') == 'a' && toLower('Z') == 'z' && toLower('@') == '@' &&
              toLower('[') == '[' && toLower(static_cast<char>(0xC9)) == static_cast<char>(0xC9));
static_assert(digitValue('7') == 7 && digitValue('b') == -1 && digitValue('b', true) == 11 &&
              digitValue('F', true) == 15 && digitValue('g', true) == -1);

}  // namespace talvora::ascii
