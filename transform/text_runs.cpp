#include "transform/text_runs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "transform/markup/html_tokenizer.h"
#include "transform/template_spans.h"

namespace talvora {
namespace {

using markup::Span;
using markup::TextKind;
using markup::TokenizerState;

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// Start tags of foreign content that go back to HTML (font only with color, face or size).
bool endsForeignContent(std::string_view name) {
    return oneOf(
        name,
        {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
         "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
         "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
         "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
         "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

bool isVoidElement(std::string_view name) {
    return oneOf(
        name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
               "track", "wbr", "basefont", "bgsound", "frame", "keygen", "param"});
}

// Elements whose contents are not text a reader sees, also where they are ordinary elements.
bool hidesText(std::string_view name) {
    return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "plaintext"});
}

// What an HTML start tag does to the run and to the tokenizer, by its name: one look-up a tag.
// InlineCode: an inline element whose text is code (code, kbd, samp); Pre holds code too; Option
// is a value a form submits, and OptionList ends an option whose end tag was left out.
enum class HtmlName : std::uint8_t {
    Other,
    Inline,
    InlineCode,
    Pre,
    Option,
    OptionList,
    Rcdata,
    Rawtext,
    Script,
    Plaintext
};

HtmlName htmlName(std::string_view name) {
    // Bucketed by first letter: a tag costs a few comparisons of short names.
    using Bucket = std::vector<std::pair<std::string_view, HtmlName>>;
    static const std::array<Bucket, 26> kNames = [] {
        std::array<Bucket, 26> b;
        auto add = [&b](std::string_view n, HtmlName kind) { b[n[0] - 'a'].emplace_back(n, kind); };
        for (std::string_view n :
             {"a",      "abbr", "b",   "bdi",  "bdo", "big", "cite",  "data", "dfn",
              "em",     "font", "i",   "mark", "q",   "s",   "small", "span", "strike",
              "strong", "sub",  "sup", "time", "tt",  "u",   "var"})
            add(n, HtmlName::Inline);
        for (std::string_view n : {"code", "kbd", "samp"}) add(n, HtmlName::InlineCode);
        add("pre", HtmlName::Pre);
        add("option", HtmlName::Option);
        for (std::string_view n : {"optgroup", "select", "datalist"}) add(n, HtmlName::OptionList);
        for (std::string_view n : {"title", "textarea"}) add(n, HtmlName::Rcdata);
        for (std::string_view n : {"style", "xmp", "iframe", "noembed", "noframes"})
            add(n, HtmlName::Rawtext);
        add("script", HtmlName::Script);
        add("plaintext", HtmlName::Plaintext);
        return b;
    }();
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return HtmlName::Other;
    for (const auto& [n, kind] : kNames[static_cast<std::size_t>(name[0] - 'a')])
        if (n == name) return kind;
    return HtmlName::Other;
}

enum class Space : std::uint8_t { Html, Svg, Math };

struct OpenElement {
    std::uint32_t name;  // interned
    Space space;
    bool htmlInside;      // an HTML integration point: its children are HTML
    bool mathTextInside;  // a MathML text integration point
    bool hides;
};

class RunCollector final : public markup::TokenSink {
public:
    RunCollector(std::string_view html, const std::function<void(const TextRun&)>& each,
                 const std::vector<ByteRange>& spans, bool skipCode)
        : html_(html), each_(each), tokenizer_(html, *this), spans_(spans), skipCode_(skipCode) {
        tokenizer_.setReportReferences(false);
    }

    void run() {
        tokenizer_.run();
        endRun();
    }

    void text(Span s, TextKind kind) override {
        if (kind != TextKind::Data || hidden_ > 0 || code_ > 0 || inOption_) {
            endRun();
            return;
        }
        // The template spans inside the text are markup: each ends the run.
        while (nextSpan_ < spans_.size() && spans_[nextSpan_].end <= s.begin) ++nextSpan_;
        std::size_t from = s.begin;
        for (; nextSpan_ < spans_.size() && spans_[nextSpan_].begin < s.end; ++nextSpan_) {
            const ByteRange& span = spans_[nextSpan_];
            if (span.begin > from) addText(from, span.begin);
            endRun();
            from = std::max(from, span.end);
            if (span.end > s.end) break;
        }
        if (from < s.end) addText(from, s.end);
    }

    void tag(const markup::Tag& t) override {
        lowerName(t.name);
        const HtmlName kind = htmlName(name_);
        const bool code = kind == HtmlName::Pre || kind == HtmlName::InlineCode;
        if (!(kind == HtmlName::Inline || (kind == HtmlName::InlineCode && !skipCode_))) endRun();
        if (skipCode_) codeTag(t, kind, code);
        if (t.endTag)
            endTag();
        else
            startTag(t, kind);
        tokenizer_.setForeignContent(!stack_.empty() && stack_.back().space != Space::Html);
    }

