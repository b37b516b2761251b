// The selection text built from the files a dialog returns as full paths, for dialogs that give
// a list of paths rather than the text itself (Qt's). The forms are those of GetFiles: one
// file gives its path; several give the folder (without final separator unless it is the
// root), then each name preceded by one NUL.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talvora {

// The longest selection text, in characters (Unicode code points of the UTF-8 text).
inline constexpr std::size_t kMaxSelectionChars = 32767;

// paths: absolute, UTF-8, with '/' or the platform's separator. Gives the empty text (a failed
// pick) for no paths, for paths not all in one folder, for a path without folder or name, and
// for a text longer than kMaxSelectionChars.
std::string selectionTextOf(const std::vector<std::string>& paths);

}  // namespace talvora
