// What a run over files tells whoever shows it: the run started, each file done with its
// outcome, a warning, the progress, and the run's end with its figures. The window shows the
// events in its list and progress bar (app/form1.h), the command line on its terminal; the runs
// know neither. Every event comes from one thread at a time, in the order of the files.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/io_failure.h"
#include "files/named_file.h"

namespace talvora {

enum class FileOutcome {
    Converted,  // rewritten with its new content
    Unchanged,  // its new content was its bytes: left as it was, not rewritten
    Failed,
};

struct FileDone {
    std::size_t index = 0;  // of the item in the run
    std::size_t first = 0;  // of the item that first named the same file (index itself if none)
    const NamedFile& item;
    FileOutcome outcome = FileOutcome::Converted;
    const IoFailure& failure;  // empty unless Failed
    int done = 0;              // the files logged so far, this one included
    int failed = 0;            // of them, those that failed
};

struct RunSummary {
    int files = 0;  // logged: every file of the run unless it was stopped
    int failed = 0;
    int unchanged = 0;
    int converted() const { return files - failed - unchanged; }
};

class RunReporter {
public:
    virtual ~RunReporter() = default;

    // Before any file, with the number of files the run will take.
    virtual void runStarted(int files) = 0;
    virtual void fileDone(const FileDone& done) = 0;
    // The run goes on, but the user should know (fewer threads than asked).
    virtual void warning(std::string_view text) { (void)text; }
    // The proportion of the run done, from 0 to 100.
    virtual void progress(int percent) = 0;
    virtual void runEnded(const RunSummary& summary) = 0;
};

}  // namespace talvora
