#include "transform/markup/html_tokenizer.h"

#include <algorithm>

#include "transform/ascii.h"
#include "transform/markup/html_entities.h"

namespace talvora::markup {

namespace {

constexpr int kEof = -1;
// What a family of states returns once the page is read.
constexpr std::size_t kDone = std::string_view::npos;

using ascii::isAlnum;
using ascii::isAlpha;
using ascii::isDigit;
using ascii::isHexDigit;
using ascii::toLower;

bool isWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '\r'; }

bool equalsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != lowerB[i]) return false;
    return true;
}

// The byte at p as the states read it, kEof past the end.
int byteAt(std::string_view s, std::size_t p) {
    return p < s.size() ? static_cast<unsigned char>(s[p]) : kEof;
}

}  // namespace

std::size_t longestNamedReference(std::string_view text) {
    // Names are ASCII letters and digits, most of them ending in ';'.
    std::size_t run = 0;
    while (run < text.size() && run < 32 && isAlnum(static_cast<unsigned char>(text[run]))) ++run;
    std::size_t longest = run < text.size() && text[run] == ';' ? run + 1 : run;
    for (std::size_t len = longest; len > 0; --len) {
        const std::string_view candidate = text.substr(0, len);
        auto it = std::lower_bound(
            kNamedReferences.begin(), kNamedReferences.end(), candidate,
            [](const NamedReference& r, std::string_view key) { return r.name < key; });
        if (it != kNamedReferences.end() && it->name == candidate) return len;
    }
    return 0;
}

std::string_view namedReferenceValue(std::string_view name) {
    auto it = std::lower_bound(
        kNamedReferences.begin(), kNamedReferences.end(), name,
        [](const NamedReference& r, std::string_view key) { return r.name < key; });
    return it != kNamedReferences.end() && it->name == name ? it->value : std::string_view();
}

long decodeNumericReference(std::string_view s) {
    if (s.size() < 3 || s[0] != '&' || s[1] != '#') return -1;
    std::size_t i = 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex) ++i;
    long value = 0;
    const std::size_t digits = i;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        const int d = ascii::digitValue(c, hex);
        if (d < 0) break;
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + d;
    }
    if (i == digits) return -1;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    static constexpr long kWindows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (value >= 0x80 && value <= 0x9F) return kWindows1252[value - 0x80];
    return value;
}

// Family by family, in the order run() tells them apart by.
enum class HtmlTokenizer::State {
    // text
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    RcdataLessThan,
    RcdataEndTagOpen,
    RawtextLessThan,
    RawtextEndTagOpen,
    // script data's markup and escapes
    ScriptLessThan,
    ScriptEndTagOpen,
    ScriptEscapeStart,
    ScriptEscapeStartDash,
    ScriptEscaped,
    ScriptEscapedDash,
    ScriptEscapedDashDash,
    ScriptEscapedLessThan,
    ScriptEscapedEndTagOpen,
    ScriptDoubleEscapeStart,
    ScriptDoubleEscaped,
    ScriptDoubleEscapedDash,
    ScriptDoubleEscapedDashDash,
    ScriptDoubleEscapedLessThan,
    ScriptDoubleEscapeEnd,
    // tags
    TagOpen,
    EndTagOpen,
    TagName,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    // comments
    BogusComment,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    // doctype
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicIdentifier,
    DoctypePublicIdentifierDoubleQuoted,
    DoctypePublicIdentifierSingleQuoted,
    AfterDoctypePublicIdentifier,
    BetweenDoctypePublicAndSystemIdentifiers,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemIdentifier,
    DoctypeSystemIdentifierDoubleQuoted,
    DoctypeSystemIdentifierSingleQuoted,
    AfterDoctypeSystemIdentifier,
    BogusDoctype,
    // markup declarations and CDATA sections
    MarkupDeclarationOpen,
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd,
};

HtmlTokenizer::HtmlTokenizer(std::string_view page, TokenSink& sink)
    : s_(page), sink_(sink), state_(State::Data) {}

