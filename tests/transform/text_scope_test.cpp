// What the command line's default conversion leaves alone besides the markup: template code, PHP
// and front matter, the text of pre, code, kbd, samp and option; the declared encoding that keeps
// UTF-8 out of a page; and the spelling each part of the text keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/notation.h"
#include "transform/document_transform.h"
#include "transform/lao_utf8.h"
#include "transform/page_encoding.h"
#include "transform/template_spans.h"

namespace talvora {
namespace {

using test::X;

// The command line's default.
DocumentOptions safeDefault() {
    // Fields not named here keep their defaults. A test that needs a contrast copies this and
    // changes one field, so a different result comes from that field alone.
    return DocumentOptions{
        .skipMarkup = true, .keepSpelling = true, .skipTemplates = true, .skipCode = true};
}

// Two words: the rules put a mark between them and one at the end of a text.
const std::string kTwo = X("3713 3762 3737 3713 3762 3737");
// ZW stands for the zero width space written as a reference, so both constants are plain ASCII. A
// text that already looks like this must come out unchanged.
const std::string kTwoMarked = X("3713 3762 3737 ZW 3713 3762 3737 ZW");

// A triple brace runs to its own }}}, and {{!-- runs to --}}, so the }} inside that comment ends
// nothing. PHP without ?> runs to the end of the page, while an unclosed {{ gives no span, nor
// does an XML declaration. Front matter counts only at the very start, where a byte order mark may
// precede it, and its span includes the closing line with trailing spaces and line end.
TEST(TemplateSpans, FoundByTheirDelimiters) {
    const struct {
        std::string page;
        // In page order. Spans that touch stay separate, as {{{ raw }}} and {{- t -}} do, and an
        // empty list means no template code is found.
        std::vector<std::string> spans;
    } rows[] = {
        {"a {{ x }} b", {"{{ x }}"}},
        {"{{{ raw }}}{{- t -}}", {"{{{ raw }}}", "{{- t -}}"}},
        {"{{!-- a }} b --}}c", {"{{!-- a }} b --}}"}},
        {"{% if a<b %}x{% endif %}", {"{% if a<b %}", "{% endif %}"}},
        {"{# note #}", {"{# note #}"}},
        {"<p><%= t('x') %></p><%# c %>", {"<%= t('x') %>", "<%# c %>"}},
        {"<?php echo $p->t; ?>rest", {"<?php echo $p->t; ?>"}},
        {"<?= $x ?><? echo 1 ?>", {"<?= $x ?>", "<? echo 1 ?>"}},
        {"a<?php echo 1;\nno end", {"<?php echo 1;\nno end"}},
        {"<?xml version=\"1.0\"?>", {}},
        {"{{ unclosed", {}},
        {"{ a } {b}", {}},
        {"---\ntitle: x\n---\n<p>", {"---\ntitle: x\n---\n"}},
        {"+++\r\na = 1\r\n+++\r\nb", {"+++\r\na = 1\r\n+++\r\n"}},
        {"\xEF\xBB\xBF---\nx: 1\n---  \nb", {"\xEF\xBB\xBF---\nx: 1\n---  \n"}},
        {"---\nno end", {}},
        {"<p>\n---\nx\n---\n", {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> got;
        // The end is one past the last byte: in "a {{ x }} b" the span is 2 to 9, which cuts out
        // the seven bytes of {{ x }}.
        for (const ByteRange& r : findTemplateSpans(row.page))
            got.push_back(row.page.substr(r.begin, r.end - r.begin));
        EXPECT_EQ(got, row.spans) << row.page;
    }
}

// A translation key must stay byte for byte, or a lookup by that key would miss. Template code
// also ends the text beside it: the words before and after {{ x }} are two texts, each getting its
// own mark at the end. An unclosed {{ protects nothing, so its row expects the same result with
// and without the option.
TEST(TextScope, TemplateCodeIsMarkup) {
    const std::string w = kTwo, m = kTwoMarked;
    const struct {
        const char* name;
        // asText: with the template code read as HTML; empty where it only differs from out
        std::string in, out, asText;
    } rows[] = {
        {"translation key", "<p>{{ _(\"" + w + "\") }}</p>", "<p>{{ _(\"" + w + "\") }}</p>",
         "<p>{{ _(\"" + m + "\") }}</p>"},
        {"text around", "<p>" + w + "{{ x }}" + w + "</p>", "<p>" + m + "{{ x }}" + m + "</p>",
         "<p>" + m + "{{ x }}" + m + "</p>"},
        {"comparison with <", "{% if t == '" + w + "' and a<b %}" + w,
         "{% if t == '" + w + "' and a<b %}" + m, ""},
        {"PHP with ->", "<?php echo $post->title == '" + w + "'; ?>" + w,
         "<?php echo $post->title == '" + w + "'; ?>" + m, ""},
        {"ERB", "<%= t(\"" + w + "\") %>", "<%= t(\"" + w + "\") %>", "<%= t(\"" + m + "\") %>"},
        {"front matter", "---\ntitle: " + w + "\n---\n<p>" + w + "</p>",
         "---\ntitle: " + w + "\n---\n<p>" + m + "</p>", ""},
        {"unclosed is text", "<p>{{ " + w + "</p>", "<p>{{ " + m + "</p>", "<p>{{ " + m + "</p>"},
    };
    // The control run: only template skipping is off, which shows that the option, and not the
    // HTML reading, protects the code.
    DocumentOptions asText = safeDefault();
    asText.skipTemplates = false;
    for (const auto& row : rows) {
        const std::string out = transformDocument(row.in, safeDefault());
        EXPECT_EQ(out, row.out) << row.name;
        // A second run over the result must add nothing, so converting a page again is harmless.
        EXPECT_EQ(transformDocument(out, safeDefault()), out) << row.name;
        if (!row.asText.empty()) {
            EXPECT_EQ(transformDocument(row.in, asText), row.asText) << row.name;
        } else {
            // Here it is enough that the option matters; the exact result of reading such code as
            // HTML is not pinned down.
            EXPECT_NE(transformDocument(row.in, asText), row.out) << row.name;
        }
    }
}

// Protection lasts until the outermost such element closes: in the row with code in pre, the words
// after </code> are still inside pre and stay bare. An option without an end tag is protected up
// to </select>, and text after that is marked again. A code element also ends the text before it,
// so the word in front of <code> gets its mark.
TEST(TextScope, CodeAndOptionsKeepTheirText) {
    const std::string w = kTwo, m = kTwoMarked;
    const struct {
        const char* name;
        // marked: with the text of code marked too; empty where it only differs from out
        std::string in, out, marked;
    } rows[] = {
        {"pre", "<pre>" + w + "</pre>" + w, "<pre>" + w + "</pre>" + m, "<pre>" + m + "</pre>" + m},
        {"inside pre", "<pre><b>" + w + "</b>\n" + w + "</pre>",
         "<pre><b>" + w + "</b>\n" + w + "</pre>", "<pre><b>" + m + "</b>\n" + m + "</pre>"},
        {"code in pre", "<pre><code>" + w + "</code>" + w + "</pre>" + w,
         "<pre><code>" + w + "</code>" + w + "</pre>" + m,
         "<pre><code>" + m + "</code>" + m + "</pre>" + m},
        {"kbd and samp", "<p><kbd>" + w + "</kbd> <samp>" + w + "</samp></p>",
         "<p><kbd>" + w + "</kbd> <samp>" + w + "</samp></p>", ""},
        {"code ends the word", "<p>" + w + "<code>x</code>" + w + "</p>",
         "<p>" + m + "<code>x</code>" + m + "</p>", "<p>" + m + "<code>x</code>" + m + "</p>"},
        {"options without end tags", "<select><option>" + w + "<option>" + w + "</select>" + w,
         "<select><option>" + w + "<option>" + w + "</select>" + m, ""},
        {"after the option", "<option>" + w + "</option>" + w, "<option>" + w + "</option>" + m,
         "<option>" + m + "</option>" + m},
    };
    // Everything else stays at the default, so the marks that now appear inside these elements
    // come from this option.
    DocumentOptions markCode = safeDefault();
    markCode.skipCode = false;
    for (const auto& row : rows) {
        EXPECT_EQ(transformDocument(row.in, safeDefault()), row.out) << row.name;
        if (!row.marked.empty()) {
            EXPECT_EQ(transformDocument(row.in, markCode), row.marked) << row.name;
        } else {
            EXPECT_NE(transformDocument(row.in, markCode), row.out) << row.name;
        }
    }
}

// Names match in either case, quoted or not. One declaration of another encoding is enough, even
// after a utf-8 one and 5000 bytes further on. A UTF-8 byte order mark outweighs a meta tag that
// says windows-1252.
TEST(DeclaredEncoding, OnlyUtf8OrNoneLetsUtf8In) {
    const struct {
        std::string page;
        // True means UTF-8 must not be written into the page; no declaration at all gives false.
        bool other;
    } rows[] = {
        {"", false},
        {"<p>no declaration</p>", false},
        {"<meta charset=\"utf-8\">", false},
        {"<META CHARSET=UTF8>", false},
        {"<meta charset='unicode-1-1-utf-8'>", false},
        {"<meta charset='windows-1252'>", true},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", true},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", false},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><html>", false},
        {"\xEF\xBB\xBF<meta charset=\"windows-1252\">", false},
        {"\xFF\xFE<\0p\0>\0", true},
        {"<meta charset=\"utf-8\">" + std::string(5000, 'x') + "<meta charset=\"tis-620\">", true},
    };
    for (const auto& row : rows) EXPECT_EQ(declaresOtherThanUtf8(row.page), row.other) << row.page;
}

// Spelling is kept by stretch, not by page: one text may hold UTF-8 words and references, and each
// mark takes the spelling of the Lao before it. A space after a word makes a mark there needless,
// so in the mixed text the UTF-8 half gets only the mark between its words.
TEST(Spelling, EachTextKeepsItsOwn) {
    // The mapping turns the marks into UTF-8 as well as the letters, so charsMarked holds no
    // references.
    const std::string chars = laoReferencesToChars(kTwo),
                      charsMarked = laoReferencesToChars(kTwoMarked);
    // The same zero width space as ZW, in its three UTF-8 bytes. Placed after references it counts
    // as the mark already there and is rewritten as a reference, not doubled.
    const std::string zw = "\xE2\x80\x8B";
    // Under this declaration the UTF-8 bytes must pass through untouched, while references in the
    // same text are still marked.
    const std::string cp1252 = "<meta charset=\"windows-1252\">";
    const struct {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"references", "<p>" + kTwo + "</p>", "<p>" + kTwoMarked + "</p>"},
        {"UTF-8", "<p>" + chars + "</p>", "<p>" + charsMarked + "</p>"},
        {"both in one page", "<p>" + chars + "</p><p>" + kTwo + "</p>",
         "<p>" + charsMarked + "</p><p>" + kTwoMarked + "</p>"},
        {"both in one text", "<p>" + chars + " " + kTwo + "</p>",
         "<p>" + laoReferencesToChars(X("3713 3762 3737 ZW 3713 3762 3737")) + " " + kTwoMarked +
             "</p>"},
        {"a mark where the spelling changes",
         "<p>" + laoReferencesToChars(X("3713 3762 3737")) + X("3713 3762 3737") + "</p>",
         "<p>" + laoReferencesToChars(X("3713 3762 3737 ZW")) + X("3713 3762 3737 ZW") + "</p>"},
        {"a UTF-8 mark in references is a mark", "<p>" + X("3713 3762 3737") + zw + "</p>",
         "<p>" + X("3713 3762 3737 ZW") + "</p>"},
        {"declared windows-1252: UTF-8 bytes are no Lao", cp1252 + "<p>" + chars + kTwo + "</p>",
         cp1252 + "<p>" + chars + kTwoMarked + "</p>"},
    };
    for (const auto& row : rows) {
        const std::string out = transformDocument(row.in, safeDefault());
        EXPECT_EQ(out, row.out) << row.name;
        // This also checks that marks written in either spelling are recognised on the next run.
        EXPECT_EQ(transformDocument(out, safeDefault()), out) << row.name;
    }
    // --utf8 writes UTF-8, except where another encoding is declared.
    DocumentOptions utf8 = safeDefault();
    // keepSpelling stays on in this copy, so the next check also shows that utf8 takes precedence
    // over it.
    utf8.utf8 = true;
    EXPECT_EQ(transformDocument("<p>" + kTwo + "</p>", utf8), "<p>" + charsMarked + "</p>");
    // A browser would read UTF-8 bytes as windows-1252 characters here, so both the letters and
    // the new marks must stay references.
    EXPECT_EQ(transformDocument(cp1252 + "<p>" + kTwo + "</p>", utf8),
              cp1252 + "<p>" + kTwoMarked + "</p>");
}

}  // namespace
}  // namespace talvora
