// The byte-exact document transforms of the command-line tool as one call returning a string:
// the converter's (converter.h) output for the options, for the callers that want no context of
// their own. Every byte that the chosen transform does not change comes back as it was; line ends
// too.
#pragma once

#include <string>
#include <string_view>

#include "transform/converter.h"

namespace talvora {

// The options of a document's conversion: the converter's.
using DocumentOptions = ConversionOptions;

// When changes is given, the marks the transform added and removed are added to it, counted
// from the transform's own alignment of its output with its input (mark_alignment.h). Memory
// running out throws std::bad_alloc.
std::string transformDocument(std::string_view bytes, const DocumentOptions& options,
                              MarkChanges* changes = nullptr);

}  // namespace talvora
