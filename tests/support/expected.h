// What a conversion must give, worked out by the reference engine: the standard the tests hold
// every run and every faster engine against.
#pragma once

#include <string>

namespace talvora::test {

// The window's conversion of a document's bytes: the line text with the whole rule table
// applied literally (empty for bytes without any line).
std::string converted(const std::string& bytes);

}  // namespace talvora::test
