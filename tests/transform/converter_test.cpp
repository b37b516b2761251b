/*
 * Checks the converter's entry points against outputs built directly from the lower-level
 * transforms. Two tables drive the tests, one of pages and one of option sets, each option set
 * carrying a function that computes its expected text; the main test runs every pairing through
 * whole, chunked and counting conversion. The other tests cover refused input, a writer that
 * stops, memory running out and buffer reuse. For the memory test the global new and delete are
 * replaced by versions over malloc and free that fail from a per-thread size threshold, which a
 * test lowers around the calls it probes and raises again before its own checks.
 */
#include "transform/converter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/line_text.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"
#include "transform/reference_engine.h"
#include "transform/repl.h"
#include "transform/words/word_marks.h"

// Allocations of at least this many bytes fail on the thread that set it: memory running out
// where a conversion grows its buffers, and nowhere else. (MinGW-w64's GCC takes the free of
// these replacements, inlined into gtest's code, for a free of memory from the library's new.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// The maximum value leaves the hook idle, since no practical request reaches it.
thread_local std::size_t failFrom = std::numeric_limits<std::size_t>::max();
}  // namespace

void* operator new(std::size_t size) {
    if (size >= failFrom) throw std::bad_alloc();
    // malloc(0) may return null, which would read here as memory running out, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Every other form of new and delete that takes memory from malloc or gives it back, so that
// none pairs the library's allocation with this free (the standard sort's buffers use nothrow new).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // This form reports failure by returning null; throwing out of a noexcept function would end
    // the program.
    if (size >= failFrom) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
// The array forms go through the single-object ones, so the threshold and the zero-size rule hold
// for them too.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
// free needs no size, so the sized forms ignore it.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace talvora {
namespace {

// One input of the table. The name appears only in failure messages, while otherCharset makes
// several modes expect the plain rules' output in place of a UTF-8 or own-spelling one.
struct Page {
    const char* name;
    std::string bytes;
    bool otherCharset;  // declares an encoding other than UTF-8
};

// The path starts at the source directory fixed at build time, so the tests do not depend on the
// folder they are run from.
std::string sample(const char* name) {
    return test::readFile(std::string(TALVORA_SOURCE_DIR) + "/samples/" + name);
}

// Changes the first mention of the old charset, shortening the page by 7 bytes (12 to 5). The page
// must contain it: otherwise find gives npos and replace throws std::out_of_range.
std::string declaredUtf8(std::string page) {
    const std::string from = "windows-1252";
    page.replace(page.find(from), from.size(), "utf-8");
    return page;
}

// Tests pick pages by position: 0 is the news page, 3 its UTF-8 form, 4 both spellings joined and
// 5 the large one. Add new pages at the end, or adjust those indexes.
std::vector<Page> pages() {
    const std::string news = sample("news.html");
    const std::string utf8 = laoReferencesToChars(declaredUtf8(news));
    // Whole copies are appended until the size reaches 300 KiB (307200 bytes), well above the 64
    // KiB from which allocations fail in the out-of-memory test.
    std::string large;
    while (large.size() < (std::size_t{300} << 10)) large += declaredUtf8(news);
    return {
        {"news", news, true},
        {"legacy", sample("legacy.htm"), true},
        {"mixed line ends", sample("mixed-line-ends.html"), true},
        {"UTF-8 Lao", utf8, false},
        {"both spellings", declaredUtf8(news) + utf8, false},
        {"large", large, false},
        {"tags in words and a script",
         "<p>&#3716;<b>&#3763;</b>&#3713;&#8203;&#3762;<script>var s='&#3713;&#3762;';</script>"
         "{{ &#3713;&#3762; }}<pre>&#3713;&#3762;</pre>\n",
         false},
        {"no line end", "&#3713;&#3762;&#3737;", false},
        {"a bare CR", "\r", false},
        {"empty", "", false},
    };
}

// The reference engine is the yardstick for the modes that apply the plain rules, whichever engine
// the converter itself is told to use.
std::string rules(std::string_view text) { return referenceTransform(text); }

// Goes through the reference spelling and back: Lao characters become references, the rules run on
// those, and the whole result is turned to characters again, including marks the rules put in.
std::string inUtf8(std::string_view text) {
    return laoReferencesToChars(rules(laoCharsToReferences(text)));
}

// The status is dropped on purpose; the caller in modes() handles an empty page before coming
// here.
std::string lineText(std::string_view bytes) {
    std::string lines;
    (void)toLineText(bytes, lines);
    return lines;
}

// Counts marks in either text of a comparison. The result is signed because callers subtract two
// counts, and a mode that strips marks gives a negative difference.
long long marksIn(std::string_view text) {
    long long n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = markLengthAt(text, i);
        n += len != 0;
        // A mark is stepped over whole, so its inner bytes are not examined again; elsewhere the
        // step is one byte, which keeps the loop moving when the length is 0.
        i += len != 0 ? len : 1;
    }
    return n;
}

// Pairs an option set with an independent way to get its output. The expectation takes the whole
// Page, not just its bytes, because some modes depend on the declared charset.
struct Mode {
    const char* name;
    ConversionOptions options;
    // The mode's output, made from the functions below the converter without it.
    std::function<std::string(const Page&)> expected;
};

std::vector<Mode> modes() {
    const auto textOnly = [](ConversionOptions o) {
        // The options are captured by value: the returned function is stored in the table and
        // called after this one has returned.
        return [o](const Page& p) { return transformTextOnly(p.bytes, o); };
    };
    // An empty page has no line, so the converter refuses it and leaves the output empty; the
    // expectation is the empty string to match.
    const auto window = [](const Page& p) {
        return p.bytes.empty() ? std::string() : rules(lineText(p.bytes));
    };
    return {
        {"rules", {}, [](const Page& p) { return rules(p.bytes); }},
        {"rules, reference engine",
         {.engine = EngineKind::Reference},
         [](const Page& p) { return rules(p.bytes); }},
        {"window", {.windowLines = true}, window},
        {"window, reference engine",
         {.engine = EngineKind::Reference, .windowLines = true},
         window},
        {"strip", {.strip = true}, [](const Page& p) { return stripMarks(p.bytes); }},
        {"strip, UTF-8",
         {.strip = true, .utf8 = true},
         [](const Page& p) { return stripMarks(p.bytes); }},
        {"UTF-8",
         {.utf8 = true},
         [](const Page& p) { return p.otherCharset ? rules(p.bytes) : inUtf8(p.bytes); }},
        {"own spelling",
         {.keepSpelling = true},
         [](const Page& p) {
             // Keeping the page's spelling applies only when no other charset is declared; such a
             // page gets the plain rules.
             return p.otherCharset ? rules(p.bytes)
                                   : transformInOwnSpelling(p.bytes, {.keepSpelling = true});
         }},
        {"words",
         {.words = true},
         [](const Page& p) {
             return words::placeWordMarks(p.bytes, words::WordDictionary::lao());
         }},
        {"text only", {.skipMarkup = true}, textOnly({.skipMarkup = true})},
        {"text only, strip",
         {.strip = true, .skipMarkup = true},
         textOnly({.strip = true, .skipMarkup = true})},
        {"text only, UTF-8",
         {.skipMarkup = true, .utf8 = true},
         [](const Page& p) {
             // The utf8 option is expected to have no effect on a page that declares another
             // charset, so it is passed on as false there.
             return transformTextOnly(p.bytes, {.skipMarkup = true, .utf8 = !p.otherCharset});
         }},
        {"the command line's default",
         {.skipMarkup = true, .keepSpelling = true, .skipTemplates = true, .skipCode = true},
         [](const Page& p) {
             // As with the other spelling modes, keepSpelling is dropped for a page in another
             // charset, while the three skip options stay on.
             return transformTextOnly(p.bytes, {.skipMarkup = true,
                                                .keepSpelling = !p.otherCharset,
                                                .skipTemplates = true,
                                                .skipCode = true});
         }},
    };
}

// Every mode on every page: convert, convertInChunks in pieces of several sizes and the
// counting of marks give the mode's output, and the entries of the window and of the byte-exact
// callers give the converter's.
TEST(Converter, EveryModeGivesItsOutputWholeAndInChunks) {
    const std::vector<Page> all = pages();
    // One converter and one output string serve every mode and page in turn, so anything left over
    // from an earlier run would show up as a mismatch.
    Converter converter;
    std::string out;
    for (const Mode& mode : modes()) {
        for (const Page& page : all) {
            const std::string what = std::string(mode.name) + " on " + page.name;
            const std::string expected = mode.expected(page);
            const bool noLine = mode.options.windowLines && page.bytes.empty();

            const ConversionResult whole = converter.convert(page.bytes, mode.options, out);
            EXPECT_EQ(whole.status, noLine ? ConversionStatus::NoLine : ConversionStatus::Ok)
                << what;
            EXPECT_EQ(out, expected) << what;
            EXPECT_EQ(whole.changed, !noLine && expected != page.bytes) << what;

            for (const std::size_t chunk :
                 {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
                // One-byte pieces put a boundary between every two bytes, but cost a writer call
                // each, so pages over 20000 bytes go without them.
                if (chunk == 1 && page.bytes.size() > 20000) continue;
                std::string joined;
                bool emptyPiece = false;
                const ConversionResult r = converter.convertInChunks(
                    page.bytes, mode.options,
                    [&](std::string_view piece, std::size_t) {
                        // Collected over all calls and checked once at the end. For an empty
                        // output this also means that the writer must not be called at all.
                        emptyPiece |= piece.empty();
                        joined.append(piece);
                        return true;
                    },
                    chunk);
                const std::string at = what + " in pieces of " + std::to_string(chunk);
                EXPECT_EQ(r.status, whole.status) << at;
                EXPECT_EQ(joined, expected) << at;
                EXPECT_EQ(r.changed, whole.changed) << at;
                EXPECT_FALSE(emptyPiece) << at;
            }

            if (noLine) continue;
            // Only countMarks differs from the mode's own options, so the comparison below shows
            // that counting leaves the output alone.
            ConversionOptions counting = mode.options;
            counting.countMarks = true;
            std::string counted;
            const ConversionResult c = converter.convert(page.bytes, counting, counted);
            EXPECT_EQ(counted, expected) << what;
            // Only the net change can be derived from the two texts: with 2 marks before and 5
            // after, 3 added and 0 removed passes, and so does 4 added and 1 removed.
            EXPECT_EQ(c.changes.added - c.changes.removed, marksIn(expected) - marksIn(page.bytes))
                << what;
            EXPECT_GE(c.changes.added, 0) << what;
            // The pieces are thrown away, as only the totals matter: they must not depend on how
            // the output is cut.
            const ConversionResult cc = converter.convertInChunks(
                page.bytes, counting, [](std::string_view, std::size_t) { return true; }, 4096);
            EXPECT_EQ(cc.changes.added, c.changes.added) << what;
            EXPECT_EQ(cc.changes.removed, c.changes.removed) << what;

            if (mode.options.windowLines) {
                std::string sText;
                // Passing Repl as the rule to convertLines must match the windowLines option,
                // whose expectation was built from the line text and the rules.
                EXPECT_TRUE(converter.convertLines(page.bytes, Repl, sText).ok()) << what;
                EXPECT_EQ(sText, expected) << what;
            } else {
                EXPECT_EQ(transformDocument(page.bytes, mode.options), expected) << what;
            }
        }
    }
}

TEST(Converter, TheWindowRefusesBytesWithoutALineOrARuleThatLeavesNone) {
    Converter converter;
    // Filled beforehand, so that the check for an empty string proves that a refusal clears the
    // output.
    std::string out = "old";
    EXPECT_EQ(converter.convert("", {.windowLines = true}, out).status, ConversionStatus::NoLine);
    EXPECT_EQ(out, "");
    // The input does have a line, but the rule replaces the text with one that has no line end,
    // and that is refused as well.
    EXPECT_EQ(converter
                  .convertLines(
                      "&#3713;", [](std::string& t) { t = "x"; }, out)
                  .status,
              ConversionStatus::NoLine);
    EXPECT_EQ(out, "");
    // The rule sees text whose lone CR has become CR LF and whose last line has been given a CR
    // LF. The "!" lands after that final line end, and the text is accepted because it still holds
    // lines.
    const ConversionResult kept = converter.convertLines(
        "a\nb\rc", [](std::string& t) { t += "!"; }, out);
    EXPECT_EQ(kept.status, ConversionStatus::Ok);
    EXPECT_EQ(out, "a\nb\r\nc\r\n!");
    // The lambda both records the call and returns true, so a refusal has to come before the
    // writer is ever asked.
    bool called = false;
    EXPECT_EQ(converter
                  .convertInChunks("", {.windowLines = true},
                                   [&](std::string_view, std::size_t) { return called = true; })
                  .status,
              ConversionStatus::NoLine);
    EXPECT_FALSE(called);
}

// The writer's refusal stops the run: nothing is handed on after it, in each kind of branch.
TEST(Converter, AWriterThatRefusesStopsTheRun) {
    // The large page needs far more than two pieces of 1000 bytes, so a run that ignored the
    // refusal would be noticed.
    const std::string page = pages()[5].bytes;
    for (const ConversionOptions& o :
         {ConversionOptions{}, ConversionOptions{.windowLines = true},
          ConversionOptions{.strip = true}, ConversionOptions{.skipMarkup = true}}) {
        Converter converter;
        int pieces = 0;
        // The writer accepts piece 1 and refuses piece 2; a count of exactly 2 shows that no third
        // call followed.
        const ConversionResult r = converter.convertInChunks(
            page, o, [&](std::string_view, std::size_t) { return ++pieces < 2; }, 1000);
        EXPECT_EQ(r.status, ConversionStatus::WriterStopped);
        EXPECT_EQ(pieces, 2);
    }
}

// Memory running out in any mode is a status, the output left empty, and the same converter
// converts the next page as if nothing had happened.
TEST(Converter, OutOfMemoryIsAStatusAndTheConverterGoesOn) {
    const Page large = pages()[5];
    for (const Mode& mode : modes()) {
        // Each mode gets a new converter, because buffers already grown by another mode might hold
        // the page without any allocation that could fail.
        Converter converter;
        std::string out = "before";
        failFrom = std::size_t{64} << 10;
        const ConversionResult r = converter.convert(large.bytes, mode.options, out);
        const ConversionResult chunked = converter.convertInChunks(
            large.bytes, mode.options, [](std::string_view, std::size_t) { return true; });
        // Restored before the checks, since gtest and the expected output allocate on this same
        // thread.
        failFrom = std::numeric_limits<std::size_t>::max();
        EXPECT_EQ(r.status, ConversionStatus::OutOfMemory) << mode.name;
        EXPECT_EQ(out, "") << mode.name;
        EXPECT_FALSE(r.changed) << mode.name;
        // The streaming engines grow their one piece with realloc, which this hook does not see.
        const bool streams = !mode.options.skipMarkup && !mode.options.words &&
                             (mode.options.strip ||
                              (!mode.options.utf8 && mode.options.engine == EngineKind::Compiled));
        // For streaming modes the chunked status is left unchecked. By the condition above,
        // stripping with UTF-8 streams, while UTF-8 alone does not.
        if (!streams) {
            EXPECT_EQ(chunked.status, ConversionStatus::OutOfMemory) << mode.name;
        }
        // The same converter has just failed twice; a full, correct result now shows that neither
        // failure left it in a broken state.
        EXPECT_TRUE(converter.convert(large.bytes, mode.options, out).ok()) << mode.name;
        EXPECT_EQ(out, mode.expected(large)) << mode.name;
    }
    std::string sText;
    // convertLines is reached through its own entry rather than the mode table, so it is probed
    // separately, again with buffers that start empty.
    Converter converter;
    failFrom = std::size_t{64} << 10;
    const ConversionResult lines = converter.convertLines(large.bytes, Repl, sText);
    failFrom = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(lines.status, ConversionStatus::OutOfMemory);
}

// The output's memory and the converter's own buffers are used again: a smaller page after a
// larger one is converted into the same buffer.
TEST(Converter, OutIsUsedAgainAcrossCalls) {
    const std::vector<Page> all = pages();
    for (const ConversionOptions& o : {ConversionOptions{}, ConversionOptions{.windowLines = true},
                                       ConversionOptions{.strip = true}}) {
        Converter converter;
        std::string out;
        ASSERT_TRUE(converter.convert(all[5].bytes, o, out).ok());
        // Growing the string would move its storage, so an unchanged address shows that the
        // capacity gained from the large page was kept.
        const char* buffer = out.data();
        for (const std::size_t i : {0, 3, 4}) {
            ASSERT_TRUE(converter.convert(all[i].bytes, o, out).ok());
            EXPECT_EQ(out.data(), buffer) << all[i].name;
        }
    }
}

}  // namespace
}  // namespace talvora
