// The converted page as a reader sees it, for --show-marks and the web page's preview: Lao
// decimal references as the characters and every break mark (&#8203; or U+200B) as the given
// mark text.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

std::string withVisibleMarks(std::string_view converted, std::string_view mark = "|");

}  // namespace talvora
