// Shell-style patterns for the parts of a folder walk to leave out (--exclude).
//
// A path is a path under the walked folder with / between names ("node_modules/pkg/a.html").
// In a pattern, * and ? match within one name (never a /), [abc], [a-z] and [!a-z] match one
// character of a name, ** matches across names, and a backslash takes the next character
// literally. A pattern without / is matched against each name of the path alone, so that
// "node_modules" or "*.draft.html" apply at any depth; a pattern with / is matched against the
// whole path (a leading / is ignored). A pattern that ends in / stands for folders only
// ("build/", as rsync and .gitignore write it).
//
// A match takes time in proportion to the length of the text times that of the pattern,
// whatever the pattern: no star makes it try the text again.
#pragma once

#include <string_view>

namespace talvora {

bool globMatches(std::string_view pattern, std::string_view text);

// Whether the entry at this path is left out by the pattern; folder tells whether the entry
// is a folder (every name before the last one of the path is).
bool pathExcludedBy(std::string_view pattern, std::string_view path, bool folder = false);

}  // namespace talvora
