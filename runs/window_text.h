// The window's rewrite of one document's bytes, the one place it is written: the line text
// (line_text.h) with the word-break transform applied. Both the window's run and the command
// line's default mode make a document's new content with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/io_failure.h"

namespace talvora {

// Rewrites the text buffer in place (the word-break transform, Repl, by default).
using Transform = std::function<void(std::string& sText)>;

// A page in an encoding the rules would corrupt (page_encoding.h) as a failure with its reason.
IoFailure encodingFailure(std::string_view bytes);

// sText becomes the document's new content. Fails for a page encoded in UTF-16 or UTF-32, for
// bytes without any line, and for a transform that leaves less than one line end (the buffer is
// written without its last CR LF, then one CR LF: that is the buffer itself).
[[nodiscard]] IoFailure windowText(std::string_view bytes, const Transform& repl,
                                   std::string& sText);

}  // namespace talvora