    // Whether the reader is as at the page's start, with no run open (after run()).
    bool atFirstState() const {
        return tokenizer_.endedInData() && stack_.empty() && hidden_ == 0 && code_ == 0 &&
               !inOption_;
    }

    void comment(const markup::Comment&) override { endRun(); }
    void doctype(const markup::Doctype&) override { endRun(); }
    void markup(Span) override { endRun(); }

private:
    void addText(std::size_t begin, std::size_t end) {
        if (!joinable_) endRun();
        if (!run_.empty() && run_.back().end == begin)
            run_.back().end = end;
        else
            run_.push_back({begin, end});
        joinable_ = true;
    }

    // Counts the open pre, code, kbd and samp elements, and whether an option is open (its end
    // tag may be left out: the next option or optgroup, or the end of its list, ends it).
    void codeTag(const markup::Tag& t, HtmlName kind, bool code) {
        if (code) {
            if (!t.endTag && !t.selfClosing)
                ++code_;
            else if (t.endTag && code_ > 0)
                --code_;
            return;
        }
        if (kind == HtmlName::Option)
            inOption_ = !t.endTag && !t.selfClosing;
        else if (kind == HtmlName::OptionList)
            inOption_ = false;
    }

    void endRun() {
        if (!run_.empty()) each_(run_);
        run_.clear();
        joinable_ = false;
    }

