// The names of --files-from: read from a file, or from standard input for "-", one a line
// (a CR before the LF is part of the name, except on Windows) or each ended by NUL with -0.
// Empty names are passed over; a name "-" is the file of that name, not standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The names in the text, in order.
std::vector<std::string> namesInList(std::string_view text, bool nulSeparated);

// Appends the names of the list to names; false with the system's error number on a failed
// read (ENOENT, EISDIR, ...).
bool readNameList(const std::string& from, bool nulSeparated, std::vector<std::string>& names,
                  int& error);

}  // namespace talvora