void HtmlTokenizer::setState(TokenizerState state) {
    switch (state) {
        case TokenizerState::Data: state_ = State::Data; break;
        case TokenizerState::Rcdata: state_ = State::Rcdata; break;
        case TokenizerState::Rawtext: state_ = State::Rawtext; break;
        case TokenizerState::ScriptData: state_ = State::ScriptData; break;
        case TokenizerState::Plaintext: state_ = State::Plaintext; break;
        case TokenizerState::CdataSection: state_ = State::CdataSection; break;
    }
}

void HtmlTokenizer::setLastStartTag(std::string_view name) { lastStartTag_.assign(name); }

void HtmlTokenizer::startText(std::size_t at, TextKind kind) {
    if (inText_ && kind == textKind_) return;
    if (inText_) flushText(at);
    inText_ = true;
    textBegin_ = at;
    textKind_ = kind;
}

void HtmlTokenizer::flushText(std::size_t end) {
    if (!inText_) return;
    inText_ = false;
    if (end > textBegin_) sink_.text({textBegin_, end}, textKind_);
}

// The end of the page in a state that keeps reading text.
std::size_t HtmlTokenizer::endOfPage() {
    flushText(s_.size());
    return kDone;
}

void HtmlTokenizer::startTag(bool endTag, std::size_t nameBegin) {
    tag_.endTag = endTag;
    tag_.selfClosing = false;
    tag_.name = {nameBegin, nameBegin};
    tag_.attributes.clear();
    tag_.references.clear();
}

void HtmlTokenizer::startAttribute(std::size_t at) {
    const std::size_t refs = tag_.references.size();
    tag_.attributes.push_back({{at, at}, {}, refs, refs});
}

void HtmlTokenizer::emitTag(std::size_t end) {
    tag_.whole = {markupBegin_, end};
    flushText(markupBegin_);
    state_ = State::Data;
    if (!tag_.endTag) {
        lastStartTag_.resize(tag_.name.size());
        for (std::size_t i = 0; i < tag_.name.size(); ++i)
            lastStartTag_[i] = toLower(s_[tag_.name.begin + i]);
    }
    sink_.tag(tag_);
}

// A tag cut short by the end of the page: no token.
std::size_t HtmlTokenizer::unterminatedTag() {
    flushText(markupBegin_);
    sink_.markup({markupBegin_, s_.size()});
    return kDone;
}

void HtmlTokenizer::startComment(std::size_t dataBegin) { comment_.data = {dataBegin, dataBegin}; }

void HtmlTokenizer::emitComment(std::size_t dataEnd, std::size_t end) {
    comment_.whole = {markupBegin_, end};
    comment_.data.end = std::max(dataEnd, comment_.data.begin);
    flushText(markupBegin_);
    state_ = State::Data;
    sink_.comment(comment_);
}

void HtmlTokenizer::emitDoctype(std::size_t end) {
    doctype_.whole = {markupBegin_, end};
    flushText(markupBegin_);
    state_ = State::Data;
    sink_.doctype(doctype_);
}

