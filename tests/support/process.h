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

// A temporary file of the tool's (the system file service's createTempAt) in the folder, made
// by a child process that then ends without removing it, as a killed run leaves one; its
// content is content. Returns its name, empty when it could not be made.
std::string makeLeftover(const std::string& folder, const std::string& stem,
                         const std::string& content = "x");

}  // namespace talvora::test
