// Lao written as UTF-8 characters, mapped to and from the decimal references the rules work on.
//
// A Lao character (U+0E80 to U+0EFF) or U+200B written in UTF-8 stands for its decimal
// reference ("&#3713;", "&#8203;"). Only those exact three-byte sequences are taken; any other
// byte, invalid UTF-8 included, is carried unchanged and never taken for Lao. The way back writes
// every such decimal reference as its UTF-8 character.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

// UTF-8 Lao characters and U+200B replaced by their decimal references.
std::string laoCharsToReferences(std::string_view text);

// The decimal references "&#3712;" to "&#3839;" and "&#8203;" replaced by UTF-8 characters.
std::string laoReferencesToChars(std::string_view text);

}  // namespace talvora
