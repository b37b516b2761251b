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
};

}  // namespace talvora
