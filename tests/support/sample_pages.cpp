#include "tests/support/sample_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace talvora::test {

std::vector<std::string> samplePages() {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TALVORA_SAMPLES_DIR, ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".html" || ext == ".htm") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> pages;
    for (const auto& p : paths) pages.push_back(readFile(p.string()));
    if (pages.empty()) ADD_FAILURE() << "no sample page in " << TALVORA_SAMPLES_DIR;
    return pages;
}

}  // namespace talvora::test