    void lowerName(Span s) {
        name_.assign(html_.substr(s.begin, s.size()));
        for (char& c : name_)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    std::uint32_t intern(const std::string& name) {
        auto [it, added] = names_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
        if (added) open_.push_back(0);
        return it->second;
    }

    void push(Space space, const markup::Tag& t) {
        OpenElement e{intern(name_), space, false, false, hidesText(name_)};
        if (space == Space::Svg) {
            e.htmlInside = oneOf(name_, {"foreignobject", "desc", "title"});
        } else if (space == Space::Math) {
            e.mathTextInside = oneOf(name_, {"mi", "mo", "mn", "ms", "mtext"});
            if (name_ == "annotation-xml") {
                for (const markup::Attribute& a : t.attributes) {
                    std::string an(html_.substr(a.name.begin, a.name.size()));
                    std::string av(html_.substr(a.value.begin, a.value.size()));
                    for (char& c : an) c = static_cast<char>(std::tolower(c));
                    for (char& c : av) c = static_cast<char>(std::tolower(c));
                    if (an == "encoding") {
                        e.htmlInside = av == "text/html" || av == "application/xhtml+xml";
                        break;
                    }
                }
            }
        }
        ++open_[e.name];
        hidden_ += e.hides;
        stack_.push_back(e);
    }

    void pop() {
        const OpenElement& e = stack_.back();
        --open_[e.name];
        hidden_ -= e.hides;
        stack_.pop_back();
    }

    // Whether a tag goes by the rules of foreign content: the current node is an svg or math
    // element that does not take HTML children.
    bool inForeignContent() const {
        if (stack_.empty()) return false;
        const OpenElement& top = stack_.back();
        if (top.space == Space::Html || top.htmlInside) return false;
        if (top.mathTextInside) return name_ == "mglyph" || name_ == "malignmark";
        return true;
    }

    void leaveForeignContent() {
        while (!stack_.empty() && stack_.back().space != Space::Html && !stack_.back().htmlInside &&
               !stack_.back().mathTextInside)
            pop();
    }

    void startTag(const markup::Tag& t, HtmlName kind) {
        if (inForeignContent()) {
            const bool annotationSvg = name_ == "svg" && stack_.back().space == Space::Math &&
                                       !stack_.back().mathTextInside;
            bool toHtml = !annotationSvg && endsForeignContent(name_);
            if (name_ == "font") {
                for (const markup::Attribute& a : t.attributes) {
                    std::string an(html_.substr(a.name.begin, a.name.size()));
                    for (char& c : an) c = static_cast<char>(std::tolower(c));
                    toHtml = toHtml || an == "color" || an == "face" || an == "size";
                }
            }
            if (!toHtml) {
                if (!t.selfClosing) push(annotationSvg ? Space::Svg : stack_.back().space, t);
                return;
            }
            leaveForeignContent();
        }
        if (name_ == "svg" || name_ == "math") {
            if (!t.selfClosing) push(name_ == "svg" ? Space::Svg : Space::Math, t);
            return;
        }
        switch (kind) {
            case HtmlName::Rcdata: tokenizer_.setState(TokenizerState::Rcdata); break;
            case HtmlName::Rawtext: tokenizer_.setState(TokenizerState::Rawtext); break;
            case HtmlName::Script: tokenizer_.setState(TokenizerState::ScriptData); break;
            case HtmlName::Plaintext: tokenizer_.setState(TokenizerState::Plaintext); break;
            default: break;
        }
        // Inside foreign content's HTML parts, HTML elements are remembered too, so that their
        // end tags find their place in the stack.
        if (!stack_.empty() && !isVoidElement(name_)) push(Space::Html, t);
    }

    void endTag() {
        if (stack_.empty()) return;
        if ((name_ == "br" || name_ == "p") && inForeignContent()) {
            leaveForeignContent();
            return;
        }
        auto it = names_.find(name_);
        if (it == names_.end() || open_[it->second] == 0) return;
        // Each entry is popped once, so all end tags together cost as much as the stack.
        while (stack_.back().name != it->second) pop();
        pop();
    }

    std::string_view html_;
    const std::function<void(const TextRun&)>& each_;
    markup::HtmlTokenizer tokenizer_;
    TextRun run_;
    bool joinable_ = false;
    std::string name_;
    std::vector<OpenElement> stack_;
    std::unordered_map<std::string, std::uint32_t> names_;
    std::vector<std::uint32_t> open_;  // how many entries of the stack have each name
    int hidden_ = 0;
    const std::vector<ByteRange>& spans_;
    std::size_t nextSpan_ = 0;
    bool skipCode_;
    std::size_t code_ = 0;  // open pre, code, kbd and samp elements
    bool inOption_ = false;
};

}  // namespace

bool isInlineElement(std::string_view name) {
    const HtmlName kind = htmlName(name);
    return kind == HtmlName::Inline || kind == HtmlName::InlineCode;
}

void forEachTextRun(std::string_view html, const std::function<void(const TextRun&)>& each,
                    TextScope scope) {
    const std::vector<ByteRange> spans =
        scope.skipTemplates ? findTemplateSpans(html) : std::vector<ByteRange>{};
    if (spans.empty()) {
        RunCollector collector(html, each, spans, scope.skipCode);
        collector.run();
        return;
    }
    // Offsets are the same in both: the ranges found in the blanked page are the page's.
    const std::string blanked = blankedSpans(html, spans);
    RunCollector collector(blanked, each, spans, scope.skipCode);
    collector.run();
}

namespace {

// The block elements a piece may end before: their tags end runs, and they rarely stand inside
// svg, math, scripts or comments, where a cut would not be the page's first state.
bool isBlockElement(std::string_view name) {
    return oneOf(name,
                 {"p",      "div",   "li",    "tr",    "td",         "th",      "h1",      "h2",
                  "h3",     "h4",    "h5",    "h6",    "ul",         "ol",      "dl",      "dt",
                  "dd",     "table", "tbody", "br",    "hr",         "section", "article", "header",
                  "footer", "nav",   "main",  "aside", "blockquote", "figure",  "form"});
}

// Whether a start or end tag of one of the block elements begins at at (its "<"), its name ending
// where the tokenizer ends a tag name.
bool blockTagAt(std::string_view html, std::size_t at) {
    std::size_t p = at + 1;
    if (p < html.size() && html[p] == '/') ++p;
    const std::size_t nameBegin = p;
    char name[12];
    std::size_t n = 0;
    for (; p < html.size(); ++p) {
        char c = html[p];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>')
            break;
        if (n == sizeof name) return false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        name[n++] = c;
    }
    // A name cut short by the page's end is no tag: the cut is then at the end anyway.
    if (p == html.size() || p == nameBegin) return false;
    return isBlockElement(std::string_view(name, n));
}

}  // namespace

bool forEachTextRunInPiece(std::string_view html, std::size_t from, std::size_t to,
                           const std::function<void(const TextRun&)>& each, TextScope scope) {
    const std::string_view piece = html.substr(from, to - from);
    bool open = false;
    const std::vector<ByteRange> spans =
        scope.skipTemplates ? findTemplateSpans(piece, from == 0, open) : std::vector<ByteRange>{};
    const std::string blanked = spans.empty() ? std::string() : blankedSpans(piece, spans);
    RunCollector collector(spans.empty() ? piece : std::string_view(blanked), each, spans,
                           scope.skipCode);
    collector.run();
    return to == html.size() || (!open && collector.atFirstState() && blockTagAt(html, to));
}

std::size_t textRunPieceEnd(std::string_view html, std::size_t from, std::size_t target) {
    for (std::size_t at = from + std::max<std::size_t>(target, 1); at < html.size(); ++at) {
        const void* hit = std::memchr(html.data() + at, '<', html.size() - at);
        if (hit == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - html.data());
        if (blockTagAt(html, at)) return at;
    }
    return html.size();
}

std::vector<TextRun> findTextRuns(std::string_view html, TextScope scope) {
    std::vector<TextRun> runs;
    forEachTextRun(
        html, [&runs](const TextRun& r) { runs.push_back(r); }, scope);
    return runs;
}

}  // namespace talvora
