// What talvora-cli tells a user about a page beside the conversion itself: a file name written
// so that a shell takes it as one word.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

// The name as one word of a POSIX shell (or, on Windows, of cmd.exe); a name with control
// characters as bash's $'...' with the escapes of shown_name.h.
std::string shellWord(const std::string& name);

}  // namespace talvora
