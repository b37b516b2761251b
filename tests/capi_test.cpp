// The C interface of libtalvora called in this process (so that the sanitizer builds check it):
// the bytes of each mode, the counts, and every argument it must refuse without touching
// memory it was not given.
#include <gtest/gtest.h>

#include <string>

#include "capi/talvora.h"

namespace {

// Three numeric character references, 3713, 3762 and 3737. The UTF-8 row below spells the same
// characters as raw bytes, E0 BA 81 being 3713.
const std::string kan = "&#3713;&#3762;&#3737;";
// Character 8203, the mark expected after each converted run. In UTF-8 it is E2 80 8B.
const std::string zw = "&#8203;";

// Owns a copy of the output, so a test can compare it after the library's buffer has been freed.
struct Converted {
    int status;
    std::string bytes;
    talvora_counts counts;
};

// Runs one conversion and releases its buffer before returning. Counts start at -1, which no row
// expects, so a successful call that failed to fill them would show up.
Converted convert(const talvora_options& options, const std::string& in) {
    char* out = nullptr;
    size_t size = 0;
    Converted result{0, {}, {-1, -1}};
    result.status = talvora_convert(&options, in.data(), in.size(), &out, &size, &result.counts);
    // The explicit size keeps NUL bytes that a C string copy would stop at. If no buffer came
    // back, bytes stays empty.
    if (out != nullptr) result.bytes.assign(out, size);
    talvora_free(out);
    return result;
}

// Each row sets all four options and gives exact output and counts. In the window row, two runs
// split by a line feed gain one mark each, so added is 2; the inner line feed stays and CR LF is
// appended at the end.
TEST(CApi, ModesGiveTheirBytes) {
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
        // Must come before the fields are set: it fills the whole struct, including the size field
        // that the refusal test clears.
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

// Without any option set: only the text, every other byte as it was.
TEST(CApi, DefaultsAreTheSafeConversion) {
    talvora_options options;
    talvora_options_init(&options);
    const Converted got = convert(options, "<a title=\"" + kan + "\">" + kan + "</a>\n");
    EXPECT_EQ(got.status, TALVORA_OK);
    EXPECT_EQ(got.bytes, "<a title=\"" + kan + "\">" + kan + zw + "</a>\n");
}

// Each refused call must null the output pointer and zero the size, yet leave the caller's counts
// alone.
TEST(CApi, RefusalsLeaveNothingToFree) {
    talvora_options good;
    talvora_options_init(&good);
    // Each variant starts as a copy of good and changes only what its row is about, so the refusal
    // has one cause.
    talvora_options badEngine = good;
    badEngine.engine = 9;
    talvora_options badMode = good;
    badMode.mode = -1;
    talvora_options windowStrip = good;
    windowStrip.mode = TALVORA_MODE_WINDOW;
    windowStrip.strip = 1;
    talvora_options notInitialised = good;
    notInitialised.size = 0;
    // These options are valid by themselves; it is the empty input that fails, with a status of
    // its own.
    talvora_options window = good;
    window.mode = TALVORA_MODE_WINDOW;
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The starting values are deliberately not null or zero, so a call that returns without
        // resetting them fails the checks.
        char* out = reinterpret_cast<char*>(&good);  // must come back NULL
        size_t size = 7;
        talvora_counts counts{5, 6};
        EXPECT_EQ(talvora_convert(row.options, row.in, row.size, &out, &size, &counts), row.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(counts.marks_added, 5);
        EXPECT_EQ(counts.marks_removed, 6);
    }
    size_t size = 0;
    // Both result pointers are required, while null counts are accepted, as the successful call
    // below shows.
    EXPECT_EQ(talvora_convert(&good, "x", 1, nullptr, &size, nullptr), TALVORA_ERROR_ARGUMENT);
    char* out = nullptr;
    EXPECT_EQ(talvora_convert(&good, "x", 1, &out, nullptr, nullptr), TALVORA_ERROR_ARGUMENT);
    // An empty page with no bytes at all is simply empty outside the window's rewrite.
    EXPECT_EQ(talvora_convert(&good, nullptr, 0, &out, &size, nullptr), TALVORA_OK);
    // Stops here on null because out[0] is read next. Even an empty result has a terminated buffer
    // to free.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(out[0], '\0');
    talvora_free(out);
    // Freeing null must do nothing; convert relies on that after a failed call.
    talvora_free(nullptr);
    EXPECT_STREQ(talvora_status_text(42), "unknown status");
    EXPECT_STREQ(talvora_version(), TALVORA_VERSION);
}

}  // namespace
