#include "transform/text_runs.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>

namespace talvora {
namespace {

// Elements whose contents are not text a reader sees (or not parsed as such).
bool hidesText(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_PLAINTEXT: return true;
        default: return false;
    }
}

// Elements inside a word: their tags do not end the run of text.
bool isInline(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_A:
        case GUMBO_TAG_ABBR:
        case GUMBO_TAG_B:
        case GUMBO_TAG_BDI:
        case GUMBO_TAG_BDO:
        case GUMBO_TAG_CITE:
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_DATA:
        case GUMBO_TAG_DFN:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_FONT:
        case GUMBO_TAG_I:
        case GUMBO_TAG_KBD:
        case GUMBO_TAG_MARK:
        case GUMBO_TAG_Q:
        case GUMBO_TAG_S:
        case GUMBO_TAG_SAMP:
        case GUMBO_TAG_SMALL:
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_SUB:
        case GUMBO_TAG_SUP:
        case GUMBO_TAG_TIME:
        case GUMBO_TAG_U:
        case GUMBO_TAG_VAR:
        case GUMBO_TAG_STRIKE:
        case GUMBO_TAG_BIG:
        case GUMBO_TAG_TT: return true;
        default: return false;
    }
}

// Where the tokenizer starts markup in text: "<" before a letter, "/", "!" or "?".
bool startsMarkup(std::string_view s, std::size_t i) {
    if (s[i] != '<' || i + 1 >= s.size()) return false;
    const char c = s[i + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

struct Collector {
    std::string_view html;
    std::vector<ByteRange> text;
    std::vector<ByteRange> inlineTags;  // byte ranges of inline elements' start and end tags

    std::size_t offsetOf(const GumboStringPiece& p) const {
        return static_cast<std::size_t>(p.data - html.data());
    }

    void addTag(const GumboStringPiece& p) {
        if (p.data == nullptr || p.length == 0) return;
        inlineTags.push_back({offsetOf(p), offsetOf(p) + p.length});
    }

    // A text node's span, without any markup the parser skipped inside it.
    void addText(const GumboStringPiece& p) {
        if (p.data == nullptr || p.length == 0) return;
        const std::size_t begin = offsetOf(p), end = begin + p.length;
        std::size_t firstMarkup = end;
        for (std::size_t i = begin; i < end; ++i) {
            if (startsMarkup(html, i)) {
                firstMarkup = i;
                break;
            }
        }
        push(begin, firstMarkup);
        if (firstMarkup == end) return;
        // Skipped markup always ends with ">"; after the last one only text is left, unless
        // markup that the end of the page cut short follows it.
        const std::size_t lastGt = html.substr(0, end).rfind('>');
        if (lastGt == std::string_view::npos || lastGt < firstMarkup) return;
        for (std::size_t i = lastGt + 1; i < end; ++i)
            if (startsMarkup(html, i)) return;
        push(lastGt + 1, end);
    }

    void push(std::size_t begin, std::size_t end) {
        if (begin < end) text.push_back({begin, end});
    }

    void walk(const GumboNode* node) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE: addText(node->v.text.original_text); return;
            case GUMBO_NODE_DOCUMENT:
                for (unsigned i = 0; i < node->v.document.children.length; ++i)
                    walk(static_cast<const GumboNode*>(node->v.document.children.data[i]));
                return;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& el = node->v.element;
                if (hidesText(el.tag)) return;
                if (isInline(el.tag)) {
                    addTag(el.original_tag);
                    addTag(el.original_end_tag);
                }
                for (unsigned i = 0; i < el.children.length; ++i)
                    walk(static_cast<const GumboNode*>(el.children.data[i]));
                return;
            }
            default:  // comments, CDATA
                return;
        }
    }
};

// True when the bytes between two ranges are nothing but inline elements' tags.
bool onlyInlineTags(const std::vector<ByteRange>& tags, std::size_t from, std::size_t to) {
    auto it = std::lower_bound(tags.begin(), tags.end(), from,
                               [](const ByteRange& r, std::size_t pos) { return r.begin < pos; });
    std::size_t pos = from;
    while (pos < to) {
        if (it == tags.end() || it->begin != pos || it->end > to) return false;
        pos = it->end;
        ++it;
    }
    return true;
}

}  // namespace

std::vector<TextRun> findTextRuns(std::string_view html) {
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
        [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    Collector c{html, {}, {}};
    if (output) c.walk(output->document);

    // The tree is in document order except where the parser moved nodes (text fostered out of
    // a table): sort, and drop anything that would overlap.
    std::sort(c.text.begin(), c.text.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::sort(c.inlineTags.begin(), c.inlineTags.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<TextRun> runs;
    std::size_t lastEnd = 0;
    for (const ByteRange& r : c.text) {
        if (r.begin < lastEnd) continue;
        if (!runs.empty() && onlyInlineTags(c.inlineTags, lastEnd, r.begin))
            runs.back().push_back(r);
        else
            runs.push_back({r});
        lastEnd = r.end;
    }
    return runs;
}

}  // namespace talvora
