// Repl: the word-break transform of the text buffer, the one call the window and the batch run
// make. It rewrites sText in place with the whole rule table and never touches CR or LF: the
// converter's (converter.h) default conversion, with a context leased for the call.
#pragma once

#include <string>

namespace talvora {

// Memory running out throws std::bad_alloc, sText left as it was.
void Repl(std::string& sText);

}  // namespace talvora
