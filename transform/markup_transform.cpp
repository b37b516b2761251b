#include "transform/markup_transform.h"

#include <vector>

#include "transform/lao_utf8.h"
#include "transform/mark_spelling.h"
#include "transform/text_runs.h"
#include "transform/words/word_marks.h"

namespace talvora {
namespace {

void add(MarkChanges* total, const MarkChanges& c) {
    if (total == nullptr) return;
    total->added += c.added;
    total->removed += c.removed;
}

// The marks the chosen mode places, on text in references.
std::string placeMarks(std::string_view text, const DocumentOptions& o) {
    if (!o.words) return transformText(text, o.engine);
    return words::placeWordMarks(
        text, o.dictionary != nullptr ? *o.dictionary : words::WordDictionary::lao());
}

long long marksStripped(std::string_view text) {
    long long n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t len = markLengthAt(text, i)) {
            ++n;
            i += len;
        } else {
            ++i;
        }
    }
    return n;
}

class RunTransform {
public:
    RunTransform(std::string_view html, const DocumentOptions& o, MarkChanges* changes,
                 std::string& out)
        : html_(html), o_(o), changes_(changes), out_(out) {}

    void run(const TextRun& run) {
        if (o_.strip || run.size() == 1) {
            alone(run, 0, run.size());
        } else {
            joined(run, 0, run.size(), false);
        }
    }

    void finish() { out_.append(html_.substr(copied_)); }

private:
    std::string_view range(const ByteRange& r) const {
        return html_.substr(r.begin, r.end - r.begin);
    }

    // Copies the markup up to the range, then appends the range's new text.
    void put(const ByteRange& r, std::string_view text) {
        out_.append(html_.substr(copied_, r.begin - copied_));
        out_.append(text);
        copied_ = r.end;
    }

    // Each range of run[first, last) transformed on its own.
    void alone(const TextRun& run, std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            put(run[k], transformWholeText(range(run[k]), o_, changes_));
    }

    // run[first, last) transformed as one text and cut back at the tags. A tag the rules wrote
    // across splits the run there; the parts go through this once more, and where a part still
    // has such a tag, its ranges are transformed alone: each byte is transformed at most three
    // times.
    void joined(const TextRun& run, std::size_t first, std::size_t last, bool again) {
        // The run's text in the form the rules read (references).
        std::string& text = text_;  // reused: nothing below needs it after the alignment
        std::vector<std::size_t>& cuts = cuts_;
        text.clear();
        cuts.clear();
        for (std::size_t k = first; k < last; ++k) {
            if (k > first) cuts.push_back(text.size());
            if (o_.utf8)
                text += laoCharsToReferences(range(run[k]));
            else
                text += range(run[k]);
        }
        const std::string result = placeMarks(text, o_);
        const TransformAlignment a = alignTransform(text, result, cuts);
        if (!a.aligned) {
            alone(run, first, last);
            return;
        }
        std::vector<std::size_t> splits;  // the ranges after a cut without a place
        for (std::size_t c = 0; c < cuts.size(); ++c)
            if (a.places[c] == kNoPlace) splits.push_back(first + c + 1);
        if (splits.empty()) {
            std::size_t from = 0;
            for (std::size_t k = first; k < last; ++k) {
                const std::size_t to = k + 1 < last ? a.places[k - first] : result.size();
                const std::string_view piece = std::string_view(result).substr(from, to - from);
                if (o_.utf8)
                    put(run[k], laoReferencesToChars(piece));
                else
                    put(run[k], piece);
                from = to;
            }
            add(changes_, a.changes);
            return;
        }
        splits.push_back(last);
        std::size_t begin = first;
        for (const std::size_t end : splits) {
            if (end - begin == 1 || again)
                alone(run, begin, end);
            else
                joined(run, begin, end, true);
            begin = end;
        }
    }

    std::string_view html_;
    const DocumentOptions& o_;
    MarkChanges* changes_;
    std::string& out_;
    std::size_t copied_ = 0;
    std::string text_;
    std::vector<std::size_t> cuts_;
};

}  // namespace

std::string transformWholeText(std::string_view text, const DocumentOptions& options,
                               MarkChanges* changes) {
    if (options.strip) {
        if (changes != nullptr) changes->removed += marksStripped(text);
        return stripMarks(text);
    }
    if (!options.utf8) {
        std::string out = placeMarks(text, options);
        if (changes != nullptr) add(changes, alignTransform(text, out).changes);
        return out;
    }
    const std::string refs = laoCharsToReferences(text);
    std::string out = placeMarks(refs, options);
    if (changes != nullptr) add(changes, alignTransform(refs, out).changes);
    return laoReferencesToChars(out);
}

std::string transformTextOnly(std::string_view html, const DocumentOptions& options,
                              MarkChanges* changes) {
    std::string out;
    out.reserve(html.size() + html.size() / 4);
    RunTransform t(html, options, changes, out);
    forEachTextRun(html, [&t](const TextRun& run) { t.run(run); });
    t.finish();
    return out;
}

}  // namespace talvora