// The character reference state and the states it leads to: where reading goes on in the
// return state. Nothing here ends a token, so only whether a reference was decoded matters.
std::size_t HtmlTokenizer::reference(std::size_t at, bool inAttribute) {
    const std::size_t n = s_.size();
    const std::size_t next = at + 1;
    const int c = byteAt(s_, next);
    std::size_t end = 0;
    if (isAlnum(c)) {
        const std::size_t len = longestNamedReference(s_.substr(next));
        if (len == 0) return next;  // the ambiguous ampersand: letters and digits stay text
        end = next + len;
        const int after = byteAt(s_, end);
        // Legacy names without ';' stay as written in an attribute before '=' or alphanumerics.
        if (inAttribute && s_[end - 1] != ';' && (after == '=' || isAlnum(after))) return end;
    } else if (c == '#') {
        std::size_t i = next + 1;
        const bool hex = i < n && (s_[i] == 'x' || s_[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        if (hex)
            while (i < n && isHexDigit(static_cast<unsigned char>(s_[i]))) ++i;
        else
            while (i < n && isDigit(static_cast<unsigned char>(s_[i]))) ++i;
        if (i == digits) return digits;  // "&#" or "&#x" without digits stay text
        if (i < n && s_[i] == ';') ++i;
        end = i;
    } else {
        return next;
    }
    if (inAttribute) {
        tag_.references.push_back({at, end});
        tag_.attributes.back().lastReference = tag_.references.size();
    } else {
        sink_.reference({at, end});
    }
    return end;
}

bool HtmlTokenizer::appropriateEndTag(std::size_t nameBegin, std::size_t nameEnd) const {
    return !lastStartTag_.empty() &&
           equalsIgnoringCase(s_.substr(nameBegin, nameEnd - nameBegin), lastStartTag_);
}

std::size_t HtmlTokenizer::endTagNameEnd(std::size_t from) const {
    while (from < s_.size() && isAlpha(static_cast<unsigned char>(s_[from]))) ++from;
    return from;
}

// An end tag in RCDATA, RAWTEXT or script data: "</" and letters at p. When the letters name the
// element being closed and end where a tag name may, the tag goes on from there; else they are
// text and reading goes on in the given state.
std::size_t HtmlTokenizer::rawEndTag(std::size_t p, State otherwise, TextKind kind) {
    const std::size_t q = endTagNameEnd(p);
    const int t = byteAt(s_, q);
    if ((isWhitespace(t) || t == '/' || t == '>') && appropriateEndTag(p, q)) {
        startTag(true, p);
        tag_.name.end = q;
        if (t == '>')
            emitTag(q + 1);
        else
            state_ = t == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName;
        return q + 1;
    }
    startText(markupBegin_, kind);
    state_ = otherwise;
    return q;
}

// Only run() calls the families, and they are inlined into it: handing the page from one family
// to another is then a jump, where a call and a return cost a page of short tags a fifth of its
// time. After a token a family returns at once: the state is the text's, or the sink's choice.
[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readText(std::size_t p) {
    const std::size_t n = s_.size();
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::Data:
            case State::Rcdata: {
                const bool rc = state_ == State::Rcdata;
                const TextKind kind = rc ? TextKind::Rcdata : TextKind::Data;
                if (c == '&' && references_) {
                    startText(p, kind);
                    p = reference(p, false);
                } else if (c == '<') {
                    markupBegin_ = p++;
                    if (!rc) {
                        state_ = State::TagOpen;
                        return p;
                    }
                    state_ = State::RcdataLessThan;
                } else if (c == kEof) {
                    endedInData_ = !rc;
                    return endOfPage();
                } else {
                    startText(p, kind);
                    if (references_) {
                        while (++p < n && s_[p] != '<' && s_[p] != '&') {}
                    } else {
                        p = std::min(n, s_.find('<', p + 1));
                    }
                }
                break;
            }
            case State::Rawtext:
            case State::ScriptData:
                if (c == '<') {
                    markupBegin_ = p++;
                    state_ = state_ == State::ScriptData ? State::ScriptLessThan
                                                         : State::RawtextLessThan;
                } else if (c == kEof) {
                    return endOfPage();
                } else {
                    startText(p, TextKind::Rawtext);
                    while (++p < n && s_[p] != '<') {}
                }
                break;
            case State::Plaintext:
                if (p < n) startText(p, TextKind::Rawtext);
                return endOfPage();
            case State::RcdataLessThan:
            case State::RawtextLessThan: {
                const bool rc = state_ == State::RcdataLessThan;
                if (c == '/') {
                    ++p;
                    state_ = rc ? State::RcdataEndTagOpen : State::RawtextEndTagOpen;
                } else {
                    startText(markupBegin_, rc ? TextKind::Rcdata : TextKind::Rawtext);
                    state_ = rc ? State::Rcdata : State::Rawtext;
                }
                break;
            }
            case State::RcdataEndTagOpen:
            case State::RawtextEndTagOpen: {
                const bool rc = state_ == State::RcdataEndTagOpen;
                const State back = rc ? State::Rcdata : State::Rawtext;
                const TextKind kind = rc ? TextKind::Rcdata : TextKind::Rawtext;
                if (isAlpha(c)) {
                    p = rawEndTag(p, back, kind);
                } else {
                    startText(markupBegin_, kind);
                    state_ = back;
                }
                break;
            }
            default: return p;
        }
    }
}

[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readScript(std::size_t p) {
    const std::size_t n = s_.size();
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::ScriptLessThan:
                if (c == '/') {
                    ++p;
                    state_ = State::ScriptEndTagOpen;
                } else if (c == '!') {
                    startText(markupBegin_, TextKind::Rawtext);
                    ++p;
                    state_ = State::ScriptEscapeStart;
                } else {
                    startText(markupBegin_, TextKind::Rawtext);
                    state_ = State::ScriptData;
                }
                break;
            case State::ScriptEndTagOpen:
            case State::ScriptEscapedEndTagOpen: {
                const State back =
                    state_ == State::ScriptEndTagOpen ? State::ScriptData : State::ScriptEscaped;
                if (isAlpha(c)) {
                    p = rawEndTag(p, back, TextKind::Rawtext);
                } else {
                    startText(markupBegin_, TextKind::Rawtext);
                    state_ = back;
                }
                break;
            }
            case State::ScriptEscapeStart:
            case State::ScriptEscapeStartDash:
                if (c == '-') {
                    ++p;
                    state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash
                                                                : State::ScriptEscapedDashDash;
                } else {
                    state_ = State::ScriptData;
                }
                break;
            case State::ScriptEscaped:
            case State::ScriptEscapedDash:
            case State::ScriptEscapedDashDash: {
                const State s = state_;
                if (c == kEof) return endOfPage();
                startText(p, TextKind::Rawtext);
                if (c == '-') {
                    ++p;
                    state_ = s == State::ScriptEscaped ? State::ScriptEscapedDash
                                                       : State::ScriptEscapedDashDash;
                } else if (c == '<') {
                    markupBegin_ = p++;
                    state_ = State::ScriptEscapedLessThan;
                } else if (c == '>' && s == State::ScriptEscapedDashDash) {
                    ++p;
                    state_ = State::ScriptData;
                } else {
                    ++p;
                    state_ = State::ScriptEscaped;
                    while (p < n && s_[p] != '-' && s_[p] != '<') ++p;
                }
                break;
            }
            case State::ScriptEscapedLessThan:
                if (c == '/') {
                    ++p;
                    state_ = State::ScriptEscapedEndTagOpen;
                } else if (isAlpha(c)) {
                    state_ = State::ScriptDoubleEscapeStart;
                } else {
                    state_ = State::ScriptEscaped;
                }
                break;
            case State::ScriptDoubleEscapeStart:
            case State::ScriptDoubleEscapeEnd: {
                // Letters then whitespace, '/' or '>': "script" switches between the escaped and
                // the double escaped state; anything else goes back to where it came from.
                const bool start = state_ == State::ScriptDoubleEscapeStart;
                const std::size_t q = endTagNameEnd(p);
                const int t = byteAt(s_, q);
                const bool script = equalsIgnoringCase(s_.substr(p, q - p), "script");
                const State same = start ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                const State other = start ? State::ScriptDoubleEscaped : State::ScriptEscaped;
                if (isWhitespace(t) || t == '/' || t == '>') {
                    p = q + 1;
                    state_ = script ? other : same;
                } else {
                    p = q;
                    state_ = same;
                }
                break;
            }
            case State::ScriptDoubleEscaped:
            case State::ScriptDoubleEscapedDash:
            case State::ScriptDoubleEscapedDashDash:
                if (c == kEof) return endOfPage();
                if (c == '-') {
                    ++p;
                    state_ = state_ == State::ScriptDoubleEscaped
                                 ? State::ScriptDoubleEscapedDash
                                 : State::ScriptDoubleEscapedDashDash;
                } else if (c == '<') {
                    ++p;
                    state_ = State::ScriptDoubleEscapedLessThan;
                } else if (c == '>' && state_ == State::ScriptDoubleEscapedDashDash) {
                    ++p;
                    state_ = State::ScriptData;
                } else {
                    ++p;
                    state_ = State::ScriptDoubleEscaped;
                    while (p < n && s_[p] != '-' && s_[p] != '<') ++p;
                }
                break;
            case State::ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    ++p;
                    state_ = State::ScriptDoubleEscapeEnd;
                } else {
                    state_ = State::ScriptDoubleEscaped;
                }
                break;
            default: return p;
        }
    }
}

