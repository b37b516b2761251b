// talvora-cli: the command-line companion of the window. It converts the named files in place
// through the same batch run, with the same log lines, or filters standard input to output;
// its options (options.h) add checks, dry runs, other transforms, backups, folders and threads.
// process_guard.h keeps its surroundings (closed or failing output, signals) from costing a
// document.

#include "cli/options.h"
#include "cli/process_guard.h"
#include "cli/site_command.h"
#include "files/io_failure.h"
#ifdef _WIN32
#include "cli/win32_console.h"
#endif

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor must not go to a document.
    if (!talvora::ensureStandardDescriptors()) return 2;
#ifdef _WIN32
    talvora::useUtf8Arguments(argc, argv);
#endif
    // Every file's failure is its own log line; what escapes a run (memory or threads running
    // out outside any one file) ends it with its reason instead of an abort.
    try {
        talvora::CliOptions options;
        if (auto status = talvora::parseCommandLine(argc, argv, options))
            return talvora::finishProcess(*status);
#ifdef _WIN32
        // The shown page keeps its own line ends.
        if (options.mode == talvora::CliMode::ShowMarks) talvora::useBinaryStandardStreams();
#endif
        const bool filter =
            !options.filesFrom && options.paths.size() == 1 && options.paths[0] == "-";
        // The filter of standard input (rewriting no file) ends at once on a stop signal.
        talvora::installStopHandlers(filter && options.mode == talvora::CliMode::Rewrite);
        if (filter) {
#ifdef _WIN32
            talvora::useBinaryStandardStreams();
#endif
            return talvora::finishProcess(talvora::filterStandardInput(options));
        }
        return talvora::finishProcess(talvora::runFiles(options));
    } catch (...) {
        const talvora::IoFailure f = talvora::failureOfCurrentException();
        talvora::standardError().write("talvora-cli: " + f.text() + "\n");
        return talvora::finishProcess(2);
    }
}
