// Repl: the word-break transform of the text buffer, the one call the window and the batch run
// make. It rewrites sText in place with the whole rule table and never touches CR or LF.
#pragma once

#include <string>

namespace talvora {

void Repl(std::string& sText);

}  // namespace talvora