[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readTag(std::size_t p) {
    const std::size_t n = s_.size();
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::TagOpen:
                if (c == '!') {
                    ++p;
                    state_ = State::MarkupDeclarationOpen;
                } else if (c == '/') {
                    ++p;
                    state_ = State::EndTagOpen;
                } else if (isAlpha(c)) {
                    startTag(false, p);
                    state_ = State::TagName;
                } else if (c == '?') {
                    startComment(p);
                    state_ = State::BogusComment;
                } else {
                    startText(markupBegin_, TextKind::Data);  // the '<' is text
                    state_ = State::Data;
                    return p;
                }
                break;
            case State::EndTagOpen:
                if (isAlpha(c)) {
                    startTag(true, p);
                    state_ = State::TagName;
                } else if (c == '>') {
                    flushText(markupBegin_);
                    sink_.markup({markupBegin_, ++p});
                    state_ = State::Data;
                } else if (c == kEof) {
                    startText(markupBegin_, TextKind::Data);
                    state_ = State::Data;
                } else {
                    startComment(p);
                    state_ = State::BogusComment;
                }
                break;
            case State::TagName:
                if (isWhitespace(c)) {
                    tag_.name.end = p++;
                    state_ = State::BeforeAttributeName;
                } else if (c == '/') {
                    tag_.name.end = p++;
                    state_ = State::SelfClosingStartTag;
                } else if (c == '>') {
                    tag_.name.end = p++;
                    emitTag(p);
                    return p;
                } else if (c == kEof) {
                    return unterminatedTag();
                } else {
                    ++p;
                }
                break;
            case State::BeforeAttributeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '/' || c == '>' || c == kEof) {
                    state_ = State::AfterAttributeName;
                } else {
                    startAttribute(p);
                    if (c == '=') ++p;  // a name may begin with '='
                    state_ = State::AttributeName;
                }
                break;
            case State::AttributeName:
                if (isWhitespace(c) || c == '/' || c == '>' || c == kEof) {
                    tag_.attributes.back().name.end = p;
                    state_ = State::AfterAttributeName;
                } else if (c == '=') {
                    tag_.attributes.back().name.end = p++;
                    state_ = State::BeforeAttributeValue;
                } else {
                    ++p;
                }
                break;
            case State::AfterAttributeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '/') {
                    ++p;
                    state_ = State::SelfClosingStartTag;
                } else if (c == '=') {
                    ++p;
                    state_ = State::BeforeAttributeValue;
                } else if (c == '>') {
                    emitTag(++p);
                    return p;
                } else if (c == kEof) {
                    return unterminatedTag();
                } else {
                    startAttribute(p);
                    state_ = State::AttributeName;
                }
                break;
            case State::BeforeAttributeValue:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '"' || c == '\'') {
                    ++p;
                    tag_.attributes.back().value = {p, p};
                    state_ = c == '"' ? State::AttributeValueDoubleQuoted
                                      : State::AttributeValueSingleQuoted;
                } else if (c == '>') {
                    emitTag(++p);
                    return p;
                } else {
                    tag_.attributes.back().value = {p, p};
                    state_ = State::AttributeValueUnquoted;
                }
                break;
            case State::AttributeValueDoubleQuoted:
            case State::AttributeValueSingleQuoted: {
                const char quote = state_ == State::AttributeValueDoubleQuoted ? '"' : '\'';
                if (c == quote) {
                    tag_.attributes.back().value.end = p++;
                    state_ = State::AfterAttributeValueQuoted;
                } else if (c == '&' && references_) {
                    p = reference(p, true);
                } else if (c == kEof) {
                    return unterminatedTag();
                } else if (references_) {
                    while (++p < n && s_[p] != quote && s_[p] != '&') {}
                } else {
                    p = std::min(n, s_.find(quote, p + 1));
                }
                break;
            }
            case State::AttributeValueUnquoted:
                if (isWhitespace(c)) {
                    tag_.attributes.back().value.end = p++;
                    state_ = State::BeforeAttributeName;
                } else if (c == '&' && references_) {
                    p = reference(p, true);
                } else if (c == '>') {
                    tag_.attributes.back().value.end = p++;
                    emitTag(p);
                    return p;
                } else if (c == kEof) {
                    return unterminatedTag();
                } else {
                    ++p;
                }
                break;
            case State::AfterAttributeValueQuoted:
                if (isWhitespace(c)) {
                    ++p;
                    state_ = State::BeforeAttributeName;
                } else if (c == '/') {
                    ++p;
                    state_ = State::SelfClosingStartTag;
                } else if (c == '>') {
                    emitTag(++p);
                    return p;
                } else if (c == kEof) {
                    return unterminatedTag();
                } else {
                    state_ = State::BeforeAttributeName;
                }
                break;
            case State::SelfClosingStartTag:
                if (c == '>') {
                    tag_.selfClosing = true;
                    emitTag(++p);
                    return p;
                } else if (c == kEof) {
                    return unterminatedTag();
                } else {
                    state_ = State::BeforeAttributeName;
                }
                break;
            default: return p;
        }
    }
}

