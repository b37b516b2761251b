#include "transform/converter.h"

#include <cstring>
#include <new>
#include <utility>

#include "transform/compiled_engine.h"
#include "transform/lao_utf8.h"
#include "transform/line_text.h"
#include "transform/mark_spelling.h"
#include "transform/markup_transform.h"
#include "transform/page_encoding.h"
#include "transform/reference_engine.h"

namespace talvora {
namespace {

// A buffer grown beyond this for one page is freed after it instead of kept for the next.
constexpr std::size_t kLargestKept = std::size_t{64} << 20;

void release(std::string& buffer) {
    if (buffer.capacity() > kLargestKept) std::string().swap(buffer);
}

// Whether the bytes hold a UTF-8 Lao character or U+200B: their lead bytes are E0 and E2.
bool holdsUtf8LaoOrMark(std::string_view bytes) {
    for (const char lead : {'\xE0', '\xE2'}) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const void* hit = std::memchr(p, lead, static_cast<std::size_t>(end - p));
            if (hit == nullptr) break;
            const auto* b = static_cast<const char*>(hit);
            if (end - b >= 3 && utf8LaoCharAt(b) != 0) return true;
            p = static_cast<const char*>(hit) + 1;
        }
    }
    return false;
}

ConversionOptions settledFor(std::string_view bytes, const ConversionOptions& options) {
    ConversionOptions o = optionsForPage(bytes, options);
    o.windowLines = false;
    return o;
}

// The modes that are the rule table alone on the whole text, and the removal of marks alone.
bool rulesAlone(const ConversionOptions& o) {
    return !o.skipMarkup && !o.strip && !o.utf8 && !o.words && !o.keepSpelling;
}
bool stripAlone(const ConversionOptions& o) { return o.strip && !o.skipMarkup; }

// The window's rewrite of the rules alone on the compiled engine is made a stretch at a time: each
// stretch of the bytes (lineTextPieceEnd) made into line text and converted apart, so that only
// the bytes, one stretch's line text and its result are in memory, never the page's line text.
bool linesInStretches(const ConversionOptions& o) {
    return rulesAlone(o) && o.engine == EngineKind::Compiled && !o.countMarks;
}
constexpr std::size_t kLineStretch = std::size_t{1} << 20;

// The one place where running out of memory during a conversion is caught.
template <class Conversion>
ConversionResult guarded(std::string& out, Conversion&& conversion) {
    ConversionResult result;
    try {
        conversion(result);
    } catch (const std::bad_alloc&) {
        std::string().swap(out);
        result = ConversionResult{};
        result.status = ConversionStatus::OutOfMemory;
    }
    return result;
}

// The window's rewrite: lines becomes the line text of bytes, out the step's result on it.
template <class Step>
ConversionStatus windowRewrite(std::string_view bytes, std::string& lines, std::string& out,
                               Step&& step) {
    out.clear();
    if (!toLineText(bytes, lines)) return ConversionStatus::NoLine;
    step(lines, out);
    // Written without its last CR LF, then one CR LF: less than that is no line.
    if (out.size() < 2) {
        out.clear();
        return ConversionStatus::NoLine;
    }
    return ConversionStatus::Ok;
}

}  // namespace

ConversionOptions optionsForPage(std::string_view bytes, const ConversionOptions& options) {
    ConversionOptions o = options;
    if (o.keepSpelling && !o.utf8 && !holdsUtf8LaoOrMark(bytes)) o.keepSpelling = false;
    if ((o.utf8 || o.keepSpelling) && declaresOtherThanUtf8(bytes)) {
        o.utf8 = false;
        o.keepSpelling = false;
    }
    return o;
}

void Converter::convertBytes(std::string_view bytes, const ConversionOptions& options,
                             std::string& out, MarkChanges* changes) {
    const ConversionOptions o = settledFor(bytes, options);
    if (o.skipMarkup) {
        out = transformTextOnly(bytes, o, changes);
    } else if (o.keepSpelling && !o.utf8 && !o.strip) {
        out = transformInOwnSpelling(bytes, o, changes);
    } else if (rulesAlone(o)) {
        if (o.engine == EngineKind::Compiled)
            compiledTransformInto(bytes, out);
        else
            out = referenceTransform(bytes);
        if (changes != nullptr) {
            const MarkChanges c = alignTransform(bytes, out).changes;
            changes->added += c.added;
            changes->removed += c.removed;
        }
    } else if (stripAlone(o) && changes == nullptr) {
        out.clear();
        (void)stripMarksInChunks(bytes, [&out](std::string_view piece, std::size_t) {
            out.append(piece);
            return true;
        });
    } else {
        out = transformWholeText(bytes, o, changes);
    }
}

ConversionResult Converter::convert(std::string_view bytes, const ConversionOptions& options,
                                    std::string& out) {
    ConversionResult result = guarded(out, [&](ConversionResult& r) {
        MarkChanges* changes = options.countMarks ? &r.changes : nullptr;
        if (options.windowLines && linesInStretches(options)) {
            r.status = linesInto(bytes, out);
        } else if (options.windowLines) {
            r.status = windowRewrite(bytes, lines_, out, [&](std::string& lines, std::string& o) {
                convertBytes(lines, options, o, changes);
            });
        } else {
            convertBytes(bytes, options, out, changes);
        }
        r.changed = r.ok() && out != bytes;
    });
    release(lines_);
    release(piece_);
    return result;
}

