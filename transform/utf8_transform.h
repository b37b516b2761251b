// The word-break rules on pages whose Lao is written as UTF-8 characters, by the compiled engine
// reading and writing the characters itself (compiled_engine.h): no copy of the page in
// references and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// laoReferencesToChars(compiledTransform(laoCharsToReferences(text))) (lao_utf8.h).
std::string compiledUtf8Transform(std::string_view text);

// The rules with each Lao character read in the spelling it has and written back in it, and each
// mark in the spelling of the text it ends (DocumentOptions::keepSpelling): when the text's Lao is
// in one spelling only, or it has none. Empty when it holds Lao in both spellings, which is
// cut into pieces of one spelling (markup_transform.h's transformInOwnSpelling).
std::optional<std::string> compiledOneSpellingTransform(std::string_view text);

}  // namespace talvora