[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readComment(std::size_t p) {
    const std::size_t n = s_.size();
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::BogusComment:
                if (c == '>') {
                    emitComment(p, p + 1);
                    return p + 1;
                } else if (c == kEof) {
                    emitComment(n, n);
                    return kDone;
                } else {
                    while (++p < n && s_[p] != '>') {}
                }
                break;
            case State::CommentStart:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentStartDash;
                } else if (c == '>') {
                    emitComment(comment_.data.begin, ++p);
                    return p;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentStartDash:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentEnd;
                } else if (c == '>') {
                    emitComment(comment_.data.begin, ++p);
                    return p;
                } else if (c == kEof) {
                    emitComment(comment_.data.begin, n);
                    return kDone;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::Comment:
                if (c == '<') {
                    ++p;
                    state_ = State::CommentLessThan;
                } else if (c == '-') {
                    ++p;
                    state_ = State::CommentEndDash;
                } else if (c == kEof) {
                    emitComment(n, n);
                    return kDone;
                } else {
                    while (++p < n && s_[p] != '<' && s_[p] != '-') {}
                }
                break;
            case State::CommentLessThan:
                if (c == '!') {
                    ++p;
                    state_ = State::CommentLessThanBang;
                } else if (c == '<') {
                    ++p;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentLessThanBang:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentLessThanBangDash;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentLessThanBangDash:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentLessThanBangDashDash;
                } else {
                    state_ = State::CommentEndDash;
                }
                break;
            case State::CommentLessThanBangDashDash: state_ = State::CommentEnd; break;
            case State::CommentEndDash:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentEnd;
                } else if (c == kEof) {
                    emitComment(n - 1, n);
                    return kDone;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentEnd:
                if (c == '>') {
                    emitComment(p - 2, p + 1);
                    return p + 1;
                } else if (c == '!') {
                    ++p;
                    state_ = State::CommentEndBang;
                } else if (c == '-') {
                    ++p;
                } else if (c == kEof) {
                    emitComment(n - 2, n);
                    return kDone;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentEndBang:
                if (c == '-') {
                    ++p;
                    state_ = State::CommentEndDash;
                } else if (c == '>') {
                    emitComment(p - 3, p + 1);
                    return p + 1;
                } else if (c == kEof) {
                    emitComment(n - 3, n);
                    return kDone;
                } else {
                    state_ = State::Comment;
                }
                break;
            default: return p;
        }
    }
}

