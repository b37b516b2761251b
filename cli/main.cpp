// talvora-cli: the command-line companion of the window. It converts the named files in place
// through the same batch run, with the same log lines, or filters standard input to output;
// its options (options.h) add checks, dry runs, other transforms, backups, folders and threads.
#include "cli/options.h"
#include "cli/site_command.h"
#ifdef _WIN32
#include "cli/win32_console.h"
#endif

int main(int argc, char** argv) {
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
}
