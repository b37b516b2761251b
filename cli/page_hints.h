// What talvora-cli tells a user about a page beside the conversion itself: the converted text
// with its marks made visible, and a file name written so that a shell takes it as one word.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

// The converted page as a reader sees it: Lao references as the characters, every break mark
// (&#8203; or U+200B) as "|", coloured when colour is set.
std::string withVisibleMarks(std::string_view converted, bool colour);

// The name as one word of a POSIX shell (or, on Windows, of cmd.exe); a name with control
// characters as bash's $'...' with the escapes of shown_name.h.
std::string shellWord(const std::string& name);

}  // namespace talvora
