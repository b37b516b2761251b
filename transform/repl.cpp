#include "transform/repl.h"

#include "transform/engine.h"

namespace talvora {

void Repl(std::string& sText) { sText = transformText(sText); }

}  // namespace talvora
