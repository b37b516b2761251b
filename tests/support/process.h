// Runs a program with arguments and standard input, capturing its output streams.
#pragma once

#include <sys/types.h>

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

// Starts a program with its output streams on /dev/null and returns at once with its process id
// (-1 when it cannot be started), for a test that kills it or waits for it itself.
pid_t startQuietly(const std::vector<std::string>& argv);

}  // namespace talvora::test
