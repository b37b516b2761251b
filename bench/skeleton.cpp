// The plain skeleton, the choice of version and the check that the versions agree.
#include "bench/skeleton.h"

#include <random>
#include <vector>

#include "bench/skeleton_steps.h"

namespace talvora::bench {

SkeletonTable laoSkeletonTable() {
    SkeletonTable t{};
    for (int c = 0x0E81; c <= 0x0EAE; ++c) t[c - 0x0E80] = 1;  // consonants
    for (int c = 0x0EB0; c <= 0x0EBC; ++c) t[c - 0x0E80] = 2;  // vowel signs
    for (int c = 0x0EC8; c <= 0x0ECD; ++c) t[c - 0x0E80] = 2;  // tone marks
    return t;
}

std::size_t skeletonCapacity(std::size_t n) { return n + n / 7 * 7 + 128; }

std::size_t skeletonPlain(std::string_view in, char* out, const SkeletonTable& table) {
    const char* b = in.data();
    const std::size_t n = in.size();
    auto isReference = [&](std::size_t i) { return i + 7 <= n && referenceAt(b + i); };
    auto classAt = [&](std::size_t i) {
        const unsigned code =
            static_cast<unsigned>((b[i + 2] - '0') * 1000 + (b[i + 3] - '0') * 100 +
                                  (b[i + 4] - '0') * 10 + (b[i + 5] - '0'));
        return code - 0x0E80u < 256 ? table[code - 0x0E80u] : 0;
    };
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        if (!isReference(i)) {
            out[o++] = b[i++];
            continue;
        }
        std::memcpy(out + o, b + i, 7);
        o += 7;
        const bool held = isReference(i + 7) && classAt(i + 7) == 2;
        if (classAt(i) == 1 && !held) {
            std::memcpy(out + o, kMark8, 7);
            o += 7;
        }
        i += 7;
    }
    return o;
}

std::size_t skeletonSse2(std::string_view in, char* out, const SkeletonTable& table) {
    return skeletonSse2Bytes(in.data(), in.size(), out, table.data());
}

std::size_t skeletonAvx2(std::string_view in, char* out, const SkeletonTable& table) {
    return skeletonAvx2Bytes(in.data(), in.size(), out, table.data());
}

bool skeletonHasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

namespace {

using Version = std::size_t (*)(std::string_view, char*, const SkeletonTable&);

std::string resultOf(Version v, std::string_view in, const SkeletonTable& table) {
    std::vector<char> out(skeletonCapacity(in.size()));
    return std::string(out.data(), v(in, out.data(), table));
}

// Texts of pieces chosen to meet the corners: references of each class next to each other, codes
// at and beyond the table's ends, broken references, overlapping candidates and long gaps.
std::vector<std::string> cornerTexts() {
    static const char* const kPieces[] = {
        "&#3713;",
        "&#3713;",
        "&#3761;",
        "&#3784;",
        "&#3712;",
        "&#3967;",
        "&#3968;",
        "&#0000;",
        "&#9999;",
        "&#8203;",
        "&#37a3;",
        "&#3 13;",
        "&#",
        "&",
        "#",
        ";",
        "3",
        " ",
        "<p>",
        "\r\n",
        "&#&#3713;",
        "&#3&#371;3;",  // candidates that overlap, neither a reference
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    constexpr std::size_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::vector<std::string> texts;
    std::mt19937 random(17);
    auto build = [&](std::size_t pieces) {
        std::string t;
        for (std::size_t k = 0; k < pieces; ++k) t += kPieces[random() % kCount];
        return t;
    };
    for (int k = 0; k < 3000; ++k) texts.push_back(build(random() % 40));
    // Long enough for several chunks, so that references meet the chunks' ends.
    for (int k = 0; k < 20; ++k) texts.push_back(build(2000 + random() % 8000));
    // Every length of one text, so that its end meets every step of the scan.
    const std::string whole = build(80);
    for (std::size_t len = 0; len <= whole.size(); ++len) texts.push_back(whole.substr(0, len));
    return texts;
}

}  // namespace

std::string skeletonSelfCheck(std::string_view text, const SkeletonTable& table) {
    std::vector<std::pair<const char*, Version>> versions{{"SSE2", skeletonSse2}};
    if (skeletonHasAvx2()) versions.emplace_back("AVX2", skeletonAvx2);
    std::vector<std::string> texts = cornerTexts();
    texts.emplace_back(text);
    for (const std::string& t : texts) {
        const std::string want = resultOf(skeletonPlain, t, table);
        for (const auto& [name, version] : versions)
            if (resultOf(version, t, table) != want)
                return std::string(name) + " differs from the plain skeleton on a text of " +
                       std::to_string(t.size()) + " bytes";
    }
    if (resultOf(skeletonPlain, text, table).size() <= text.size())
        return "the skeleton put no mark in the page";
    return {};
}

}  // namespace talvora::bench
