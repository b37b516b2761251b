// Test texts in the rule tables' notation: "3713 ZW \".\"" is "&#3713;&#8203;.".
#pragma once

#include <string>
#include <string_view>

namespace talvora::test {

// Expands a notation; also accepts CRLF / CR / LF tokens for line ends.
std::string X(std::string_view notation);

// Writes bytes back in the notation, for readable failure messages.
std::string toNotation(std::string_view bytes);

}  // namespace talvora::test
