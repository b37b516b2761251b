// talvora-cli: the command-line companion of the window. It converts the named files in place
// through the same batch run, with the same log lines, or filters standard input to output;
// its options (options.h) add checks, dry runs, other transforms, backups, folders and threads.
#include "cli/options.h"
#include "cli/site_command.h"

int main(int argc, char** argv) {
    talvora::CliOptions options;
    if (auto status = talvora::parseCommandLine(argc, argv, options)) return *status;
    if (options.paths.size() == 1 && options.paths[0] == "-")
        return talvora::filterStandardInput(options);
    return talvora::runFiles(options);
}
