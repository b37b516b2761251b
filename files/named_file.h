// One file of a run: the path that reaches it, the name its log line shows, and a failure
// already known before the run reaches it (a folder that could not be listed).
#pragma once

#include <string>

#include "files/io_failure.h"

namespace talvora {

struct NamedFile {
    std::string path;
    std::string name;
    IoFailure failure;
    // For a file found by walking a folder: the real path of that folder, which the file must
    // still lie in when it is rewritten. Empty for a file named itself.
    std::string within;
};

}  // namespace talvora