[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readDoctype(std::size_t p) {
    const std::size_t n = s_.size();
    // A doctype cut short by '>' or the end of the page.
    auto quirks = [this](std::size_t end) {
        doctype_.forceQuirks = true;
        emitDoctype(end);
    };
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::Doctype:
                if (isWhitespace(c)) {
                    ++p;
                    state_ = State::BeforeDoctypeName;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else {
                    state_ = State::BeforeDoctypeName;
                }
                break;
            case State::BeforeDoctypeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    quirks(++p);
                    return p;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else {
                    doctype_.hasName = true;
                    doctype_.name = {p, p + 1};
                    ++p;
                    state_ = State::DoctypeName;
                }
                break;
            case State::DoctypeName:
                if (isWhitespace(c)) {
                    doctype_.name.end = p++;
                    state_ = State::AfterDoctypeName;
                } else if (c == '>') {
                    doctype_.name.end = p++;
                    emitDoctype(p);
                    return p;
                } else if (c == kEof) {
                    doctype_.name.end = n;
                    quirks(n);
                    return kDone;
                } else {
                    ++p;
                }
                break;
            case State::AfterDoctypeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    emitDoctype(++p);
                    return p;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else if (equalsIgnoringCase(s_.substr(p, 6), "public")) {
                    p += 6;
                    state_ = State::AfterDoctypePublicKeyword;
                } else if (equalsIgnoringCase(s_.substr(p, 6), "system")) {
                    p += 6;
                    state_ = State::AfterDoctypeSystemKeyword;
                } else {
                    doctype_.forceQuirks = true;
                    state_ = State::BogusDoctype;
                }
                break;
            case State::AfterDoctypePublicKeyword:
            case State::BeforeDoctypePublicIdentifier:
            case State::AfterDoctypeSystemKeyword:
            case State::BeforeDoctypeSystemIdentifier: {
                const bool system = state_ == State::AfterDoctypeSystemKeyword ||
                                    state_ == State::BeforeDoctypeSystemIdentifier;
                const bool keyword = state_ == State::AfterDoctypePublicKeyword ||
                                     state_ == State::AfterDoctypeSystemKeyword;
                if (isWhitespace(c)) {
                    ++p;
                    if (keyword)
                        state_ = system ? State::BeforeDoctypeSystemIdentifier
                                        : State::BeforeDoctypePublicIdentifier;
                } else if (c == '"' || c == '\'') {
                    ++p;
                    if (system) {
                        doctype_.hasSystemId = true;
                        doctype_.systemId = {p, p};
                        state_ = c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                                          : State::DoctypeSystemIdentifierSingleQuoted;
                    } else {
                        doctype_.hasPublicId = true;
                        doctype_.publicId = {p, p};
                        state_ = c == '"' ? State::DoctypePublicIdentifierDoubleQuoted
                                          : State::DoctypePublicIdentifierSingleQuoted;
                    }
                } else if (c == '>') {
                    quirks(++p);
                    return p;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else {
                    doctype_.forceQuirks = true;
                    state_ = State::BogusDoctype;
                }
                break;
            }
            case State::DoctypePublicIdentifierDoubleQuoted:
            case State::DoctypePublicIdentifierSingleQuoted:
            case State::DoctypeSystemIdentifierDoubleQuoted:
            case State::DoctypeSystemIdentifierSingleQuoted: {
                const bool system = state_ == State::DoctypeSystemIdentifierDoubleQuoted ||
                                    state_ == State::DoctypeSystemIdentifierSingleQuoted;
                const char quote = state_ == State::DoctypePublicIdentifierDoubleQuoted ||
                                           state_ == State::DoctypeSystemIdentifierDoubleQuoted
                                       ? '"'
                                       : '\'';
                Span& id = system ? doctype_.systemId : doctype_.publicId;
                if (c == quote) {
                    id.end = p++;
                    state_ = system ? State::AfterDoctypeSystemIdentifier
                                    : State::AfterDoctypePublicIdentifier;
                } else if (c == '>') {
                    id.end = p++;
                    quirks(p);
                    return p;
                } else if (c == kEof) {
                    id.end = n;
                    quirks(n);
                    return kDone;
                } else {
                    ++p;
                }
                break;
            }
            case State::AfterDoctypePublicIdentifier:
            case State::BetweenDoctypePublicAndSystemIdentifiers:
                if (isWhitespace(c)) {
                    ++p;
                    state_ = State::BetweenDoctypePublicAndSystemIdentifiers;
                } else if (c == '>') {
                    emitDoctype(++p);
                    return p;
                } else if (c == '"' || c == '\'') {
                    ++p;
                    doctype_.hasSystemId = true;
                    doctype_.systemId = {p, p};
                    state_ = c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                                      : State::DoctypeSystemIdentifierSingleQuoted;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else {
                    doctype_.forceQuirks = true;
                    state_ = State::BogusDoctype;
                }
                break;
            case State::AfterDoctypeSystemIdentifier:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    emitDoctype(++p);
                    return p;
                } else if (c == kEof) {
                    quirks(n);
                    return kDone;
                } else {
                    state_ = State::BogusDoctype;
                }
                break;
            case State::BogusDoctype:
                if (c == '>') {
                    emitDoctype(++p);
                    return p;
                } else if (c == kEof) {
                    emitDoctype(n);
                    return kDone;
                } else {
                    ++p;
                }
                break;
            default: return p;
        }
    }
}

[[gnu::always_inline]] inline std::size_t HtmlTokenizer::readDeclaration(std::size_t p) {
    const std::size_t n = s_.size();
    for (;;) {
        const int c = byteAt(s_, p);
        switch (state_) {
            case State::MarkupDeclarationOpen: {
                const std::string_view rest = s_.substr(p);
                if (rest.substr(0, 2) == "--") {
                    p += 2;
                    startComment(p);
                    state_ = State::CommentStart;
                } else if (equalsIgnoringCase(rest.substr(0, 7), "doctype")) {
                    p += 7;
                    doctype_ = Doctype{};
                    state_ = State::Doctype;
                } else if (foreign_ && rest.substr(0, 7) == "[CDATA[") {
                    flushText(markupBegin_);
                    p += 7;
                    sink_.markup({markupBegin_, p});
                    state_ = State::CdataSection;
                } else {
                    startComment(p);
                    state_ = State::BogusComment;
                }
                break;
            }
            case State::CdataSection:
                if (!inText_) startText(p, TextKind::Cdata);
                if (c == ']') {
                    ++p;
                    state_ = State::CdataSectionBracket;
                } else if (c == kEof) {
                    return endOfPage();
                } else {
                    while (++p < n && s_[p] != ']') {}
                }
                break;
            case State::CdataSectionBracket:
                if (c == ']') {
                    ++p;
                    state_ = State::CdataSectionEnd;
                } else {
                    state_ = State::CdataSection;
                }
                break;
            case State::CdataSectionEnd:
                if (c == ']') {
                    ++p;
                } else if (c == '>') {
                    flushText(p - 2);
                    sink_.markup({p - 2, p + 1});
                    ++p;
                    state_ = State::Data;
                } else {
                    state_ = State::CdataSection;
                }
                break;
            default: return p;
        }
    }
}

void HtmlTokenizer::run() {
    // The states are declared family by family; each family reads on until the state leaves it.
    for (std::size_t p = 0; p != kDone;) {
        if (state_ < State::ScriptLessThan)
            p = readText(p);
        else if (state_ < State::TagOpen)
            p = readScript(p);
        else if (state_ < State::BogusComment)
            p = readTag(p);
        else if (state_ < State::Doctype)
            p = readComment(p);
        else if (state_ < State::MarkupDeclarationOpen)
            p = readDoctype(p);
        else
            p = readDeclaration(p);
    }
}

}  // namespace talvora::markup
