#include "transform/engine.h"

#include "transform/reference_engine.h"

namespace talvora {

// The compiled engine is not built yet: both kinds run the reference.
std::string transformText(std::string_view text, EngineKind) { return referenceTransform(text); }

}  // namespace talvora
