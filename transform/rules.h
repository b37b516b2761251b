// The break-mark rule table: 155 literal find/replace rules, applied in table order.
//
// Each rule's texts are written in the table notation: blank-separated tokens whose texts are
// joined with nothing between them. A four-digit number n is the decimal reference "&#n;",
// ZW is the break mark "&#8203;", and a token in double quotes is its characters taken literally.
// expandNotation() turns a notation into the bytes the engines match; the static_asserts at the
// end reject a malformed, missing or misnumbered row at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "transform/ascii.h"

namespace talvora::rules {

struct Rule {
    int number;
    std::string_view find;     // notation
    std::string_view replace;  // notation
};

inline constexpr std::string_view kBreakMark = "&#8203;";
inline constexpr int kBreakMarkCode = 8203;  // the number kBreakMark spells
// The character kBreakMark stands for, U+200B, in UTF-8.
inline constexpr std::string_view kBreakMarkUtf8 = "\xE2\x80\x8B";

// clang-format off
inline constexpr auto kRules = std::to_array<Rule>({
    // Remove every old break mark, so that marks are decided afresh.
    {1, "ZW", ""},

    // Replace eleven code points by sequences of standard characters.
    {2, "3806", "3755 3772"},
    {3, "3763", "3789 3762"},
    {4, "3809", "3789 3784 3762"},
    {5, "3810", "3789 3785 3762"},
    {6, "3811", "3764 3785"},
    {7, "3812", "3765 3785"},
    {8, "3813", "3766 3785"},
    {9, "3814", "3767 3785"},
    {10, "3815", "3761 3785"},
    {11, "3816", "3771 3785"},
    {12, "3817", "3789 3784"},

    // The HO pairs, composed while their two letters still stand side by side.
    {13, "3755 3737", "3804"},
    {14, "3755 3745", "3805"},
    {15, "3755 3749", "3755 3772"},

    // A mark after every listed letter and sign.
    {16, "3713", "3713 ZW"},
    {17, "3714", "3714 ZW"},
    {18, "3716", "3716 ZW"},
    {19, "3719", "3719 ZW"},
    {20, "3720", "3720 ZW"},
    {21, "3722", "3722 ZW"},
    {22, "3725", "3725 ZW"},
    {23, "3732", "3732 ZW"},
    {24, "3733", "3733 ZW"},
    {25, "3734", "3734 ZW"},
    {26, "3735", "3735 ZW"},
    {27, "3737", "3737 ZW"},
    {28, "3738", "3738 ZW"},
    {29, "3739", "3739 ZW"},
    {30, "3740", "3740 ZW"},
    {31, "3741", "3741 ZW"},
    {32, "3742", "3742 ZW"},
    {33, "3743", "3743 ZW"},
    {34, "3744", "3744 ZW"},
    {35, "3745", "3745 ZW"},
    {36, "3746", "3746 ZW"},
    {37, "3747", "3747 ZW"},
    {38, "3749", "3749 ZW"},
    {39, "3751", "3751 ZW"},
    {40, "3754", "3754 ZW"},
    {41, "3755", "3755 ZW"},
    {42, "3757", "3757 ZW"},
    {43, "3758", "3758 ZW"},
    {44, "3759", "3759 ZW"},
    {45, "3760", "3760 ZW"},
    {46, "3762", "3762 ZW"},
    {47, "3764", "3764 ZW"},
    {48, "3765", "3765 ZW"},
    {49, "3766", "3766 ZW"},
    {50, "3767", "3767 ZW"},
    {51, "3768", "3768 ZW"},
    {52, "3769", "3769 ZW"},
    {53, "3782", "3782 ZW"},
    {54, "3784", "3784 ZW"},
    {55, "3785", "3785 ZW"},
    {56, "3789", "3789 ZW"},

    // No mark before a dependent vowel, tone or other sign.
    {57, "ZW 3760", "3760"},
    {58, "ZW 3761", "3761"},
    {59, "ZW 3762", "3762"},
    {60, "ZW 3764", "3764"},
    {61, "ZW 3765", "3765"},
    {62, "ZW 3766", "3766"},
    {63, "ZW 3767", "3767"},
    {64, "ZW 3768", "3768"},
    {65, "ZW 3769", "3769"},
    {66, "ZW 3771", "3771"},
    {67, "ZW 3772", "3772"},
    {68, "ZW 3773", "3773"},
    {69, "ZW 3782", "3782"},
    {70, "ZW 3784", "3784"},
    {71, "ZW 3785", "3785"},
    {72, "ZW 3786", "3786"},
    {73, "ZW 3787", "3787"},
    {74, "ZW 3788", "3788"},
    {75, "ZW 3789", "3789"},

    // A consonant standing alone between two marks joins the text before it.
    {76, "ZW 3737 ZW", "3737 ZW"},
    {77, "ZW 3757 3737 ZW", "3757 3737 ZW"},
    {78, "ZW 3751 ZW", "3751 ZW"},
    {79, "ZW 3732 ZW", "3732 ZW"},
    {80, "ZW 3757 ZW", "3757 ZW"},
    {81, "ZW 3719 ZW", "3719 ZW"},
    {82, "ZW 3713 ZW", "3713 ZW"},
    {83, "ZW 3747 ZW", "3747 ZW"},
    {84, "ZW 3745 ZW", "3745 ZW"},
    {85, "ZW 3725 ZW", "3725 ZW"},
    {86, "ZW 3754 ZW", "3754 ZW"},
    {87, "ZW 3738 ZW", "3738 ZW"},

    // Marks moved, removed and inserted in and around particular letter sequences.
    {88, "3716 ZW 3751 3762 3745", "3716 3751 3762 3745"},
    {89, "3755 ZW 3725 3761 3719", "3755 3725 3761 3719"},
    {90, "3762 ZW 3732 3737", "3762 3732 ZW 3737"},
    {91, "ZW 3725 3782", "3725 3782"},
    {92, "3755 ZW 3725", "3755 3725"},
    {93, "ZW 3745 3782", "3745 3782"},
    {94, "ZW 3737 3782", "3737 3782"},
    {95, "3780 3743 ZW 3749 3788", "3780 3743 3749 3788 ZW"},
    {96, "ZW 3713 3788", "3713 3788"},
    {97, "3720 3789 3762 3737 ZW 3751 3737", "3720 3789 3762 ZW 3737 3751 3737"},
    {98, "ZW 3751 3782", "3751 3782"},
    {99, "ZW 3754 3788 3713", "3754 3788 3713"},
    {100, "ZW 3719 3782", "3719 3782"},
    {101, "ZW 3751 3737", "3751 3737"},
    {102, "3713 3785 ZW 3751 3762 3719", "3713 3785 3751 3762 3719"},
    {103, "3743 ZW 3747 3765", "3743 3747 3765"},
    {104, "3738 3789 3749 3764", "3738 3789 ZW 3749 3764"},
    {105, "3754 3761 3713 3713 ZW 3747 3762 ZW 3722 ZW", "3754 3761 3713 ZW 3713 3747 3762 3722"},
    {106, "3713 3784 ZW 3751 3762", "3713 3784 3751 3762"},
    {107, "3716 3785 ZW 3751 3762", "3716 3785 3751 3762"},
    {108, "3735 3765 3784 3737 3757 3713", "3735 3765 3784 ZW 3737 3757 3713"},
    {109, "3713 3789 3749 3760", "3713 3789 ZW 3749 3760"},
    {110, "3714 3789 3777 3737 3760", "3714 3789 ZW 3777 3737 3760"},
    {111, "3742 3762 ZW 3725 3737 3757 3713", "3742 3762 3725 ZW 3737 3757 3713"},
    {112, "3757 ZW 3757 3713", "ZW 3757 3757 3713"},
    {113, "3762 ZW 3719 3737", "3762 3719 ZW 3737"},
    {114, "3755 ZW 3751", "3755 3751"},
    {115, "3714 3789 3716 3789 3762", "3714 3789 ZW 3716 3789 3762"},
    {116, "3754 3789 3762 3737 3751 3737", "3754 3789 3762 ZW 3737 3751 3737"},
    {117, "3722 ZW 3757", "3722 3757"},
    {118, "3722 ZW 3751", "3722 3751"},
    {119, "3738 3789 3732 3765", "3738 3789 ZW 3732 3765"},
    {120, "3755 3772 3767 3737 3757 3713", "3755 3772 3767 ZW 3737 3757 3713"},
    {121, "ZW 3719 ZW", "3719 ZW"},
    {122, "3714 3789 3757 3760", "3714 3789 ZW 3757 3760"},
    {123, "ZW 3713 3782", "3713 3782"},
    {124, "ZW 3757 3732", "3757 3732"},
    {125, "ZW 3716 ZW 3749 3764 3713", "ZW 3716 3749 3764 3713"},
    {126, "\" \" 3716 ZW 3749 3764 3713", "\" \" 3716 3749 3764 3713"},
    {127, "3716 ZW 3749 3764 3713", "3716 3749 3764 3713"},
    {128, "3777 3737 3784 3737 3757 3737", "3777 3737 3784 ZW 3737 3757 3737"},
    {129, "3739 3771 3713 3737 3757 3713", "3739 3771 3713 ZW 3737 3757 3713"},
    {130, "3757 ZW 3713 3737", "3757 3713 ZW 3737"},
    {131, "3757 3789 3762 3737 3751 3725", "3757 3789 3762 ZW 3737 3751 3725"},
    {132, "ZW 3738 3782", "3738 3782"},
    {133, "3741 ZW 3747 3761 3784 3719", "3741 3747 3761 3784 3719"},
    {134, "3741 ZW 3749 3761 3784 3719", "3741 3749 3761 3784 3719"},
    {135, "3733 3757 ZW 3749", "3733 3757 3749"},
    {136, "3713 ZW 3747 3762 ZW 3743 3764 3713", "3713 3747 3762 ZW 3743 3764 3713"},
    {137, "3758 3769 ZW 3738 3713", "3758 3769 3738 ZW 3713"},
    {138, "3761 3738 3713", "3761 3738 ZW 3713"},
    {139, "3713 3747 3762", "ZW 3713 3747 3762"},
    {140, "ZW 3738 ZW", "3738 ZW"},

    // Collapse doubled marks: each pass halves a run of marks, rounding up.
    {141, "ZW ZW", "ZW"},
    {142, "ZW ZW", "ZW"},
    {143, "ZW ZW", "ZW"},

    // No mark before closing punctuation, a space and "&gt;" or "&quot;", nor after "(" or "&lt;".
    {144, "ZW \".\"", "\".\""},
    {145, "ZW \",\"", "\",\""},
    {146, "ZW \";\"", "\";\""},
    {147, "ZW \":\"", "\":\""},
    {148, "ZW \"!\"", "\"!\""},
    {149, "ZW \"?\"", "\"?\""},
    {150, "ZW \" \"", "\" \""},
    {151, "ZW \")\"", "\")\""},
    {152, "\"(\" ZW", "\"(\""},
    {153, "\"&lt;\" ZW", "\"&lt;\""},
    {154, "ZW \"&gt;\"", "\"&gt;\""},
    {155, "ZW \"&quot;\"", "\"&quot;\""},
});
// clang-format on

// A standard library without a constexpr std::string (libc++ 13, emscripten's) makes the
// functions that build one ordinary inline functions, and their checks below are left out.
#if defined(__cpp_lib_constexpr_string) && __cpp_lib_constexpr_string >= 201907L
#define TALVORA_CONSTEXPR_STRING constexpr
#else
#define TALVORA_CONSTEXPR_STRING inline
#endif

// Expands a rule text written in the table notation into its characters. The notation is
// assumed well-formed; validNotation() is what checks it.
TALVORA_CONSTEXPR_STRING std::string expandNotation(std::string_view notation) {
    std::string out;
    std::size_t i = 0;
    while (i < notation.size()) {
        if (notation[i] == ' ') {
            ++i;
        } else if (notation[i] == '"') {
            const std::size_t close = notation.find('"', i + 1);
            out += notation.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (notation.substr(i, 2) == "ZW") {
            out += kBreakMark;
            i += 2;
        } else {
            out += "&#";
            out += notation.substr(i, 4);
            out += ';';
            i += 4;
        }
    }
    return out;
}

namespace detail {

// A well-formed notation: tokens separated by single blanks, each a four-digit code point of the
// Lao block (U+0E80..U+0EFF), ZW, or a non-empty quoted literal without quote, CR or LF.
constexpr bool validNotation(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (i > 0) {
            if (s[i] != ' ' || i + 1 == s.size()) return false;
            ++i;
        }
        if (s[i] == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos || close == i + 1) return false;
            for (std::size_t k = i + 1; k < close; ++k)
                if (s[k] == '\r' || s[k] == '\n') return false;
            i = close + 1;
        } else if (s.substr(i, 2) == "ZW") {
            i += 2;
        } else {
            if (i + 4 > s.size()) return false;
            int n = 0;
            for (std::size_t k = i; k < i + 4; ++k) {
                if (!ascii::isDigit(s[k])) return false;
                n = n * 10 + (s[k] - '0');
            }
            if (n < 0x0E80 || n > 0x0EFF) return false;
            i += 4;
        }
        if (i < s.size() && s[i] != ' ') return false;
    }
    return true;
}

constexpr bool numberedInOrder() {
    for (std::size_t k = 0; k < kRules.size(); ++k)
        if (kRules[k].number != static_cast<int>(k) + 1) return false;
    return true;
}

TALVORA_CONSTEXPR_STRING bool everyRowWellFormed() {
    for (const Rule& r : kRules) {
        if (!validNotation(r.find) || !validNotation(r.replace)) return false;
        const std::string find = expandNotation(r.find);
        if (find.empty() || find.find("&#") == std::string::npos) return false;
        // Only rule 1 replaces by nothing.
        if (expandNotation(r.replace).empty() != (r.number == 1)) return false;
    }
    return true;
}

}  // namespace detail

// The one place the table's size is stated; everything else asks kRules.size() or kRuleCount.
static_assert(kRules.size() == 155, "the table has 155 rules");
inline constexpr int kRuleCount = static_cast<int>(kRules.size());
static_assert(detail::numberedInOrder(), "rules are numbered 1 to 155 in table order");
// Clang before 15 cannot evaluate std::string in a constant expression (the fuzzing build uses
// clang 14); every other build with a constexpr std::string checks these.
#if (!defined(__clang__) || __clang_major__ >= 15) && defined(__cpp_lib_constexpr_string) && \
    __cpp_lib_constexpr_string >= 201907L
static_assert(detail::everyRowWellFormed(), "a rule text is malformed, empty or lacks \"&#\"");
static_assert(expandNotation("3713 ZW") == "&#3713;&#8203;");
#endif

}  // namespace talvora::rules
