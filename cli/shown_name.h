// A file name as the command line shows it: control characters and the backslash written as
// C escapes (\n, \t, \033, \\), as ls -b shows them, so that a name cannot break or forge a
// line of the log. Other bytes, spaces and non-ASCII letters among them, stay as they are; on
// Windows, where it separates folders, so does the backslash.
#pragma once

#include <string>
#include <string_view>

namespace talvora {

std::string shownName(std::string_view name);

}  // namespace talvora
