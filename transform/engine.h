// The word-break engines behind one call. Every engine gives exactly the output of the rule
// table applied literally (reference_engine.h states the semantics).
#pragma once

#include <string>
#include <string_view>

namespace talvora {

enum class EngineKind {
    Reference,  // one full pass per rule: the standard the others are held against
    Compiled,   // the table compiled into a plan that needs far fewer passes
};

std::string transformText(std::string_view text, EngineKind kind = EngineKind::Compiled);

}  // namespace talvora
