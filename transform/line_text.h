// A document's bytes turned into the text buffer: every line followed by CR LF.
//
// A line ends at a CR; an LF directly after that CR belongs to the line end; an LF anywhere else
// is an ordinary character of its line. The last line may end at the end of the file without a
// line end. Every other byte, NUL and bytes above 127 included, is carried unchanged.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

// Fills sText from the bytes. Returns false, leaving sText empty, when the bytes hold no line at
// all (an empty file).
bool toLineText(std::string_view bytes, std::string& sText);

}  // namespace talvora
