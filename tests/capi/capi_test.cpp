// The C interface of libtalvora called in this process (so that the sanitizer builds check it):
// the bytes of each mode, the counts, and every argument it must refuse without touching
// memory it was not given.
#include <gtest/gtest.h>

#include <string>

#include "capi/talvora.h"

namespace {

// These are three numeric character references in plain ASCII, 7 bytes each and 21 in all, so a
// row's input and expected output can be joined from kan and zw.
const std::string kan = "&#3713;&#3762;&#3737;";
// Reference 8203 is U+200B, the zero-width space. Expected outputs name it where a mark must
// appear, and the strip row feeds it in as a mark to be taken out.
const std::string zw = "&#8203;";

// One call's outcome, held by value: bytes is a copy, so it stays readable after the library's
// buffer has been freed.
struct Converted {
    int status;
    std::string bytes;
    talvora_counts counts;
};

// Runs one conversion and gives the buffer back before returning, so the tests that use it have
// nothing to free. The input goes in as pointer and size, which lets a page hold NUL bytes.
Converted convert(const talvora_options& options, const std::string& in) {
    char* out = nullptr;
    size_t size = 0;
    // Counts start at -1, which no tally can reach, so a successful call that failed to fill them
    // in would show up in the comparison.
    Converted result{0, {}, {-1, -1}};
    result.status = talvora_convert(&options, in.data(), in.size(), &out, &size, &result.counts);
    // The size is passed to assign because a converted page may contain NUL, where a plain
    // C-string copy would stop. With a null buffer, bytes stays empty.
    if (out != nullptr) result.bytes.assign(out, size);
    talvora_free(out);
    return result;
}

TEST(CApi, ModesGiveTheirBytes) {
    // Each row sets four options and leaves the rest at their defaults. In the window row "kan LF
    // kan" becomes "kan zw LF kan zw CR LF": the inner line end stays a bare LF, the last line
    // gains CR LF, and two marks are counted.
    const struct {
        const char* name;
        int mode, strip, utf8, engine;
        std::string in, out;
        long long added, removed;
    } rows[] = {
        {"text only keeps an attribute", TALVORA_MODE_TEXT_ONLY, 0, 0, TALVORA_ENGINE_COMPILED,
         "<a title=\"" + kan + "\">" + kan + "</a>\n",
         "<a title=\"" + kan + "\">" + kan + zw + "</a>\n", 1, 0},
        {"the reference engine", TALVORA_MODE_TEXT_ONLY, 0, 0, TALVORA_ENGINE_REFERENCE, kan + kan,
         kan + zw + kan + zw, 2, 0},
        {"the whole page", TALVORA_MODE_WHOLE_PAGE, 0, 0, TALVORA_ENGINE_COMPILED,
         "<a title=\"" + kan + "\">", "<a title=\"" + kan + zw + "\">", 1, 0},
        {"the window's rewrite", TALVORA_MODE_WINDOW, 0, 0, TALVORA_ENGINE_COMPILED,
         kan + "\n" + kan, kan + zw + "\n" + kan + zw + "\r\n", 2, 0},
        {"strip", TALVORA_MODE_TEXT_ONLY, 1, 0, TALVORA_ENGINE_COMPILED, kan + zw + kan + zw,
         kan + kan, 0, 2},
        {"UTF-8", TALVORA_MODE_TEXT_ONLY, 0, 1, TALVORA_ENGINE_COMPILED,
         "\xe0\xba\x81\xe0\xba\xb2\xe0\xba\x99", "\xe0\xba\x81\xe0\xba\xb2\xe0\xba\x99\xe2\x80\x8b",
         1, 0},
        {"NUL bytes pass", TALVORA_MODE_TEXT_ONLY, 0, 0, TALVORA_ENGINE_COMPILED,
         std::string("\0", 1) + kan, std::string("\0", 1) + kan + zw, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        talvora_options options;
        // Init has to come before the assignments: it fills in the fields no row sets, among them
        // size, without which the call is refused.
        talvora_options_init(&options);
        options.mode = row.mode;
        options.strip = row.strip;
        options.utf8 = row.utf8;
        options.engine = row.engine;
        const Converted got = convert(options, row.in);
        EXPECT_EQ(got.status, TALVORA_OK) << talvora_status_text(got.status);
        EXPECT_EQ(got.bytes, row.out);
        EXPECT_EQ(got.counts.marks_added, row.added);
        EXPECT_EQ(got.counts.marks_removed, row.removed);
    }
}

// Without any option set: talvora-cli's default, only the text a reader sees, in the spelling it
// has, every other byte as it was; each option brings back what it names.
TEST(CApi, DefaultsAreTheCommandLinesAndEachOptionChangesItsPart) {
    // The same three characters as kan, written as UTF-8: 3713 is U+0E81, which encodes as E0 BA
    // 81.
    const std::string uKan = "\xe0\xba\x81\xe0\xba\xb2\xe0\xba\x99";
    const std::string uZw = "\xe2\x80\x8b";
    const struct {
        const char* name;
        // A lambda without captures converts to this function pointer, so a row can carry its own
        // change to the options. An empty body leaves the defaults to be tested.
        void (*set)(talvora_options&);
        std::string in, out;
    } rows[] = {
        {"an attribute is kept", [](talvora_options&) {},
         "<a title=\"" + kan + "\">" + kan + "</a>\n",
         "<a title=\"" + kan + "\">" + kan + zw + "</a>\n"},
        {"each text keeps its spelling", [](talvora_options&) {}, kan + "<b>" + uKan + "</b>",
         kan + zw + "<b>" + uKan + uZw + "</b>"},
        {"utf8 writes references as characters", [](talvora_options& o) { o.utf8 = 1; },
         "<p>" + kan + "</p>", "<p>" + uKan + uZw + "</p>"},
        {"a page declared windows-1252 gets no UTF-8 bytes", [](talvora_options& o) { o.utf8 = 1; },
         "<meta charset=\"windows-1252\"><p>" + kan,
         "<meta charset=\"windows-1252\"><p>" + kan + zw},
        {"template code is kept", [](talvora_options&) {}, "{{ \"" + kan + "\" }}" + kan,
         "{{ \"" + kan + "\" }}" + kan + zw},
        {"no_templates reads template code as text", [](talvora_options& o) { o.no_templates = 1; },
         "{{ \"" + kan + "\" }}", "{{ \"" + kan + zw + "\" }}"},
        {"pre and option are kept", [](talvora_options&) {},
         "<pre>" + kan + "</pre><option>" + kan + "</option>",
         "<pre>" + kan + "</pre><option>" + kan + "</option>"},
        {"mark_code marks them", [](talvora_options& o) { o.mark_code = 1; },
         "<pre>" + kan + "</pre><option>" + kan + "</option>",
         "<pre>" + kan + zw + "</pre><option>" + kan + zw + "</option>"},
        {"words cuts at dictionary words only", [](talvora_options& o) { o.words = 1; },
         "<p>" + kan + "</p>", "<p>" + kan + "</p>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        talvora_options options;
        talvora_options_init(&options);
        row.set(options);
        const Converted got = convert(options, row.in);
        EXPECT_EQ(got.status, TALVORA_OK) << talvora_status_text(got.status);
        EXPECT_EQ(got.bytes, row.out);
    }
}

// A caller's words are kept whole, as --words-file keeps them; the list is read afresh when
// it changes.
TEST(CApi, WordListsKeepTheirWordsWhole) {
    const std::string page = kan + kan + kan;
    talvora_options options;
    talvora_options_init(&options);
    options.words = 1;
    // The result without a list is taken first, as the yardstick for both lists below.
    const std::string plain = convert(options, page).bytes;
    // The list has a comment line and one entry ending in CR LF. That entry is the whole page, so
    // keeping it whole leaves no place for a mark and the output must equal the input.
    const std::string list = "# the caller's words\n" + kan + kan + kan + "\r\n";
    options.words_list = list.data();
    options.words_list_size = list.size();
    const Converted whole = convert(options, page);
    EXPECT_EQ(whole.status, TALVORA_OK);
    EXPECT_EQ(whole.bytes, page);
    // Without this check the comparison above could pass for nothing: it shows that the page does
    // get marks when no list joins it.
    EXPECT_NE(plain, page);
    // This list names just the single word, so the result must fall back to the plain one. A long
    // entry still remembered from the previous call would leave the page unmarked.
    const std::string other = kan + "\n";
    options.words_list = other.data();
    options.words_list_size = other.size();
    EXPECT_EQ(convert(options, page).bytes, plain);
    // One good line does not save the list: the second line makes the whole call fail with the
    // word list status.
    const std::string bad = kan + "\nnot lao\n";
    options.words_list = bad.data();
    options.words_list_size = bad.size();
    EXPECT_EQ(convert(options, page).status, TALVORA_ERROR_WORD_LIST);
}

TEST(CApi, RefusalsLeaveNothingToFree) {
    talvora_options good;
    talvora_options_init(&good);
    // The variants start as copies of initialised options, so each refusal comes from the fields
    // changed here and not from a missing size.
    talvora_options badEngine = good;
    badEngine.engine = 9;
    talvora_options badMode = good;
    badMode.mode = -1;
    talvora_options windowStrip = good;
    windowStrip.mode = TALVORA_MODE_WINDOW;
    windowStrip.strip = 1;
    talvora_options notInitialised = good;
    notInitialised.size = 0;
    talvora_options window = good;
    window.mode = TALVORA_MODE_WINDOW;
    talvora_options windowWords = window;
    windowWords.words = 1;
    talvora_options wholeCode = good;
    wholeCode.mode = TALVORA_MODE_WHOLE_PAGE;
    wholeCode.mark_code = 1;
    talvora_options wordsStrip = good;
    wordsStrip.words = 1;
    wordsStrip.strip = 1;
    talvora_options listWithoutWords = good;
    listWithoutWords.words_list = "x";
    listWithoutWords.words_list_size = 1;
    talvora_options sizeWithoutList = good;
    // Words is switched on so that the row tests the null list with a size of 4, and not the rule
    // that a list needs words.
    sizeWithoutList.words = 1;
    sizeWithoutList.words_list_size = 4;
    // Input pointer and size are separate fields so that a row can pair a null pointer with size
    // 3, or give the full 6 bytes of a UTF-16 page whose NULs would cut a C string short.
    const struct {
        const char* name;
        const talvora_options* options;
        const char* in;
        size_t size;
        int status;
    } rows[] = {
        {"no options", nullptr, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"an unknown engine", &badEngine, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"an unknown mode", &badMode, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"the window's rewrite with strip", &windowStrip, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"options not initialised", &notInitialised, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"no bytes but a size", &good, nullptr, 3, TALVORA_ERROR_ARGUMENT},
        {"the window's rewrite of an empty page", &window, nullptr, 0, TALVORA_ERROR_NO_LINE},
        {"a UTF-16 page", &good, "\xff\xfe<\0p\0", 6, TALVORA_ERROR_ENCODING},
        {"a UTF-16 page in the window's rewrite", &window, "\xff\xfe<\0p\0", 6,
         TALVORA_ERROR_ENCODING},
        {"a page declared UTF-32", &good, "<meta charset=\"utf-32\">", 23, TALVORA_ERROR_ENCODING},
        {"the window's rewrite with words", &windowWords, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"the whole page with mark_code", &wholeCode, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"words with strip", &wordsStrip, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"a word list without words", &listWithoutWords, "x", 1, TALVORA_ERROR_ARGUMENT},
        {"a word list's size without its bytes", &sizeWithoutList, "x", 1, TALVORA_ERROR_ARGUMENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        char* out = reinterpret_cast<char*>(&good);  // must come back NULL
        size_t size = 7;
        // Size and counts start at values a call would not leave by chance. On refusal the size
        // must be reset to 0, while the counts must still read 5 and 6.
        talvora_counts counts{5, 6};
        EXPECT_EQ(talvora_convert(row.options, row.in, row.size, &out, &size, &counts), row.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(counts.marks_added, 5);
        EXPECT_EQ(counts.marks_removed, 6);
    }
    size_t size = 0;
    // The two output pointers are required even when page and options are good. The counts pointer
    // is optional: the empty page below succeeds with it null.
    EXPECT_EQ(talvora_convert(&good, "x", 1, nullptr, &size, nullptr), TALVORA_ERROR_ARGUMENT);
    char* out = nullptr;
    EXPECT_EQ(talvora_convert(&good, "x", 1, &out, nullptr, nullptr), TALVORA_ERROR_ARGUMENT);
    // An empty page with no bytes at all is simply empty outside the window's rewrite.
    EXPECT_EQ(talvora_convert(&good, nullptr, 0, &out, &size, nullptr), TALVORA_OK);
    // This is an ASSERT because the test reads out[0] next, and a null pointer there would crash
    // it.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(size, 0u);
    // Even a result of size 0 comes in a real buffer holding a terminating NUL, so it can be read
    // as a C string and still has to be freed.
    EXPECT_EQ(out[0], '\0');
    talvora_free(out);
    talvora_free(nullptr);
    // A number outside the known statuses still yields printable text, so a caller can pass on
    // whatever status it holds.
    EXPECT_STREQ(talvora_status_text(42), "unknown status");
    // Compares the version of the linked library with the macro of the header this test was
    // compiled against.
    EXPECT_STREQ(talvora_version(), TALVORA_VERSION);
}

}  // namespace
