// talvora-cli: the command-line companion of the window. It converts the named files in place
// through the same batch run, with the same log lines, or filters standard input to output;
// its options (options.h) add checks, dry runs, other transforms, backups, folders and threads.
#include <cstdio>

#include "cli/options.h"
#include "cli/site_command.h"
#include "files/io_failure.h"
#ifdef _WIN32
#include "cli/win32_console.h"
#endif

int main(int argc, char** argv) {
    // Every file's failure is its own log line; what escapes a run (memory or threads running
    // out outside any one file) ends it with its reason instead of an abort.
    try {
#ifdef _WIN32
        talvora::useUtf8Arguments(argc, argv);
#endif
        talvora::CliOptions options;
        if (auto status = talvora::parseCommandLine(argc, argv, options)) return *status;
#ifdef _WIN32
        // The shown page keeps its own line ends.
        if (options.mode == talvora::CliMode::ShowMarks) talvora::useBinaryStandardStreams();
#endif
        if (options.paths.size() == 1 && options.paths[0] == "-") {
#ifdef _WIN32
            talvora::useBinaryStandardStreams();
#endif
            return talvora::filterStandardInput(options);
        }
        return talvora::runFiles(options);
    } catch (...) {
        const talvora::IoFailure f = talvora::failureOfCurrentException();
        std::fprintf(stderr, "talvora-cli: %s\n", f.text().c_str());
        return 2;
    }
}
