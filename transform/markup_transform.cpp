#include "transform/markup_transform.h"

#include <dtl/dtl.hpp>

#include <optional>
#include <vector>

#include "transform/lao_utf8.h"
#include "transform/mark_spelling.h"
#include "transform/text_runs.h"

namespace talvora {
namespace {

// The characters of a text that are not marks, each with the offset where it begins.
struct Skeleton {
    std::vector<std::string> keys;  // compared in reference form, so "&#3713;" equals its char
    std::vector<std::size_t> offsets;
};

std::size_t tokenLength(std::string_view s, std::size_t i) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '#') {
        const std::size_t semi = s.find(';', i);
        if (semi != std::string_view::npos && semi - i <= 12) return semi + 1 - i;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

Skeleton skeletonOf(std::string_view s) {
    Skeleton sk;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t mark = markLengthAt(s, i)) {
            i += mark;
            continue;
        }
        const std::size_t len = tokenLength(s, i);
        sk.keys.push_back(laoCharsToReferences(s.substr(i, len)));
        sk.offsets.push_back(i);
        i += len;
    }
    return sk;
}

// The offsets in the output where the input's cuts fall, or nothing when a cut has no place.
std::optional<std::vector<std::size_t>> mapCuts(std::string_view in, std::string_view out,
                                                const std::vector<std::size_t>& cuts) {
    const Skeleton a = skeletonOf(in), b = skeletonOf(out);
    dtl::Diff<std::string> diff(a.keys, b.keys);
    diff.compose();
    // match[i]: the output token that input token i stayed as, or -1 when it was rewritten.
    std::vector<long long> match(a.keys.size(), -1);
    for (const auto& [key, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON)
            match[static_cast<std::size_t>(info.beforeIdx - 1)] = info.afterIdx - 1;
    }
    std::vector<std::size_t> mapped;
    for (const std::size_t cut : cuts) {
        // The first input token at or after the cut; a cut inside a token has no place.
        std::size_t next = 0;
        while (next < a.offsets.size() && a.offsets[next] < cut) ++next;
        if (next > 0 && match[next - 1] < 0) return std::nullopt;
        if (next < a.offsets.size() && match[next] < 0) return std::nullopt;
        if (next > 0 && next < a.offsets.size() && match[next] != match[next - 1] + 1)
            return std::nullopt;
        if (next < a.offsets.size()) {
            mapped.push_back(b.offsets[static_cast<std::size_t>(match[next])]);
        } else {
            mapped.push_back(out.size());
        }
        if (next == 0 && next < a.offsets.size() && match[next] != 0) return std::nullopt;
        if (next == a.offsets.size() && next > 0 &&
            static_cast<std::size_t>(match[next - 1]) + 1 != b.keys.size())
            return std::nullopt;
    }
    return mapped;
}

// A cut must fall between tokens of the joined text, not inside one ("&#37" + "13;").
bool cutsBetweenTokens(std::string_view joined, const std::vector<std::size_t>& cuts) {
    std::vector<char> boundary(joined.size() + 1, 0);
    for (std::size_t i = 0; i < joined.size();) {
        boundary[i] = 1;
        std::size_t len = markLengthAt(joined, i);
        if (len == 0) len = tokenLength(joined, i);
        i += len;
    }
    boundary[joined.size()] = 1;
    for (const std::size_t cut : cuts)
        if (!boundary[cut]) return false;
    return true;
}

void transformRun(std::string_view html, const TextRun& run, const TextTransform& transform,
                  std::string& out, std::size_t& copied) {
    auto copyTo = [&](std::size_t pos) {
        out.append(html.substr(copied, pos - copied));
        copied = pos;
    };
    if (run.size() > 1) {
        std::string joined;
        std::vector<std::size_t> cuts;
        for (const ByteRange& r : run) {
            if (!joined.empty()) cuts.push_back(joined.size());
            joined.append(html.substr(r.begin, r.end - r.begin));
        }
        if (cutsBetweenTokens(joined, cuts)) {
            const std::string result = transform(joined);
            if (auto mapped = mapCuts(joined, result, cuts)) {
                std::size_t from = 0;
                for (std::size_t k = 0; k < run.size(); ++k) {
                    const std::size_t to = k < mapped->size() ? (*mapped)[k] : result.size();
                    copyTo(run[k].begin);
                    out.append(result, from, to - from);
                    copied = run[k].end;
                    from = to;
                }
                return;
            }
        }
    }
    for (const ByteRange& r : run) {
        copyTo(r.begin);
        out += transform(html.substr(r.begin, r.end - r.begin));
        copied = r.end;
    }
}

}  // namespace

std::string transformTextOnly(std::string_view html, const TextTransform& transform) {
    std::string out;
    out.reserve(html.size() + html.size() / 4);
    std::size_t copied = 0;
    for (const TextRun& run : findTextRuns(html)) transformRun(html, run, transform, out, copied);
    out.append(html.substr(copied));
    return out;
}

}  // namespace talvora
