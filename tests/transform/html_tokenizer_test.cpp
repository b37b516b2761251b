// The HTML tokenizer against the html5lib tokenizer suite (tests/data/html5lib-tests, its
// tokenizer/*.test files), read at test time, and on the pages that matter to --skip-markup.
//
// Each test runs once per initial state. The tokens are rebuilt from the byte ranges the
// tokenizer reports, the way a tree builder would read them (newlines normalised, NUL replaced
// where the standard replaces it, references decoded, names in lower case, the first of two
// equal attribute names kept), and compared with the suite's tokens: characters coalesced,
// start tags with attributes and self-closing flag, end tags, comments, doctypes. Parse errors
// are not compared: the tokenizer reports where tokens are, not why a page is malformed.
// xmlViolation.test is left out: it expects the output coerced into an XML infoset, which is
// not tokenization.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "transform/markup/html_entities.h"
#include "transform/markup/html_tokenizer.h"

namespace talvora::markup {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Writes one to four bytes by the size of the code point, without checking its range. For 3713
// (0xE81) the three-byte branch gives E0 BA 81: the top four bits are 0, the next six 0x3A and the
// last six 0x01.
void appendUtf8(std::string& out, long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {  // lone surrogates too, as the suite's doubleEscaped inputs have
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The suite's second round of unescaping: \uHHHH to the code point (pairs of surrogates joined).
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // An escape needs all six characters; a backslash sequence cut short by the end of the
        // string is copied as it stands. Comparing at the very end is allowed and simply does not
        // match.
        if (s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
            long cp = std::stol(s.substr(i + 2, 4), nullptr, 16);
            i += 6;
            // The next escape is consumed only if it is a low surrogate. Otherwise the high one is
            // written alone and the following escape is read afresh on the next turn.
            if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
                const long low = std::stol(s.substr(i + 2, 4), nullptr, 16);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half supplies ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            appendUtf8(out, cp);
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Rebuilds the value recursively. Object keys are unescaped too, because the expected attribute
// names are keys; numbers, booleans and null come back unchanged.
json unescapeAll(const json& j) {
    if (j.is_string()) return unescape(j.get<std::string>());
    if (j.is_array()) {
        json a = json::array();
        for (const json& e : j) a.push_back(unescapeAll(e));
        return a;
    }
    if (j.is_object()) {
        json o = json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
            o[unescape(it.key())] = unescapeAll(it.value());
        return o;
    }
    return j;
}

// Raw bytes as a tree builder reads them: CR LF and CR as LF, NUL as U+FFFD where asked.
std::string readBytes(std::string_view s, bool replaceNul, bool lowerCase) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r') {
            out += '\n';
            // Skips the LF of a CR LF pair, whose line end has already been written: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\0' && replaceNul) {
            out += "\xEF\xBF\xBD";
        } else {
            // Only ASCII letters are lowered, so the bytes of multi-byte characters pass through
            // intact.
            if (lowerCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            out += c;
        }
    }
    return out;
}

std::string decodeReference(std::string_view ref) {
    std::string out;
    // A negative result means the reference is not numeric, and the name is then looked up without
    // its ampersand. The range must not be empty, or substr(1) would throw.
    const long cp = decodeNumericReference(ref);
    if (cp >= 0)
        appendUtf8(out, cp);
    else
        out = std::string(namedReferenceValue(ref.substr(1)));
    return out;
}

// The text of a range with its references decoded.
std::string readDecoded(std::string_view page, Span s, const std::vector<Span>& refs,
                        std::size_t first, std::size_t last, bool replaceNul) {
    std::string out;
    // Marks how far the range has been copied. References first up to, but not including, last
    // must be in order, apart from each other and inside the range, or the subtractions below
    // would wrap. In "a&#3713;b" the reference covers 1 to 8, so "a", the decoded character and
    // "b" are joined.
    std::size_t at = s.begin;
    for (std::size_t k = first; k < last; ++k) {
        out += readBytes(page.substr(at, refs[k].begin - at), replaceNul, false);
        // Decoded text does not pass through readBytes, so a CR written as a reference stays a CR;
        // only raw bytes have their newlines normalised.
        out += decodeReference(page.substr(refs[k].begin, refs[k].size()));
        at = refs[k].end;
    }
    return out + readBytes(page.substr(at, s.end - at), replaceNul, false);
}

// Turns the tokenizer's calls into the suite's JSON tokens. It keeps only a view of the page, so
// the input must outlive it.
class SuiteSink final : public TokenSink {
public:
    explicit SuiteSink(std::string_view page) : page_(page) {}
    json tokens = json::array();

    // References arrive before the text that contains them, so they are held here until text()
    // uses them.
    void reference(Span s) override { refs_.push_back(s); }
    void text(Span s, TextKind kind) override {
        // References are decoded in Data and RCDATA text only, and a NUL is replaced in RCDATA and
        // RAWTEXT only: in Data text it stays a NUL.
        const bool decoded = kind == TextKind::Data || kind == TextKind::Rcdata;
        const bool replaceNul = kind == TextKind::Rcdata || kind == TextKind::Rawtext;
        std::string t = decoded ? readDecoded(page_, s, refs_, 0, refs_.size(), replaceNul)
                                : readBytes(page_.substr(s.begin, s.size()), replaceNul, false);
        // The ranges belong to this text alone. Left in place, they would lie before the start of
        // the next one and upset the copying in readDecoded.
        refs_.clear();
        // Neighbouring character tokens are merged, as the suite writes them: "a</>b" arrives as
        // two texts with nothing logged between them and becomes one "ab".
        if (!tokens.empty() && tokens.back()[0] == "Character") {
            tokens.back()[1] = tokens.back()[1].get<std::string>() + t;
        } else {
            tokens.push_back(json::array({"Character", t}));
        }
    }
    void tag(const Tag& t) override {
        const std::string name = readBytes(bytes(t.name), true, true);
        if (t.endTag) {
            // An end tag is compared by name alone, so any attributes it carries are left out.
            tokens.push_back(json::array({"EndTag", name}));
            return;
        }
        json attributes = json::object();
        for (const Attribute& a : t.attributes) {
            const std::string an = readBytes(bytes(a.name), true, true);
            // Names are compared after lowering, so in <p ID=1 id=2> the second attribute is
            // dropped and id stays "1".
            if (attributes.contains(an)) continue;
            // The tag holds the references of all its attributes in one list; each attribute names
            // its own part by a first index and an index one past the last.
            attributes[an] =
                readDecoded(page_, a.value, t.references, a.firstReference, a.lastReference, true);
        }
        json token = json::array({"StartTag", name, attributes});
        // The flag is added only when set, so an ordinary start tag has three elements and a
        // self-closing one has four.
        if (t.selfClosing) token.push_back(true);
        tokens.push_back(token);
    }
    void comment(const Comment& c) override {
        tokens.push_back(json::array({"Comment", readBytes(bytes(c.data), true, false)}));
    }
    void doctype(const Doctype& d) override {
        auto field = [this](bool has, Span s, bool lowerCase) -> json {
            // A missing field becomes null, which the suite tells apart from one that is present
            // but empty.
            if (!has) return nullptr;
            return readBytes(bytes(s), true, lowerCase);
        };
        // The last element says whether the doctype is correct, which is the opposite of
        // forceQuirks.
        tokens.push_back(json::array({"DOCTYPE", field(d.hasName, d.name, true),
                                      field(d.hasPublicId, d.publicId, false),
                                      field(d.hasSystemId, d.systemId, false), !d.forceQuirks}));
    }

private:
    std::string_view bytes(Span s) const { return page_.substr(s.begin, s.size()); }
    std::string_view page_;
    std::vector<Span> refs_;
};

// Any name not listed here, "Data state" included, gives the Data state, so a new state name in
// the suite would not be reported by this function.
TokenizerState stateNamed(const std::string& name) {
    if (name == "PLAINTEXT state") return TokenizerState::Plaintext;
    if (name == "RCDATA state") return TokenizerState::Rcdata;
    if (name == "RAWTEXT state") return TokenizerState::Rawtext;
    if (name == "Script data state") return TokenizerState::ScriptData;
    if (name == "CDATA section state") return TokenizerState::CdataSection;
    return TokenizerState::Data;
}

// The state and last start tag are set before run(). The tag matters when a test starts inside
// RCDATA, RAWTEXT or script data, where an end tag counts only if its name matches the last start
// tag.
json tokenize(const std::string& input, TokenizerState state, const std::string& lastStartTag) {
    SuiteSink sink(input);
    HtmlTokenizer tokenizer(input, sink);
    tokenizer.setState(state);
    if (!lastStartTag.empty()) tokenizer.setLastStartTag(lastStartTag);
    tokenizer.run();
    return sink.tokens;
}

// The suite's folder: the copy kept with the tests, or the one TALVORA_HTML5LIB_TESTS names.
fs::path suiteFolder() {
    // The variable wins whenever it is set; the folder is not checked until suiteFiles() looks for
    // its tokenizer subfolder.
    if (const char* dir = std::getenv("TALVORA_HTML5LIB_TESTS")) return dir;
    return fs::path(TALVORA_SOURCE_DIR) / "tests" / "data" / "html5lib-tests";
}

std::vector<fs::path> suiteFiles() {
    std::vector<fs::path> files;
    const fs::path dir = suiteFolder();
    // A missing folder gives an empty list rather than an exception, and the test then fails with
    // a message naming the folder.
    if (!fs::is_directory(dir / "tokenizer")) return files;
    for (const auto& e : fs::directory_iterator(dir / "tokenizer"))
        if (e.path().extension() == ".test" && e.path().filename() != "xmlViolation.test")
            files.push_back(e.path());
    // Directory iteration has no fixed order, so sorting makes failures appear in the same
    // sequence on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Where the tokens are, without their contents: the same whether references are reported.
class BoundarySink final : public TokenSink {
public:
    // A flat list of triples: kind, begin, end. Text kinds are shifted by 1 and the other tokens
    // use 10 to 13, so the codes stay apart while the TextKind values are below 9.
    std::vector<std::size_t> log;
    void text(Span s, TextKind k) override { add(1 + static_cast<int>(k), s); }
    void tag(const Tag& t) override { add(10, t.whole); }
    void comment(const Comment& c) override { add(11, c.whole); }
    void doctype(const Doctype& d) override { add(12, d.whole); }
    void markup(Span s) override { add(13, s); }

private:
    void add(int kind, Span s) { log.insert(log.end(), {std::size_t(kind), s.begin, s.end}); }
};

// Runs like tokenize(), but with reference reporting switched on or off. The sink does not log
// references, so the two logs can be compared directly.
std::vector<std::size_t> boundaries(const std::string& input, TokenizerState state,
                                    const std::string& lastStartTag, bool references) {
    BoundarySink sink;
    HtmlTokenizer tokenizer(input, sink);
    tokenizer.setState(state);
    tokenizer.setReportReferences(references);
    if (!lastStartTag.empty()) tokenizer.setLastStartTag(lastStartTag);
    tokenizer.run();
    return sink.log;
}

TEST(Html5libTokenizer, EveryTestOfTheSuite) {
    const std::vector<fs::path> files = suiteFiles();
    // Stops the test at once, since with no files the loops below would pass without comparing
    // anything.
    ASSERT_FALSE(files.empty()) << "no tokenizer/*.test files in " << suiteFolder().string();
    int cases = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        const json suite = json::parse(in);
        for (const json& test : suite.at("tests")) {
            const bool doubleEscaped = test.value("doubleEscaped", false);
            std::string input = test.at("input").get<std::string>();
            json expected = test.at("output");
            // Such tests are escaped a second time inside their JSON strings, so input and output
            // must both be unescaped, or they would no longer match each other.
            if (doubleEscaped) {
                input = unescape(input);
                expected = unescapeAll(expected);
            }
            // A test that lists no initial states runs once from the Data state; one that lists
            // several runs, and is counted, once for each.
            std::vector<std::string> states = {"Data state"};
            if (test.contains("initialStates"))
                states = test["initialStates"].get<std::vector<std::string>>();
            for (const std::string& state : states) {
                ++cases;
                const std::string last = test.value("lastStartTag", "");
                const json got = tokenize(input, stateNamed(state), last);
                // Turning reference reports off may save work but must not move a token, so both
                // runs have to log the same kinds and ranges.
                EXPECT_EQ(boundaries(input, stateNamed(state), last, true),
                          boundaries(input, stateNamed(state), last, false))
                    << "references change a boundary: " << json(input).dump();
                EXPECT_EQ(got, expected)
                    << file.filename().string() << ": " << test.at("description").get<std::string>()
                    << " (" << state << ")\ninput: " << json(input).dump();
            }
        }
    }
    std::printf("html5lib tokenizer suite: %d cases from %zu files\n", cases, files.size());
    EXPECT_GT(cases, 6000);  // the suite was read, not an empty folder
}

// What the page reader relies on beyond the suite: the ranges themselves.
class RangeSink final : public TokenSink {
public:
    explicit RangeSink(std::string_view page) : page_(page) {}
    std::string log;
    void text(Span s, TextKind) override { log += "T[" + part(s) + "]"; }
    void reference(Span s) override { log += "R[" + part(s) + "]"; }
    void tag(const Tag& t) override { log += "G[" + part(t.whole) + "]"; }
    void comment(const Comment& c) override { log += "C[" + part(c.whole) + "]"; }
    void doctype(const Doctype& d) override { log += "D[" + part(d.whole) + "]"; }
    void markup(Span s) override { log += "M[" + part(s) + "]"; }

private:
    std::string part(Span s) const { return std::string(page_.substr(s.begin, s.size())); }
    std::string_view page_;
};

TEST(HtmlTokenizer, ReportsWhereEachTokenLies) {
    // The rows show the finer rules: a reference is logged before its text, a tag cut off by the
    // end of input is plain markup (M) and not a tag (G), and in "&notit;" the reference covers
    // just "&not" while the text range keeps all seven characters.
    const struct {
        const char* name;
        std::string page, log;
    } rows[] = {
        {"text, references, tag", "a&#3713;<b x=\"1>\">c",
         "R[&#3713;]T[a&#3713;]G[<b x=\"1>\">]T[c]"},
        {"a lone < is text", "a < b <3", "T[a < b <3]"},
        {"</> gives nothing", "a</>b", "T[a]M[</>]T[b]"},
        {"tag cut short", "a<b href=\"x", "T[a]M[<b href=\"x]"},
        {"bogus and abrupt comments", "<?x><!--><!--->a", "C[<?x>]C[<!-->]C[<!--->]T[a]"},
        {"unclosed comment", "a<!-- b", "T[a]C[<!-- b]"},
        {"named reference without semicolon", "&notit;", "R[&not]T[&notit;]"},
        {"not a reference", "&#;&x", "T[&#;&x]"},
        {"doctype", "<!DOCTYPE html>x", "D[<!DOCTYPE html>]T[x]"},
    };
    for (const auto& row : rows) {
        // The sink and the tokenizer refer to the row's own string, which lives until the loop is
        // done.
        RangeSink sink(row.page);
        HtmlTokenizer(row.page, sink).run();
        EXPECT_EQ(sink.log, row.log) << row.name;
    }
}

TEST(HtmlTokenizer, CdataSectionsOnlyInForeignContent) {
    const std::string page = "<![CDATA[a<b>]]>c";
    RangeSink html(page);
    HtmlTokenizer(page, html).run();
    // In ordinary HTML the opening is read as a bogus comment that ends at the first ">", the one
    // closing "<b>", which leaves "]]>c" as text.
    EXPECT_EQ(html.log, "C[<![CDATA[a<b>]T[]]>c]");
    RangeSink foreign(page);
    HtmlTokenizer t(page, foreign);
    // Must be set before run(). The section's opening and closing are then reported as markup, and
    // "<b>" between them is text, not a tag.
    t.setForeignContent(true);
    t.run();
    EXPECT_EQ(foreign.log, "M[<![CDATA[]T[a<b>]M[]]>]T[c]");
}

}  // namespace
}  // namespace talvora::markup
