// Where a page holds code of a template language or of PHP rather than text: the spans that the
// text-only conversion treats as markup, found by their delimiters alone.
//
// Spans: "{{ ... }}" (Jinja, Django, Twig, Liquid, Hugo, Handlebars with "{{{ ... }}}" and
// "{{!-- ... --}}", Vue, Angular), "{% ... %}", "{# ... #}", ERB, ASP and JSP "<% ... %>", PHP
// "<?php ... ?>", "<?= ... ?>" and "<? ... ?>" (a PHP block without its "?>" goes to the end of
// the page, as PHP reads it), and front matter at the top of the page: YAML between "---" lines
// or TOML between "+++" lines. An opening delimiter without its closing one is text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "transform/text_runs.h"

namespace talvora {

// The spans in page order, none overlapping.
std::vector<ByteRange> findTemplateSpans(std::string_view page);

// The spans of a piece of a page that begins outside every span: front matter only when the
// piece is the page's beginning. openAtEnd is set when an opening delimiter in the piece has no
// closing one in it (a PHP block included), whose span the rest of the page might close.
std::vector<ByteRange> findTemplateSpans(std::string_view piece, bool pageStart, bool& openAtEnd);

// The page with every byte of the spans made a space, tabs and line ends kept: the HTML
// tokenizer reads the spans as nothing that opens a tag, a comment or a reference, so a ">" or
// "<" in the code ("$post->title", "{% if a<b %}") cannot shift what is markup around them.
std::string blankedSpans(std::string_view page, const std::vector<ByteRange>& spans);

}  // namespace talvora
