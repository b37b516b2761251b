#include "runs/run_log.h"

namespace talvora {

std::string startLine(int n) { return "Inserting " + std::to_string(n) + " files ..."; }
std::string successLine(const std::string& name) { return name + " inserted"; }
std::string failureLine(const std::string& name) { return name + " not inserted. ++ ERROR ++"; }

std::string summaryLine(int n, int numErrors) {
    if (numErrors != 0)
        return std::to_string(n - numErrors) + " files inserted, " + std::to_string(numErrors) +
               " files error";
    return std::to_string(n) + " files inserted";
}

int percentAfter(int i, int n) { return static_cast<int>(static_cast<long long>(i) * 100 / n); }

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

}  // namespace talvora
