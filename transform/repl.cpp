#include "transform/repl.h"

#include "transform/reference_engine.h"

namespace talvora {

void Repl(std::string& sText) { sText = referenceTransform(sText); }

}  // namespace talvora
