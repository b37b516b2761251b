#include "transform/words/word_marks.h"

#include <gtest/gtest.h>

#include <string>

#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/mark_alignment.h"
#include "transform/words/word_dictionary.h"
#include "transform/words/word_marks_reference.h"

namespace talvora::words {
namespace {

// Lao in UTF-8 with '|' for each mark, as references with "&#8203;".
std::string refs(const std::string& shown) {
    std::string utf8;
    for (const char c : shown) {
        if (c == '|')
            utf8 += "\xE2\x80\x8B";
        else
            utf8 += c;
    }
    return laoCharsToReferences(utf8);
}

std::string shown(const std::string& references) {
    std::string utf8 = laoReferencesToChars(references), out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8.compare(i, 3, "\xE2\x80\x8B") == 0) {
            out += '|';
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

struct Case {
    const char* what;
    const char* input;     // references, UTF-8 Lao written as characters
    const char* expected;  // the same with | for each mark
};

// Each case holds a fault a segmenter could have: a mark inside a dictionary word, at a place
// no mark may go, a letter changed, or an old mark kept.
const Case kCases[] = {
    {"words of the dictionary", "ກະລຸນາເລືອກໄຟລ໌ທີ່ທ່ານຕ້ອງການ", "ກະລຸນາ|ເລືອກ|ໄຟລ໌|ທີ່|ທ່ານ|ຕ້ອງການ"},
    {"old marks removed first", "ກະ|ລຸ|ນາ|ເລືອກ", "ກະລຸນາ|ເລືອກ"},
    {"one word, no mark", "ສາມາດ", "ສາມາດ"},
    {"no mark before ໆ, one after it", "ຫຼາຍໆຄົນ", "ຫຼາຍໆ|ຄົນ"},
    {"a word with ໆ", "ຕ່າງໆ", "ຕ່າງໆ"},
    {"no mark next to ຯ", "ປະເທດລາວຯລາວ", "ປະເທດ|ລາວຯລາວ"},
    {"no mark next to Lao digits", "ປີ໒໐໒໐ປະເທດລາວ", "ປີ໒໐໒໐ປະເທດ|ລາວ"},
    {"no mark next to ASCII", "ລາວ.ລາວ ລາວ1ລາວ", "ລາວ.ລາວ ລາວ1ລາວ"},
    {"no mark at a word joiner", "ປະເທດ\xE2\x81\xA0ລາວ", "ປະເທດ\xE2\x81\xA0ລາວ"},
    {"a word joiner as a reference", "ປະເທດ&#8288;ລາວ ປະເທດ&#x2060;ລາວ",
     "ປະເທດ&#8288;ລາວ ປະເທດ&#x2060;ລາວ"},
    {"AM is not rewritten", "ຄຳຖາມ", "ຄຳ|ຖາມ"},
    {"a Latin word between", "ເປີດWindowsໃໝ່", "ເປີດWindowsໃໝ່"},
    {"other spellings of a mark stay", "ລາວ&#x200B;ລາວ", "ລາວ&#x200B;ລາວ"},
    {"one pass removal, as rule 1", "&#82&#8203;03;", "|"},
    {"nothing Lao", "<p>a &amp; b</p>", "<p>a &amp; b</p>"},
};

TEST(WordMarks, PlacesMarksAtWordBoundariesOnly) {
    for (const Case& c : kCases) {
        const std::string out = placeWordMarks(refs(c.input), WordDictionary::lao());
        EXPECT_EQ(shown(out), c.expected) << c.what;
    }
}

// Random texts of letters, digits, signs, old marks, joiners and other bytes: whatever the cut,
// only marks change, none goes where no mark may go, and a second pass changes nothing.
TEST(WordMarks, OnlyMarksChangeAndNoneWhereNoneMayGo) {
    const std::string pieces[] = {"&#3713;", "&#3762;",      "&#3737;", "&#3776;", "&#3751;",
                                  "&#3785;", "&#3761;",      "&#3754;", "&#3745;", "&#3749;",
                                  "&#3780;", "&#3782;",      "&#3759;", "&#3792;", "&#8203;",
                                  "&#8288;", "\xE2\x81\xA0", " ",       "a",       "&",
                                  "&#37",    "&#3748;",      "&#3768;", "&#3755;", "&#3804;"};
    const WordDictionary& d = WordDictionary::lao();
    unsigned seed = 32;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 30;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245 + 12345;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        const std::string out = placeWordMarks(text, d);
        std::string unmarked, expected;
        for (std::size_t at = 0, from = 0;; from = at + 7) {
            at = text.find("&#8203;", from);
            expected += text.substr(from, at - from);
            if (at == std::string::npos) break;
        }
        for (std::size_t at = 0, from = 0;; from = at + 7) {
            at = out.find("&#8203;", from);
            unmarked += out.substr(from, at - from);
            if (at == std::string::npos) break;
            // A mark stands between two letters only: the one after it begins a syllable.
            const std::string_view before = std::string_view(out).substr(0, at);
            const std::string_view after = std::string_view(out).substr(at + 7);
            ASSERT_TRUE(after.size() >= 7 && after.substr(0, 2) == "&#") << text;
            const int next = std::stoi(std::string(after.substr(2, 4)));
            const int prev = std::stoi(std::string(before.substr(before.size() - 5, 4)));
            EXPECT_TRUE((next >= 3713 && next <= 3758) || (next >= 3776 && next <= 3780) ||
                        (next >= 3804 && next <= 3807))
                << text << " -> " << out;
            EXPECT_FALSE(prev >= 3776 && prev <= 3780) << text << " -> " << out;
            EXPECT_TRUE(prev >= 3713 && prev <= 3807 && (prev < 3792 || prev > 3801))
                << text << " -> " << out;
        }
        EXPECT_EQ(unmarked, expected) << text;
        EXPECT_EQ(placeWordMarks(out, d), out) << text;
    }
}

TEST(WordMarks, LettersOutsideTheDictionaryStayWhole) {
    // A made-up syllable: no mark inside it; it joins a short word before it, and a longer word
    // before it or a word after it is marked off.
    const WordDictionary few({U"ກາ", U"ລາວ"});
    EXPECT_EQ(shown(placeWordMarks(refs("ກາຂຶ້ຍ"), few)), "ກາຂຶ້ຍ");
    EXPECT_EQ(shown(placeWordMarks(refs("ລາວຂຶ້ຍ"), few)), "ລາວ|ຂຶ້ຍ");
    EXPECT_EQ(shown(placeWordMarks(refs("ຂຶ້ຍຂຶ້ຍລາວ"), few)), "ຂຶ້ຍຂຶ້ຍ|ລາວ");
    EXPECT_EQ(shown(placeWordMarks(refs("ລາວກາ"), few)), "ລາວ|ກາ");
}

TEST(WordMarks, LongestWordThatMoreWordsFollow) {
    struct Choice {
        std::vector<std::u32string> words;
        const char* text;
        const char* expected;
    };
    const Choice choices[] = {
        {{U"ກາ", U"ກາລາ", U"ລາ", U"ລານາ", U"ນາ", U"ກາລານາ"}, "ກາລານາ", "ກາລານາ"},  // the longest
        {{U"ກາ", U"ກາລາ", U"ລານາ", U"ນາ", U"ມີ"}, "ກາລານາມີ", "ກາລາ|ນາ|ມີ"},
        // The longest first word leaves no word after it: the shorter one that does wins.
        {{U"ກາ", U"ກາລາ", U"ລານາ", U"ມີ"}, "ກາລານາມີ", "ກາ|ລານາ|ມີ"},
    };
    for (const Choice& c : choices)
        EXPECT_EQ(shown(placeWordMarks(refs(c.text), WordDictionary(c.words))), c.expected)
            << c.text;
}

TEST(WordMarks, WordsGivenWholeAreNeverSplit) {
    // ປະເທດ|ລາວ by the dictionary; a word given whole across that mark loses it.
    const WordDictionary d = WordDictionary::laoWith({U"ເທດລາວ"});
    EXPECT_EQ(shown(placeWordMarks(refs("ປະເທດລາວ"), d)), "ປະເທດລາວ");
    EXPECT_EQ(shown(placeWordMarks(refs("ປະເທດລາວ"), WordDictionary::lao())), "ປະເທດ|ລາວ");
    const WordDictionary name = WordDictionary::laoWith({U"ສົມພອນ"});
    EXPECT_EQ(shown(placeWordMarks(refs("ທ່ານສົມພອນມາ"), name)), "ທ່ານ|ສົມພອນ|ມາ");
}

TEST(WordMarks, ReadsWordListsInCharactersAndReferences) {
    struct ListCase {
        const char* text;
        bool ok;
        std::size_t words;
    };
    const ListCase cases[] = {
        {"ສົມພອນ\n&#3754;&#3771;&#3745;\r\n  &#xE9E;&#xead;&#xE99;  \n\n# a note\n", true, 3},
        {"\xEF\xBB\xBFສົມພອນ", true, 1},
        {"ສົມ ພອນ\n", false, 0},
        {"Lao\n", false, 0},
        {"&#3754\n", false, 0},
    };
    for (const ListCase& c : cases) {
        std::vector<std::u32string> list;
        std::string error;
        EXPECT_EQ(parseWordList(c.text, list, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(list.size(), c.words) << c.text;
            EXPECT_EQ(list[0], U"ສົມພອນ") << c.text;
        } else {
            EXPECT_NE(error.find("line 1"), std::string::npos) << error;
        }
    }
}

TEST(WordMarks, DictionaryHoldsIcuWords) {
    const WordDictionary& d = WordDictionary::lao();
    EXPECT_TRUE(d.contains(U"ກະລຸນາ"));
    EXPECT_TRUE(d.contains(U"ຄວາມລະມັດລະວັງ"));
    EXPECT_FALSE(d.contains(U"ກະລຸ"));  // a prefix is not a word
    EXPECT_FALSE(d.contains(U""));
    EXPECT_EQ(&d, &WordDictionary::lao());  // built once
}

// A trie too big for cells of 32 bits keeps them in 64: the same words found, the same cuts.
TEST(WordMarks, DictionaryTooBigForSmallCells) {
    std::vector<std::u32string> words;
    unsigned seed = 11;
    for (int k = 0; k < 420000; ++k) {
        std::u32string w;
        for (int l = 0; l < 8; ++l) {
            seed = seed * 1103515245 + 12345;
            w += static_cast<char32_t>(0x0E81 + (seed >> 16) % 45);
        }
        words.push_back(std::move(w));
    }
    words.push_back(U"ກາ");
    words.push_back(U"ລາວ");
    const WordDictionary big(words, {U"ມີ"});
    ASSERT_GT(big.byteSize(), big.nodeCount() * 6) << "not the cells of 64 bits";
    for (std::size_t k = 0; k < words.size(); k += 97) EXPECT_TRUE(big.contains(words[k]));
    EXPECT_TRUE(big.contains(U"ມີ"));
    EXPECT_FALSE(big.contains(words[0].substr(0, 7)));
    EXPECT_FALSE(big.contains(U"ກາລ"));
    EXPECT_EQ(shown(placeWordMarks(refs("ລາວກາມີ"), big)), "ລາວ|ກາ|ມີ");
}

// Through the document transforms: UTF-8, references and the text of markup give one result.
TEST(WordMarks, EveryModeOfTheDocumentTransform) {
    const DocumentOptions words{.words = true};
    EXPECT_EQ(transformDocument(refs("ປະເທດລາວ\r\n"), words), refs("ປະເທດ|ລາວ\r\n"));
    EXPECT_EQ(transformDocument("ປະເທດລາວ\n", DocumentOptions{.utf8 = true, .words = true}),
              "ປະເທດ\xE2\x80\x8Bລາວ\n");
    const std::string page =
        "<p title=\"" + refs("ປະເທດລາວ") + "\">" + refs("ປະເທດ") + "<b>" + refs("ລາວ") + "</b></p>";
    EXPECT_EQ(transformDocument(page, DocumentOptions{.skipMarkup = true, .words = true}),
              "<p title=\"" + refs("ປະເທດລາວ") + "\">" + refs("ປະເທດ|") + "<b>" + refs("ລາວ") +
                  "</b></p>");
    MarkChanges changes;
    (void)transformDocument(refs("ປະ|ເທດລາວ"), words, &changes);
    EXPECT_EQ(changes.added, 1);
    EXPECT_EQ(changes.removed, 1);
}

// The one-pass segmenter against the plain one, on random texts: the dictionary's words glued
// together, random letters, and the bytes around old marks that removing a mark can join into
// a letter, a mark or a word joiner; with ICU's dictionary and with words given whole.
TEST(WordMarks, OnePassGivesThePlainSegmentersBytes) {
    const std::vector<std::u32string> words = laoWords();
    const WordDictionary whole = WordDictionary::laoWith({U"ເທດລາວ", U"ສົມພອນ", U"ກະລຸ"});
    const std::string others[] = {
        "&#8203;", "&#8203;", "&#8288;", "&#x2060;", "&NoBreak;", "\xE2\x81\xA0", " ", "<b>", ")",
        "&#3782;", "&#3759;", "&#3792;", "&#3776;", "&#3762;", "&#3785;", "&#37", "13;", "&#82",
        "03;", "&", "\xE2", "\x81\xA0", "&NoBr", "eak;", "&#x20", "60;", "a",
        // Removing the mark joins these into a letter, a mark or a word joiner.
        "&#37&#8203;13;", "&#3&#8203;776;", "&#82&#8203;03;", "&#8&#8203;203;", "&#82&#8203;88;",
        "\xE2&#8203;\x81\xA0", "\xE2\x81&#8203;\xA0", "&NoBr&#8203;eak;", "&#x&#8203;2060;"};
    unsigned seed = 7;
    const auto next = [&seed](std::size_t range) {
        seed = seed * 1103515245 + 12345;
        return static_cast<std::size_t>(seed >> 8) % range;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Some texts long enough to outgrow every buffer a run starts with.
        const std::size_t pieces = 1 + next(round % 50 == 0 ? 400 : 12);
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t kind = next(10);
            if (kind < 6) {
                for (const char32_t c : words[next(words.size())])
                    text += "&#" + std::to_string(c) + ";";
            } else if (kind < 8) {
                text += "&#" + std::to_string(0x0E80 + next(128)) + ";";
            } else {
                text += others[next(std::size(others))];
            }
        }
        EXPECT_EQ(placeWordMarks(text, WordDictionary::lao()),
                  referenceWordMarks(text, WordDictionary::lao()))
            << text;
        EXPECT_EQ(placeWordMarks(text, whole), referenceWordMarks(text, whole)) << text;
    }
}

// Each word of the dictionary alone, and each after the one before it in the list.
TEST(WordMarks, OnePassAgreesOnEveryDictionaryWord) {
    std::string before;
    for (const std::u32string& w : laoWords()) {
        std::string text;
        for (const char32_t c : w) text += "&#" + std::to_string(c) + ";";
        ASSERT_EQ(placeWordMarks(text, WordDictionary::lao()),
                  referenceWordMarks(text, WordDictionary::lao()))
            << text;
        ASSERT_EQ(placeWordMarks(before + text, WordDictionary::lao()),
                  referenceWordMarks(before + text, WordDictionary::lao()))
            << before + text;
        before = text;
    }
}

}  // namespace
}  // namespace talvora::words
