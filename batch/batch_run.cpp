#include "batch/batch_run.h"

#include <exception>

#include "batch/line_text.h"
#include "batch/safe_replace.h"
#include "transform/repl.h"

namespace talvora {
namespace {

// Loads, transforms and replaces one file; the text buffer holds the new document afterwards.
IoFailure rewrite(BatchRun& run, const BatchItem& item) {
    run.sText.clear();
    LoadedFile file;
    if (IoFailure f = loadFile(run.fso, item.path, file)) return f;
    if (!toLineText(file.bytes, run.sText)) return kNoLine;
    file.bytes = std::string();  // only sText is needed from here on
    (run.repl ? run.repl : Transform(Repl))(run.sText);
    // The buffer is written without its last CR LF, then one CR LF: that is the buffer itself.
    if (run.sText.size() < 2) return kNoLine;
    return replaceFile(run.fso, file, run.sText);
}

}  // namespace

std::vector<BatchItem> itemsFromSelection(const std::vector<std::string>& sFiles) {
    std::vector<BatchItem> items;
    for (std::size_t i = 1; i < sFiles.size(); ++i)
        items.push_back({sFiles[0] + kPathSeparator + sFiles[i], sFiles[i]});
    return items;
}

std::string startLine(int n) { return "Inserting " + std::to_string(n) + " files ..."; }
std::string successLine(const std::string& name) { return name + " inserted"; }
std::string failureLine(const std::string& name) { return name + " not inserted. ++ ERROR ++"; }

std::string summaryLine(int n, int numErrors) {
    if (numErrors != 0)
        return std::to_string(n - numErrors) + " files inserted, " + std::to_string(numErrors) +
               " files error";
    return std::to_string(n) + " files inserted";
}

int percentAfter(int i, int n) {
    return static_cast<int>(static_cast<long long>(i) * 100 / n);
}

void logRunStart(Toolkit& toolkit, int n) {
    toolkit.setProgress(0);
    toolkit.clearList(ListId::List2);
    toolkit.appendToList(ListId::List2, startLine(n));
    toolkit.processPendingEvents();
}

void logFileOutcome(Toolkit& toolkit, const std::string& name, const std::string& path,
                    const IoFailure& failure, int& numErrors) {
    const std::string line = failure ? failureLine(name) : successLine(name);
    toolkit.appendToList(ListId::List2, line);
    toolkit.setListText(ListId::List2, line);
    if (failure) {
        ++numErrors;
        toolkit.reportFailure(path, failure.text());
    } else {
        toolkit.processPendingEvents();
    }
}

void logRunEnd(Toolkit& toolkit, int n, int numErrors) {
    toolkit.setProgress(0);
    const std::string summary = summaryLine(n, numErrors);
    toolkit.appendToList(ListId::List2, summary);
    toolkit.setListText(ListId::List2, summary);
    if (numErrors != 0) toolkit.showMessage(kErrorMessage);
}

void loopRepl(BatchRun& run, int i) {
    const BatchItem& item = run.items[static_cast<std::size_t>(i - 1)];
    IoFailure failure;
    try {
        failure = rewrite(run, item);
    } catch (const std::exception&) {
        // Out of memory while transforming: the document has not been touched.
        failure = kOutOfMemory;
    }
    logFileOutcome(run.toolkit, item.name, item.path, failure, run.numErrors);
}

void runBatch(BatchRun& run) {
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
