// A streaming HTML tokenizer: the tokenization states of the HTML standard (data, RCDATA,
// RAWTEXT, script data with its escape states, PLAINTEXT, tags and every attribute form,
// comments with the bogus and abruptly closed ones, doctypes, CDATA sections), reporting where
// each token lies in the page instead of building it.
//
// The page is read as bytes: the newline normalisation of the standard is left to the reader
// (a CR counts as whitespace wherever a state tests for it), every byte above 127 is an ordinary
// character, and a NUL stays in place where the standard would replace it. Each call of the sink
// gets byte ranges into the page; a text range is a maximal stretch of character tokens of one
// kind. Which state follows a start tag (RCDATA after title, ...) and whether CDATA sections are
// allowed is the tree builder's business: the sink decides it with setState() and
// setForeignContent(). Time is linear in the page; memory is constant apart from the attribute
// list of the current tag. Nothing recurses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::markup {

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte

    std::size_t size() const { return end - begin; }
    bool empty() const { return end == begin; }
};

enum class TokenizerState { Data, Rcdata, Rawtext, ScriptData, Plaintext, CdataSection };

enum class TextKind {
    Data,     // character references decoded, NUL kept
    Rcdata,   // character references decoded, NUL read as U+FFFD
    Rawtext,  // RAWTEXT, script data, PLAINTEXT: nothing decoded, NUL read as U+FFFD
    Cdata,    // a CDATA section's contents: nothing decoded, NUL kept
};

struct Attribute {
    Span name;   // the name as written (ASCII upper case reads as lower case)
    Span value;  // inside the quotes, if any; empty when the attribute has no value
    std::size_t firstReference = 0;  // its character references: Tag::references[first, last)
    std::size_t lastReference = 0;
};

struct Tag {
    Span whole;  // from "<" to just after ">"
    Span name;
    bool endTag = false;
    bool selfClosing = false;
    std::vector<Attribute> attributes;  // in order, duplicates included (the first one counts)
    std::vector<Span> references;       // character references inside attribute values
};

struct Comment {
    Span whole;  // the markup; for a comment cut short by the end of the page, up to the end
    Span data;   // its text as the comment token holds it
};

struct Doctype {
    Span whole;
    Span name, publicId, systemId;
    bool hasName = false, hasPublicId = false, hasSystemId = false;
    bool forceQuirks = false;
};

class HtmlTokenizer;

class TokenSink {
public:
    virtual ~TokenSink() = default;
    // A character reference inside the text reported next ("&amp;", "&#3713;", "&not" before
    // "in"); the standard decodes it. Reported only in text of kind Data and Rcdata.
    virtual void reference(Span) {}
    virtual void text(Span, TextKind) {}
    virtual void tag(const Tag&) {}
    virtual void comment(const Comment&) {}
    virtual void doctype(const Doctype&) {}
    // Markup that gives no token: "</>", a tag cut short by the end of the page, the "<![CDATA["
    // and "]]>" around a CDATA section.
    virtual void markup(Span) {}
};

class HtmlTokenizer {
public:
    HtmlTokenizer(std::string_view page, TokenSink& sink);

    // Sets the state the tokenizer goes on in; from a tag() callback, for the bytes after it.
    void setState(TokenizerState state);
    // The last start tag's name (lower case), for RCDATA, RAWTEXT and script data to find their
    // end tag. The tokenizer sets it itself at every start tag; tests set it to begin with.
    void setLastStartTag(std::string_view name);
    // Whether the current node is outside HTML (in svg or math): only there "<![CDATA[" begins a
    // CDATA section; elsewhere it is a bogus comment.
    void setForeignContent(bool foreign) { foreign_ = foreign; }
    // Whether to report character references (text and attribute values); they never change
    // where a token ends, so a reader of the ranges alone turns them off and reads faster.
    void setReportReferences(bool report) { references_ = report; }

    // Tokenizes the whole page.
    void run();
    // Whether run() met the page's end in the data state: no tag, comment, doctype, CDATA section
    // or RCDATA, RAWTEXT, script or PLAINTEXT text was open there.
    bool endedInData() const { return endedInData_; }

private:
    enum class State;

    // One family of states each: reads from p while the state stays in the family and returns
    // where reading goes on, or npos once the page is read.
    std::size_t readText(std::size_t p);    // data, RCDATA, RAWTEXT, script data, PLAINTEXT
    std::size_t readScript(std::size_t p);  // script data's markup and escapes
    std::size_t readTag(std::size_t p);     // from "<" to the end of a tag
    std::size_t readComment(std::size_t p);
    std::size_t readDoctype(std::size_t p);
    std::size_t readDeclaration(std::size_t p);  // "<!" and CDATA sections

    void flushText(std::size_t end);
    void startText(std::size_t at, TextKind kind);
    std::size_t endOfPage();
    void startTag(bool endTag, std::size_t nameBegin);
    void startAttribute(std::size_t at);
    void emitTag(std::size_t end);
    std::size_t unterminatedTag();
    void startComment(std::size_t dataBegin);
    void emitComment(std::size_t dataEnd, std::size_t end);
    void emitDoctype(std::size_t end);
    std::size_t reference(std::size_t at, bool inAttribute);
    bool appropriateEndTag(std::size_t nameBegin, std::size_t nameEnd) const;
    std::size_t endTagNameEnd(std::size_t from) const;
    std::size_t rawEndTag(std::size_t p, State otherwise, TextKind kind);

    std::string_view s_;
    TokenSink& sink_;
    State state_;
    bool foreign_ = false;
    bool references_ = true;
    bool endedInData_ = false;
    std::string lastStartTag_;

    std::size_t textBegin_ = 0;
    bool inText_ = false;
    TextKind textKind_ = TextKind::Data;
    std::size_t markupBegin_ = 0;

    Tag tag_;
    Comment comment_;
    Doctype doctype_;
};

// The number of the reference at s ("&#65;" or "&#x41" with or without ';'), or -1 when s
// starts no numeric reference, decoded as the standard does (0, surrogates and values past
// U+10FFFF become U+FFFD, 0x80 to 0x9F the windows-1252 characters).
long decodeNumericReference(std::string_view s);

}  // namespace talvora::markup