ConversionStatus Converter::linesInto(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.empty()) return ConversionStatus::NoLine;
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t to = lineTextPieceEnd(bytes, from, kLineStretch);
        lines_.clear();
        lines_.reserve(to - from + (to - from) / 64 + 2);
        appendLineText(bytes, from, to, lines_);
        if (from == 0 && to == bytes.size()) {
            compiledTransformInto(lines_, out);
        } else {
            compiledTransformInto(lines_, piece_);
            if (out.capacity() < out.size() + piece_.size()) {
                // Reserved from the growth so far, so that the result is not copied as it grows.
                const double ratio =
                    static_cast<double>(out.size() + piece_.size()) / static_cast<double>(to);
                out.reserve(out.size() + piece_.size() + 4096 +
                            static_cast<std::size_t>(static_cast<double>(bytes.size() - to) *
                                                     ratio * 1.02));
            }
            out.append(piece_);
        }
        from = to;
    }
    // Written without its last CR LF, then one CR LF: less than that is no line.
    if (out.size() < 2) {
        out.clear();
        return ConversionStatus::NoLine;
    }
    return ConversionStatus::Ok;
}

bool Converter::streamLines(std::string_view bytes, const ConversionWriter& write,
                            std::size_t chunkBytes) {
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t to = lineTextPieceEnd(bytes, from, chunkBytes);
        lines_.clear();
        lines_.reserve(to - from + (to - from) / 64 + 2);
        appendLineText(bytes, from, to, lines_);
        // Only the stretch's last piece is complete for it.
        const bool more = compiledTransformInChunks(
            lines_,
            [&](std::string_view piece, std::size_t done) {
                return write(piece, done == lines_.size() ? to : from);
            },
            chunkBytes);
        if (!more) return false;
        from = to;
    }
    return true;
}

ConversionResult Converter::convertLines(std::string_view bytes,
                                         const std::function<void(std::string& text)>& rules,
                                         std::string& out) {
    ConversionResult result = guarded(out, [&](ConversionResult& r) {
        r.status = windowRewrite(bytes, lines_, out, [&](std::string& lines, std::string& o) {
            o.swap(lines);
            rules(o);
        });
        r.changed = r.ok() && out != bytes;
    });
    release(lines_);
    return result;
}

bool Converter::streamBytes(std::string_view bytes, const ConversionOptions& options,
                            const ConversionWriter& write, std::size_t chunkBytes,
                            ConversionResult& result) {
    const ConversionOptions o = settledFor(bytes, options);
    MarkChanges* changes = options.countMarks ? &result.changes : nullptr;
    if (changes == nullptr && rulesAlone(o) && o.engine == EngineKind::Compiled)
        return compiledTransformInChunks(bytes, write, chunkBytes);
    if (changes == nullptr && stripAlone(o)) return stripMarksInChunks(bytes, write, chunkBytes);
    if (changes == nullptr && o.skipMarkup)
        return transformTextOnlyInChunks(bytes, o, write, nullptr, chunkBytes);
    convertBytes(bytes, o, whole_, changes);
    const std::string_view all = whole_;
    for (std::size_t from = 0; from < all.size(); from += chunkBytes) {
        const std::size_t n = std::min(chunkBytes, all.size() - from);
        // The whole output is there before any piece: only the last is complete for the input.
        if (!write(all.substr(from, n), from + n == all.size() ? bytes.size() : 0)) return false;
    }
    return true;
}

ConversionResult Converter::convertInChunks(std::string_view bytes,
                                            const ConversionOptions& options,
                                            const ConversionWriter& write, std::size_t chunkBytes) {
    if (chunkBytes == 0) chunkBytes = 1;
    ConversionResult result = guarded(whole_, [&](ConversionResult& r) {
        // Whether the output so far is the bytes so far, piece by piece.
        std::size_t compared = 0;
        bool same = true;
        const ConversionWriter tracked = [&](std::string_view piece, std::size_t done) {
            if (same)
                same = compared + piece.size() <= bytes.size() &&
                       bytes.substr(compared, piece.size()) == piece;
            compared += piece.size();
            return write(piece, done);
        };
        if (options.windowLines && bytes.empty()) {
            r.status = ConversionStatus::NoLine;
            return;
        }
        bool written = true;
        if (options.windowLines && linesInStretches(options)) {
            written = streamLines(bytes, tracked, chunkBytes);
        } else if (options.windowLines) {
            (void)toLineText(bytes, lines_);
            // The input counted is the bytes: only the line text's end is known to be theirs.
            const std::size_t whole = lines_.size();
            written = streamBytes(
                lines_, options,
                [&](std::string_view piece, std::size_t done) {
                    return tracked(piece, done == whole ? bytes.size() : 0);
                },
                chunkBytes, r);
        } else {
            written = streamBytes(bytes, options, tracked, chunkBytes, r);
        }
        if (!written) {
            r.status = ConversionStatus::WriterStopped;
        } else if (options.windowLines && compared < 2) {
            r.status = ConversionStatus::NoLine;
        }
        r.changed = !same || compared != bytes.size();
    });
    release(lines_);
    release(whole_);
    return result;
}

}  // namespace talvora
