#include "transform/engine.h"

#include "transform/compiled_engine.h"
#include "transform/reference_engine.h"

namespace talvora {

std::string transformText(std::string_view text, EngineKind kind) {
    return kind == EngineKind::Reference ? referenceTransform(text) : compiledTransform(text);
}

}  // namespace talvora
