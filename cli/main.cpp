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
#include "files/win32_file_service.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const talvora::StandardHandles handles = talvora::usableStandardHandles();
#endif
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
        // A conversion changes the text of a page, not its read-only mark; the window's rewrite
        // drops the mark, as the window does.
        talvora::setSystemReadOnlyMark(options.asWindow ? talvora::ReadOnlyMark::Dropped
                                                        : talvora::ReadOnlyMark::Kept);
        // The shown page keeps its own line ends.
        if (options.mode == talvora::CliMode::ShowMarks) talvora::useBinaryStandardStreams();
#endif
        const bool filter =
            !options.filesFrom && options.paths.size() == 1 && options.paths[0] == "-";
        // The filter of standard input (rewriting no file) ends at once on a stop signal.
        talvora::installStopHandlers(filter && options.mode == talvora::CliMode::Rewrite);
        if (filter) {
#ifdef _WIN32
            // The null device put in place of a missing handle would be an empty page read, or
            // a converted one thrown away, with success.
            if (!handles.input || !handles.output) {
                talvora::standardError().write(
                    handles.input
                        ? "talvora-cli: cannot write standard output: Bad file descriptor\n"
                        : "talvora-cli: cannot read standard input: Bad file descriptor\n");
                return talvora::finishProcess(2);
            }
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
