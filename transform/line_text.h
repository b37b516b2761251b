// A document's bytes turned into the text buffer: every line followed by CR LF.
//
// A line ends at a CR; an LF directly after that CR belongs to the line end; an LF anywhere else
// is an ordinary character of its line. The last line may end at the end of the file without a
// line end. Every other byte, NUL and bytes above 127 included, is carried unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvora {

// Fills sText from the bytes. Returns false, leaving sText empty, when the bytes hold no line at
// all (an empty file).
bool toLineText(std::string_view bytes, std::string& sText);

// Appends to sText the line text of the stretch bytes[from, to), so that a page can be made into
// line text a stretch at a time: the line texts of stretches that cut bytes anywhere, joined in
// order, are toLineText(bytes). (A CR is the only byte that gains one after it, an LF, unless
// the byte after it in bytes, past to or not, is that LF; the stretch that ends the bytes ends
// their last line.)
void appendLineText(std::string_view bytes, std::size_t from, std::size_t to, std::string& sText);

// Where a stretch of bytes that starts at from and holds about target bytes (at least one) ends,
// so that the compiled engine may convert its line text apart from the rest: just after a byte
// that is not a CR and that no find holds (compiledPieceEnd), or at the end of the bytes. Such a
// stretch's line text ends in that byte itself, and the engine takes the end of any text just
// after such a byte as a piece end whatever follows it: so the rules' results on the stretches'
// line texts, one after the other, are their result on the whole line text.
std::size_t lineTextPieceEnd(std::string_view bytes, std::size_t from, std::size_t target);

}  // namespace talvora
