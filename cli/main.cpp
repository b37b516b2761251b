// talvora-cli: the command-line companion of the window. It converts the named files in place
// through the same batch run, with the same log lines, or filters standard input to output.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/file_service.h"
#include "cli/terminal_toolkit.h"
#include "transform/engine.h"

namespace {

constexpr const char* kDescription =
    "Inserts break marks (&#8203;) into the Lao text of HTML pages that hold Lao as decimal\n"
    "references, so that browsers can wrap it between words.\n\n"
    "  talvora-cli FILE...   rewrite each file in place, logging one line per file;\n"
    "                        exit status 0 when every file was inserted, 1 otherwise\n"
    "  talvora-cli -         read one document on standard input and write the converted\n"
    "                        document to standard output, nothing else changed";

// The transform with the engine chosen by --engine; both engines give the same bytes.
talvora::Transform transformWith(talvora::EngineKind kind) {
    return [kind](std::string& sText) { sText = talvora::transformText(sText, kind); };
}

int filterStandardInput(const talvora::Transform& transform) {
    std::ios::sync_with_stdio(false);
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
        std::cerr << "talvora-cli: cannot read standard input\n";
        return 2;
    }
    transform(text);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "talvora-cli: cannot write standard output\n";
        return 2;
    }
    return 0;
}

int convertFiles(const std::vector<std::string>& paths, const talvora::Transform& transform) {
    std::vector<talvora::BatchItem> items;
    for (const std::string& p : paths) items.push_back({p, p});
    talvora::TerminalToolkit toolkit(stdout, stderr, ::isatty(STDERR_FILENO) != 0);
    auto files = talvora::makeSystemFileService();
    std::string sText;
    int numErrors = 0;
    talvora::BatchRun run{std::move(items), sText, numErrors, *files, toolkit, transform};
    talvora::runBatch(run);
    return numErrors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "talvora-cli"};
    std::vector<std::string> paths;
    app.add_option("FILE", paths, "HTML files to convert in place, or - for standard input")
        ->required()
        ->allow_extra_args();
    std::string engine = "compiled";
    app.add_option("--engine", engine, "word-break engine: compiled (default) or reference (the literal 155 passes)")
        ->check(CLI::IsMember({"compiled", "reference"}));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    const talvora::Transform transform = transformWith(
        engine == "reference" ? talvora::EngineKind::Reference : talvora::EngineKind::Compiled);
    if (paths.size() == 1 && paths[0] == "-") return filterStandardInput(transform);
    for (const std::string& p : paths) {
        if (p == "-") {
            std::cerr << "talvora-cli: - (standard input) cannot be combined with files\n";
            return 2;
        }
    }
    return convertFiles(paths, transform);
}
