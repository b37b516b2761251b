#include "runs/window_run.h"

#include <exception>

#include "files/safe_replace.h"

namespace talvora {
namespace {

// Loads, transforms and replaces one file; the text buffer holds the new document afterwards.
IoFailure rewrite(WindowRun& run, const NamedFile& item) {
    run.sText.clear();
    LoadedFile file;
    if (IoFailure f = loadFile(run.fso, item.path, file)) return f;
    if (IoFailure f = windowText(file.bytes, run.repl, run.sText)) return f;
    file.bytes = std::string();  // only sText is needed from here on
    return replaceFile(run.fso, file, run.sText);
}

}  // namespace

std::vector<NamedFile> itemsFromSelection(const std::vector<std::string>& sFiles) {
    std::vector<NamedFile> items;
    for (std::size_t i = 1; i < sFiles.size(); ++i)
        items.push_back({sFiles[0] + kPathSeparator + sFiles[i], sFiles[i], {}, {}});
    return items;
}

void loopRepl(WindowRun& run, int i) {
    const NamedFile& item = run.items[static_cast<std::size_t>(i - 1)];
    IoFailure failure;
    try {
        failure = rewrite(run, item);
    } catch (...) {
        // Memory ran out, or another failure: the document has not been touched.
        failure = failureOfCurrentException();
    }
    logFileOutcome(run.toolkit, item.name, item.path, failure, run.numErrors);
}

void runWindow(WindowRun& run) {
    const int n = static_cast<int>(run.items.size());
    if (n == 0) return;
    logRunStart(run.toolkit, n);
    run.numErrors = 0;
    for (int i = 1; i <= n; ++i) {
        loopRepl(run, i);
        run.toolkit.setProgress(static_cast<float>(percentAfter(i, n)));
    }
    logRunEnd(run.toolkit, n, run.numErrors);
}

}  // namespace talvora
