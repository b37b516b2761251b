#include "transform/markup/html_tokenizer.h"

#include <algorithm>

#include "transform/markup/html_entities.h"

namespace talvora::markup {

std::size_t longestNamedReference(std::string_view text) {
    // Names are ASCII letters and digits, most of them ending in ';'.
    std::size_t run = 0;
    while (run < text.size() && run < 32 &&
           (std::isalnum(static_cast<unsigned char>(text[run])) != 0))
        ++run;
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
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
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

namespace {

constexpr int kEof = -1;

bool isWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '\r'; }
bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlnum(int c) { return isAlpha(c) || isDigit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lowerB[i]) return false;
    return true;
}

}  // namespace

enum class HtmlTokenizer::State {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    RcdataLessThan,
    RcdataEndTagOpen,
    RawtextLessThan,
    RawtextEndTagOpen,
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
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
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
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd,
};

HtmlTokenizer::HtmlTokenizer(std::string_view page, TokenSink& sink)
    : s_(page), sink_(sink), state_(static_cast<int>(State::Data)) {}

void HtmlTokenizer::setState(TokenizerState state) {
    State s = State::Data;
    switch (state) {
        case TokenizerState::Data: s = State::Data; break;
        case TokenizerState::Rcdata: s = State::Rcdata; break;
        case TokenizerState::Rawtext: s = State::Rawtext; break;
        case TokenizerState::ScriptData: s = State::ScriptData; break;
        case TokenizerState::Plaintext: s = State::Plaintext; break;
        case TokenizerState::CdataSection: s = State::CdataSection; break;
    }
    state_ = static_cast<int>(s);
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

void HtmlTokenizer::emitTag(std::size_t end) {
    tag_.whole = {markupBegin_, end};
    flushText(markupBegin_);
    state_ = static_cast<int>(State::Data);
    if (!tag_.endTag) {
        lastStartTag_.resize(tag_.name.size());
        for (std::size_t i = 0; i < tag_.name.size(); ++i)
            lastStartTag_[i] = lower(s_[tag_.name.begin + i]);
    }
    sink_.tag(tag_);
}

void HtmlTokenizer::emitComment(std::size_t dataEnd, std::size_t end) {
    comment_.whole = {markupBegin_, end};
    comment_.data.end = std::max(dataEnd, comment_.data.begin);
    flushText(markupBegin_);
    state_ = static_cast<int>(State::Data);
    sink_.comment(comment_);
}

void HtmlTokenizer::emitDoctype(std::size_t end) {
    doctype_.whole = {markupBegin_, end};
    flushText(markupBegin_);
    state_ = static_cast<int>(State::Data);
    sink_.doctype(doctype_);
}

// The character reference state and the states it leads to: where reading goes on in the
// return state. Nothing here ends a token, so only whether a reference was decoded matters.
std::size_t HtmlTokenizer::reference(std::size_t at, bool inAttribute) {
    const std::size_t n = s_.size();
    const std::size_t next = at + 1;
    const int c = next < n ? static_cast<unsigned char>(s_[next]) : kEof;
    std::size_t end = 0;
    if (isAlnum(c)) {
        const std::size_t len = longestNamedReference(s_.substr(next));
        if (len == 0) return next;  // the ambiguous ampersand: letters and digits stay text
        end = next + len;
        const int after = end < n ? static_cast<unsigned char>(s_[end]) : kEof;
        // Legacy names without ';' stay as written in an attribute before '=' or alphanumerics.
        if (inAttribute && s_[end - 1] != ';' && (after == '=' || isAlnum(after))) return end;
    } else if (c == '#') {
        std::size_t i = next + 1;
        const bool hex = i < n && (s_[i] == 'x' || s_[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        while (i < n && (hex ? isHexDigit(static_cast<unsigned char>(s_[i]))
                             : isDigit(static_cast<unsigned char>(s_[i]))))
            ++i;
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

void HtmlTokenizer::run() {
    const std::size_t n = s_.size();
    std::size_t p = 0;
    auto startTag = [this](bool endTag, std::size_t nameBegin) {
        tag_.endTag = endTag;
        tag_.selfClosing = false;
        tag_.name = {nameBegin, nameBegin};
        tag_.attributes.clear();
        tag_.references.clear();
    };
    auto startAttribute = [this](std::size_t at) {
        const std::size_t refs = tag_.references.size();
        tag_.attributes.push_back({{at, at}, {}, refs, refs});
    };
    auto startComment = [this](std::size_t dataBegin) { comment_.data = {dataBegin, dataBegin}; };
    auto unterminated = [this, n]() {  // a tag cut short by the end of the page: no token
        flushText(markupBegin_);
        sink_.markup({markupBegin_, n});
    };
    // An end tag in RCDATA, RAWTEXT or script data: "</" and letters at p. When the letters name
    // the element being closed and end where a tag name may, the tag goes on from there; else
    // they are text and reading goes on in the given state.
    auto rawEndTag = [&](State otherwise, TextKind kind) {
        const std::size_t q = endTagNameEnd(p);
        const int t = q < n ? static_cast<unsigned char>(s_[q]) : kEof;
        if ((isWhitespace(t) || t == '/' || t == '>') && appropriateEndTag(p, q)) {
            startTag(true, p);
            tag_.name.end = q;
            p = q + 1;
            if (t == '>')
                emitTag(p);
            else
                state_ = static_cast<int>(t == '/' ? State::SelfClosingStartTag
                                                   : State::BeforeAttributeName);
        } else {
            startText(markupBegin_, kind);
            p = q;
            state_ = static_cast<int>(otherwise);
        }
    };

    for (;;) {
        const int c = p < n ? static_cast<unsigned char>(s_[p]) : kEof;
        auto go = [this](State s) { state_ = static_cast<int>(s); };
        switch (static_cast<State>(state_)) {
            case State::Data:
                if (c == '&' && references_) {
                    startText(p, TextKind::Data);
                    p = reference(p, false);
                } else if (c == '<') {
                    markupBegin_ = p++;
                    go(State::TagOpen);
                } else if (c == kEof) {
                    flushText(n);
                    return;
                } else {
                    startText(p, TextKind::Data);
                    if (references_) {
                        while (++p < n && s_[p] != '<' && s_[p] != '&') {}
                    } else {
                        p = std::min(n, s_.find('<', p + 1));
                    }
                }
                break;
            case State::Rcdata:
                if (c == '&' && references_) {
                    startText(p, TextKind::Rcdata);
                    p = reference(p, false);
                } else if (c == '<') {
                    markupBegin_ = p++;
                    go(State::RcdataLessThan);
                } else if (c == kEof) {
                    flushText(n);
                    return;
                } else {
                    startText(p, TextKind::Rcdata);
                    if (references_) {
                        while (++p < n && s_[p] != '<' && s_[p] != '&') {}
                    } else {
                        p = std::min(n, s_.find('<', p + 1));
                    }
                }
                break;
            case State::Rawtext:
            case State::ScriptData: {
                const bool script = static_cast<State>(state_) == State::ScriptData;
                if (c == '<') {
                    markupBegin_ = p++;
                    go(script ? State::ScriptLessThan : State::RawtextLessThan);
                } else if (c == kEof) {
                    flushText(n);
                    return;
                } else {
                    startText(p, TextKind::Rawtext);
                    while (++p < n && s_[p] != '<') {}
                }
                break;
            }
            case State::Plaintext:
                if (p < n) startText(p, TextKind::Rawtext);
                flushText(n);
                return;

            case State::TagOpen:
                if (c == '!') {
                    ++p;
                    go(State::MarkupDeclarationOpen);
                } else if (c == '/') {
                    ++p;
                    go(State::EndTagOpen);
                } else if (isAlpha(c)) {
                    startTag(false, p);
                    go(State::TagName);
                } else if (c == '?') {
                    startComment(p);
                    go(State::BogusComment);
                } else {
                    startText(markupBegin_, TextKind::Data);  // the '<' is text
                    go(State::Data);
                }
                break;
            case State::EndTagOpen:
                if (isAlpha(c)) {
                    startTag(true, p);
                    go(State::TagName);
                } else if (c == '>') {
                    flushText(markupBegin_);
                    sink_.markup({markupBegin_, ++p});
                    go(State::Data);
                } else if (c == kEof) {
                    startText(markupBegin_, TextKind::Data);
                    go(State::Data);
                } else {
                    startComment(p);
                    go(State::BogusComment);
                }
                break;
            case State::TagName:
                if (isWhitespace(c)) {
                    tag_.name.end = p++;
                    go(State::BeforeAttributeName);
                } else if (c == '/') {
                    tag_.name.end = p++;
                    go(State::SelfClosingStartTag);
                } else if (c == '>') {
                    tag_.name.end = p++;
                    emitTag(p);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    ++p;
                }
                break;

            case State::RcdataLessThan:
            case State::RawtextLessThan: {
                const bool rc = static_cast<State>(state_) == State::RcdataLessThan;
                if (c == '/') {
                    ++p;
                    go(rc ? State::RcdataEndTagOpen : State::RawtextEndTagOpen);
                } else {
                    startText(markupBegin_, rc ? TextKind::Rcdata : TextKind::Rawtext);
                    go(rc ? State::Rcdata : State::Rawtext);
                }
                break;
            }
            case State::RcdataEndTagOpen:
            case State::RawtextEndTagOpen: {
                const bool rc = static_cast<State>(state_) == State::RcdataEndTagOpen;
                const State back = rc ? State::Rcdata : State::Rawtext;
                const TextKind kind = rc ? TextKind::Rcdata : TextKind::Rawtext;
                if (isAlpha(c)) {
                    rawEndTag(back, kind);
                } else {
                    startText(markupBegin_, kind);
                    go(back);
                }
                break;
            }

            case State::ScriptLessThan:
                if (c == '/') {
                    ++p;
                    go(State::ScriptEndTagOpen);
                } else if (c == '!') {
                    startText(markupBegin_, TextKind::Rawtext);
                    ++p;
                    go(State::ScriptEscapeStart);
                } else {
                    startText(markupBegin_, TextKind::Rawtext);
                    go(State::ScriptData);
                }
                break;
            case State::ScriptEndTagOpen:
                if (isAlpha(c)) {
                    rawEndTag(State::ScriptData, TextKind::Rawtext);
                } else {
                    startText(markupBegin_, TextKind::Rawtext);
                    go(State::ScriptData);
                }
                break;
            case State::ScriptEscapeStart:
                if (c == '-') {
                    ++p;
                    go(State::ScriptEscapeStartDash);
                } else {
                    go(State::ScriptData);
                }
                break;
            case State::ScriptEscapeStartDash:
                if (c == '-') {
                    ++p;
                    go(State::ScriptEscapedDashDash);
                } else {
                    go(State::ScriptData);
                }
                break;
            case State::ScriptEscaped:
            case State::ScriptEscapedDash:
            case State::ScriptEscapedDashDash: {
                const State s = static_cast<State>(state_);
                if (c == kEof) {
                    flushText(n);
                    return;
                }
                startText(p, TextKind::Rawtext);
                if (c == '-') {
                    ++p;
                    go(s == State::ScriptEscaped ? State::ScriptEscapedDash
                                                 : State::ScriptEscapedDashDash);
                } else if (c == '<') {
                    markupBegin_ = p++;
                    go(State::ScriptEscapedLessThan);
                } else if (c == '>' && s == State::ScriptEscapedDashDash) {
                    ++p;
                    go(State::ScriptData);
                } else {
                    ++p;
                    go(State::ScriptEscaped);
                    while (p < n && s_[p] != '-' && s_[p] != '<') ++p;
                }
                break;
            }
            case State::ScriptEscapedLessThan:
                if (c == '/') {
                    ++p;
                    go(State::ScriptEscapedEndTagOpen);
                } else if (isAlpha(c)) {
                    go(State::ScriptDoubleEscapeStart);
                } else {
                    go(State::ScriptEscaped);
                }
                break;
            case State::ScriptEscapedEndTagOpen:
                if (isAlpha(c)) {
                    rawEndTag(State::ScriptEscaped, TextKind::Rawtext);
                } else {
                    startText(markupBegin_, TextKind::Rawtext);
                    go(State::ScriptEscaped);
                }
                break;
            case State::ScriptDoubleEscapeStart:
            case State::ScriptDoubleEscapeEnd: {
                // Letters then whitespace, '/' or '>': "script" switches between the escaped and
                // the double escaped state; anything else goes back to where it came from.
                const bool start = static_cast<State>(state_) == State::ScriptDoubleEscapeStart;
                const std::size_t q = endTagNameEnd(p);
                const int t = q < n ? static_cast<unsigned char>(s_[q]) : kEof;
                const bool script = equalsIgnoringCase(s_.substr(p, q - p), "script");
                const State same = start ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                const State other = start ? State::ScriptDoubleEscaped : State::ScriptEscaped;
                if (isWhitespace(t) || t == '/' || t == '>') {
                    p = q + 1;
                    go(script ? other : same);
                } else {
                    p = q;
                    go(same);
                }
                break;
            }
            case State::ScriptDoubleEscaped:
            case State::ScriptDoubleEscapedDash:
            case State::ScriptDoubleEscapedDashDash: {
                const State s = static_cast<State>(state_);
                if (c == kEof) {
                    flushText(n);
                    return;
                }
                if (c == '-') {
                    ++p;
                    go(s == State::ScriptDoubleEscaped ? State::ScriptDoubleEscapedDash
                                                       : State::ScriptDoubleEscapedDashDash);
                } else if (c == '<') {
                    ++p;
                    go(State::ScriptDoubleEscapedLessThan);
                } else if (c == '>' && s == State::ScriptDoubleEscapedDashDash) {
                    ++p;
                    go(State::ScriptData);
                } else {
                    ++p;
                    go(State::ScriptDoubleEscaped);
                    while (p < n && s_[p] != '-' && s_[p] != '<') ++p;
                }
                break;
            }
            case State::ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    ++p;
                    go(State::ScriptDoubleEscapeEnd);
                } else {
                    go(State::ScriptDoubleEscaped);
                }
                break;

            case State::BeforeAttributeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '/' || c == '>' || c == kEof) {
                    go(State::AfterAttributeName);
                } else {
                    startAttribute(p);
                    if (c == '=') ++p;  // a name may begin with '='
                    go(State::AttributeName);
                }
                break;
            case State::AttributeName:
                if (isWhitespace(c) || c == '/' || c == '>' || c == kEof) {
                    tag_.attributes.back().name.end = p;
                    go(State::AfterAttributeName);
                } else if (c == '=') {
                    tag_.attributes.back().name.end = p++;
                    go(State::BeforeAttributeValue);
                } else {
                    ++p;
                }
                break;
            case State::AfterAttributeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '/') {
                    ++p;
                    go(State::SelfClosingStartTag);
                } else if (c == '=') {
                    ++p;
                    go(State::BeforeAttributeValue);
                } else if (c == '>') {
                    emitTag(++p);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    startAttribute(p);
                    go(State::AttributeName);
                }
                break;
            case State::BeforeAttributeValue:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '"' || c == '\'') {
                    ++p;
                    tag_.attributes.back().value = {p, p};
                    go(c == '"' ? State::AttributeValueDoubleQuoted
                                : State::AttributeValueSingleQuoted);
                } else if (c == '>') {
                    emitTag(++p);
                } else {
                    tag_.attributes.back().value = {p, p};
                    go(State::AttributeValueUnquoted);
                }
                break;
            case State::AttributeValueDoubleQuoted:
            case State::AttributeValueSingleQuoted: {
                const char quote =
                    static_cast<State>(state_) == State::AttributeValueDoubleQuoted ? '"' : '\'';
                if (c == quote) {
                    tag_.attributes.back().value.end = p++;
                    go(State::AfterAttributeValueQuoted);
                } else if (c == '&' && references_) {
                    p = reference(p, true);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    while (++p < n && s_[p] != quote && (s_[p] != '&' || !references_)) {}
                }
                break;
            }
            case State::AttributeValueUnquoted:
                if (isWhitespace(c)) {
                    tag_.attributes.back().value.end = p++;
                    go(State::BeforeAttributeName);
                } else if (c == '&' && references_) {
                    p = reference(p, true);
                } else if (c == '>') {
                    tag_.attributes.back().value.end = p++;
                    emitTag(p);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    ++p;
                }
                break;
            case State::AfterAttributeValueQuoted:
                if (isWhitespace(c)) {
                    ++p;
                    go(State::BeforeAttributeName);
                } else if (c == '/') {
                    ++p;
                    go(State::SelfClosingStartTag);
                } else if (c == '>') {
                    emitTag(++p);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    go(State::BeforeAttributeName);
                }
                break;
            case State::SelfClosingStartTag:
                if (c == '>') {
                    tag_.selfClosing = true;
                    emitTag(++p);
                } else if (c == kEof) {
                    unterminated();
                    return;
                } else {
                    go(State::BeforeAttributeName);
                }
                break;

            case State::BogusComment:
                if (c == '>') {
                    emitComment(p, p + 1);
                    ++p;
                } else if (c == kEof) {
                    emitComment(n, n);
                    return;
                } else {
                    while (++p < n && s_[p] != '>') {}
                }
                break;
            case State::MarkupDeclarationOpen: {
                const std::string_view rest = s_.substr(p);
                if (rest.substr(0, 2) == "--") {
                    p += 2;
                    startComment(p);
                    go(State::CommentStart);
                } else if (equalsIgnoringCase(rest.substr(0, 7), "doctype")) {
                    p += 7;
                    doctype_ = Doctype{};
                    go(State::Doctype);
                } else if (foreign_ && rest.substr(0, 7) == "[CDATA[") {
                    flushText(markupBegin_);
                    p += 7;
                    sink_.markup({markupBegin_, p});
                    go(State::CdataSection);
                } else {
                    startComment(p);
                    go(State::BogusComment);
                }
                break;
            }
            case State::CommentStart:
                if (c == '-') {
                    ++p;
                    go(State::CommentStartDash);
                } else if (c == '>') {
                    emitComment(comment_.data.begin, ++p);
                } else {
                    go(State::Comment);
                }
                break;
            case State::CommentStartDash:
                if (c == '-') {
                    ++p;
                    go(State::CommentEnd);
                } else if (c == '>') {
                    emitComment(comment_.data.begin, ++p);
                } else if (c == kEof) {
                    emitComment(comment_.data.begin, n);
                    return;
                } else {
                    go(State::Comment);
                }
                break;
            case State::Comment:
                if (c == '<') {
                    ++p;
                    go(State::CommentLessThan);
                } else if (c == '-') {
                    ++p;
                    go(State::CommentEndDash);
                } else if (c == kEof) {
                    emitComment(n, n);
                    return;
                } else {
                    while (++p < n && s_[p] != '<' && s_[p] != '-') {}
                }
                break;
            case State::CommentLessThan:
                if (c == '!') {
                    ++p;
                    go(State::CommentLessThanBang);
                } else if (c == '<') {
                    ++p;
                } else {
                    go(State::Comment);
                }
                break;
            case State::CommentLessThanBang:
                if (c == '-') {
                    ++p;
                    go(State::CommentLessThanBangDash);
                } else {
                    go(State::Comment);
                }
                break;
            case State::CommentLessThanBangDash:
                if (c == '-') {
                    ++p;
                    go(State::CommentLessThanBangDashDash);
                } else {
                    go(State::CommentEndDash);
                }
                break;
            case State::CommentLessThanBangDashDash: go(State::CommentEnd); break;
            case State::CommentEndDash:
                if (c == '-') {
                    ++p;
                    go(State::CommentEnd);
                } else if (c == kEof) {
                    emitComment(n - 1, n);
                    return;
                } else {
                    go(State::Comment);
                }
                break;
            case State::CommentEnd:
                if (c == '>') {
                    emitComment(p - 2, p + 1);
                    ++p;
                } else if (c == '!') {
                    ++p;
                    go(State::CommentEndBang);
                } else if (c == '-') {
                    ++p;
                } else if (c == kEof) {
                    emitComment(n - 2, n);
                    return;
                } else {
                    go(State::Comment);
                }
                break;
            case State::CommentEndBang:
                if (c == '-') {
                    ++p;
                    go(State::CommentEndDash);
                } else if (c == '>') {
                    emitComment(p - 3, p + 1);
                    ++p;
                } else if (c == kEof) {
                    emitComment(n - 3, n);
                    return;
                } else {
                    go(State::Comment);
                }
                break;

            case State::Doctype:
                if (isWhitespace(c)) {
                    ++p;
                    go(State::BeforeDoctypeName);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    go(State::BeforeDoctypeName);
                }
                break;
            case State::BeforeDoctypeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    doctype_.forceQuirks = true;
                    emitDoctype(++p);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    doctype_.hasName = true;
                    doctype_.name = {p, p + 1};
                    ++p;
                    go(State::DoctypeName);
                }
                break;
            case State::DoctypeName:
                if (isWhitespace(c)) {
                    doctype_.name.end = p++;
                    go(State::AfterDoctypeName);
                } else if (c == '>') {
                    doctype_.name.end = p++;
                    emitDoctype(p);
                } else if (c == kEof) {
                    doctype_.name.end = n;
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    ++p;
                }
                break;
            case State::AfterDoctypeName:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    emitDoctype(++p);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else if (equalsIgnoringCase(s_.substr(p, 6), "public")) {
                    p += 6;
                    go(State::AfterDoctypePublicKeyword);
                } else if (equalsIgnoringCase(s_.substr(p, 6), "system")) {
                    p += 6;
                    go(State::AfterDoctypeSystemKeyword);
                } else {
                    doctype_.forceQuirks = true;
                    go(State::BogusDoctype);
                }
                break;
            case State::AfterDoctypePublicKeyword:
            case State::BeforeDoctypePublicIdentifier:
            case State::AfterDoctypeSystemKeyword:
            case State::BeforeDoctypeSystemIdentifier: {
                const State s = static_cast<State>(state_);
                const bool system = s == State::AfterDoctypeSystemKeyword ||
                                    s == State::BeforeDoctypeSystemIdentifier;
                const bool keyword =
                    s == State::AfterDoctypePublicKeyword || s == State::AfterDoctypeSystemKeyword;
                if (isWhitespace(c)) {
                    ++p;
                    if (keyword)
                        go(system ? State::BeforeDoctypeSystemIdentifier
                                  : State::BeforeDoctypePublicIdentifier);
                } else if (c == '"' || c == '\'') {
                    ++p;
                    if (system) {
                        doctype_.hasSystemId = true;
                        doctype_.systemId = {p, p};
                        go(c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                                    : State::DoctypeSystemIdentifierSingleQuoted);
                    } else {
                        doctype_.hasPublicId = true;
                        doctype_.publicId = {p, p};
                        go(c == '"' ? State::DoctypePublicIdentifierDoubleQuoted
                                    : State::DoctypePublicIdentifierSingleQuoted);
                    }
                } else if (c == '>') {
                    doctype_.forceQuirks = true;
                    emitDoctype(++p);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    doctype_.forceQuirks = true;
                    go(State::BogusDoctype);
                }
                break;
            }
            case State::DoctypePublicIdentifierDoubleQuoted:
            case State::DoctypePublicIdentifierSingleQuoted:
            case State::DoctypeSystemIdentifierDoubleQuoted:
            case State::DoctypeSystemIdentifierSingleQuoted: {
                const State s = static_cast<State>(state_);
                const bool system = s == State::DoctypeSystemIdentifierDoubleQuoted ||
                                    s == State::DoctypeSystemIdentifierSingleQuoted;
                const char quote = s == State::DoctypePublicIdentifierDoubleQuoted ||
                                           s == State::DoctypeSystemIdentifierDoubleQuoted
                                       ? '"'
                                       : '\'';
                Span& id = system ? doctype_.systemId : doctype_.publicId;
                if (c == quote) {
                    id.end = p++;
                    go(system ? State::AfterDoctypeSystemIdentifier
                              : State::AfterDoctypePublicIdentifier);
                } else if (c == '>') {
                    id.end = p++;
                    doctype_.forceQuirks = true;
                    emitDoctype(p);
                } else if (c == kEof) {
                    id.end = n;
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    ++p;
                }
                break;
            }
            case State::AfterDoctypePublicIdentifier:
            case State::BetweenDoctypePublicAndSystemIdentifiers:
                if (isWhitespace(c)) {
                    ++p;
                    go(State::BetweenDoctypePublicAndSystemIdentifiers);
                } else if (c == '>') {
                    emitDoctype(++p);
                } else if (c == '"' || c == '\'') {
                    ++p;
                    doctype_.hasSystemId = true;
                    doctype_.systemId = {p, p};
                    go(c == '"' ? State::DoctypeSystemIdentifierDoubleQuoted
                                : State::DoctypeSystemIdentifierSingleQuoted);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    doctype_.forceQuirks = true;
                    go(State::BogusDoctype);
                }
                break;
            case State::AfterDoctypeSystemIdentifier:
                if (isWhitespace(c)) {
                    ++p;
                } else if (c == '>') {
                    emitDoctype(++p);
                } else if (c == kEof) {
                    doctype_.forceQuirks = true;
                    emitDoctype(n);
                    return;
                } else {
                    go(State::BogusDoctype);
                }
                break;
            case State::BogusDoctype:
                if (c == '>') {
                    emitDoctype(++p);
                } else if (c == kEof) {
                    emitDoctype(n);
                    return;
                } else {
                    ++p;
                }
                break;

            case State::CdataSection:
                if (!inText_) startText(p, TextKind::Cdata);
                if (c == ']') {
                    ++p;
                    go(State::CdataSectionBracket);
                } else if (c == kEof) {
                    flushText(n);
                    return;
                } else {
                    while (++p < n && s_[p] != ']') {}
                }
                break;
            case State::CdataSectionBracket:
                if (c == ']') {
                    ++p;
                    go(State::CdataSectionEnd);
                } else {
                    go(State::CdataSection);
                }
                break;
            case State::CdataSectionEnd:
                if (c == ']') {
                    ++p;
                } else if (c == '>') {
                    flushText(p - 2);
                    sink_.markup({p - 2, p + 1});
                    ++p;
                    go(State::Data);
                } else {
                    go(State::CdataSection);
                }
                break;
        }
    }
}

}  // namespace talvora::markup
