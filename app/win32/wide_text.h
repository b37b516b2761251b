// UTF-8, the text of the core, to and from UTF-16, the text of the Windows functions. Every
// character passes, NUL included; bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace talvora::win32 {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace talvora::win32
