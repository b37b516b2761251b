// --json: one JSON object a line for each file of a run, --check or --dry-run, and a final
// summary object, all on standard output. Names are bytes: a name that is not valid UTF-8 is
// written with U+FFFD for each invalid byte in "path", and exactly in "path_bytes" (its bytes
// in hexadecimal), so that a reader can tell and get the name back.
#pragma once

#include <string>
#include <string_view>

#include "transform/document_transform.h"
#include "transform/mark_alignment.h"

namespace talvora {

// A JSON string, quotes included: valid UTF-8 as it is (control characters, " and \ escaped),
// each byte of invalid UTF-8 as \ufffd.
std::string jsonString(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

struct FileReport {
    std::string path;
    std::string outcome;  // converted, unchanged, would_change, failed
    MarkChanges marks;
    long long lettersRewritten = 0;
    std::string reason;  // why it failed; empty otherwise
};

struct ReportTotals {
    long long files = 0, changed = 0, unchanged = 0, failed = 0;
    MarkChanges marks;
    long long lettersRewritten = 0;

    void add(const FileReport& report);
};

std::string jsonFileLine(const FileReport& report);

// mode: "run", "check" or "dry-run".
std::string jsonSummaryLine(std::string_view mode, const ReportTotals& totals);

// The letters of before that the rules replaced by others to make after (AM written as
// NIGGAHITA AA, HO SUNG NO as HO NO, ...): each rewrite counts the letters it replaced. Marks,
// line ends and the spelling of Lao (references or UTF-8) do not count.
long long lettersRewritten(std::string_view before, std::string_view after,
                           const DocumentOptions& options);

}  // namespace talvora
