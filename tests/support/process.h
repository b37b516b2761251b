// Runs a program with arguments and standard input, capturing its output streams.
#pragma once

#include <string>
#include <vector>

namespace talvora::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::string& workingDir = "");

}  // namespace talvora::test
