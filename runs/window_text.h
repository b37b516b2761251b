// The window's rewrite of one document's bytes, with the file's failures: the converter's
// window mode (ConversionOptions::windowLines) on bytes the rules may be given. Both the window's
// run and the command line's default mode make a document's new content with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/io_failure.h"
#include "transform/converter.h"

namespace talvora {

// Rewrites the text buffer in place (the word-break transform, Repl, by default).
using Transform = std::function<void(std::string& sText)>;

// A page in an encoding the rules would corrupt (page_encoding.h) as a failure with its reason.
IoFailure encodingFailure(std::string_view bytes);

// A conversion's status as a file's failure: kNoLine, kOutOfMemory, or none.
IoFailure conversionFailure(const ConversionResult& result);

// sText becomes the document's new content. Fails for a page encoded in UTF-16 or UTF-32, for
// bytes without any line, and for a transform that leaves less than one line end (the buffer is
// written without its last CR LF, then one CR LF: that is the buffer itself).
[[nodiscard]] IoFailure windowText(std::string_view bytes, const Transform& repl,
                                   std::string& sText);

}  // namespace talvora
