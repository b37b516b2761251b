// The standards the command line's page tests hold talvora-cli against, as a program:
//   talvora_rules_tool window FILE   the window's rewrite of FILE (runs/window_text.h with Repl)
//                                    on standard output; status 1 when the window refuses it
//   talvora_rules_tool rules         each NUL-separated text of standard input through the
//                                    literal rule table, NUL-separated on standard output
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "runs/window_text.h"
#include "transform/reference_engine.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string text;
        if (talvora::windowText(bytes, {}, text)) return 1;
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        return std::cout.good() ? 0 : 2;
    }
    if (mode == "rules" && argc == 2) {
        const std::string all((std::istreambuf_iterator<char>(std::cin)), {});
        std::string out;
        std::size_t from = 0;
        for (;;) {
            const std::size_t nul = all.find('\0', from);
            out += talvora::referenceTransform(std::string_view(all).substr(
                from, nul == std::string::npos ? std::string::npos : nul - from));
            if (nul == std::string::npos) break;
            out += '\0';
            from = nul + 1;
        }
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        return std::cout.good() ? 0 : 2;
    }
    std::cerr << "usage: talvora_rules_tool window FILE | talvora_rules_tool rules\n";
    return 2;
}
