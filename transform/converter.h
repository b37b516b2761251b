// The one way in to the conversion: every tool (the window, the command line's files and standard
// input, the C library, the previews, the benchmarks) converts bytes with a Converter.
//
// A Converter is a working context, as a compression library's is: it keeps the buffers one
// conversion needs between calls, so that a run over file after file allocates none of them
// again once they have the size of its pages (the compiled engine's scratch comes from its
// pool, reuse_pool.h, which lends it to the converting thread for each call). Use one per
// thread: it is not safe to share one between threads at once.
//
// Adding a mode: a field of ConversionOptions and its branch in Converter::convertBytes
// (converter.cpp), which picks the mode for convert and convertInChunks alike; a mode that
// streams has its branch in Converter::streamBytes too.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "transform/engine.h"
#include "transform/mark_alignment.h"
#include "transform/words/word_dictionary.h"

namespace talvora {

// Every byte the chosen conversion does not change comes back as it was, line ends too, unless
// windowLines is set. A page that declares an encoding other than UTF-8 (page_encoding.h) is
// read and written with references only, whatever utf8 and keepSpelling say: it never gets
// UTF-8 bytes. A page in UTF-16 or UTF-32 is the caller's to refuse (page_encoding.h).
struct ConversionOptions {
    bool strip = false;       // remove every mark (mark_spelling.h) instead of placing marks
    bool skipMarkup = false;  // only the page's text (markup_transform.h)
    bool utf8 = false;        // Lao and marks as UTF-8 characters (lao_utf8.h)
    bool words = false;       // marks at word boundaries instead of the rules' marks
    // The words --words cuts by; none: ICU's Lao dictionary (WordDictionary::lao()).
    const words::WordDictionary* dictionary = nullptr;
    // Lao read in the spelling it has (references or UTF-8 characters) and written back in it;
    // each mark in the spelling of the text it ends.
    bool keepSpelling = false;
    bool skipTemplates = false;  // with skipMarkup: template code and PHP are markup
    bool skipCode = false;       // with skipMarkup: no marks in pre, code, kbd, samp, option
    EngineKind engine = EngineKind::Compiled;
    // The window's rewrite: the bytes made into line text (line_text.h), every line ending in
    // CR LF, and the conversion the other options choose applied to that text; bytes without
    // any line give NoLine. The window and --as-window set no other option beside it.
    bool windowLines = false;
    // ConversionResult::changes counted, from the conversion's own alignment of its output with
    // its input (mark_alignment.h); it costs that alignment.
    bool countMarks = false;

    bool operator==(const ConversionOptions&) const = default;
    // Whether any option that chooses what happens to the bytes, beyond the engine, is set:
    // every such option makes the conversion byte exact, so a new one cannot be forgotten here.
    bool byteExact() const {
        return *this != ConversionOptions{
                            .engine = engine, .windowLines = windowLines, .countMarks = countMarks};
    }
};

enum class ConversionStatus {
    Ok,
    NoLine,         // windowLines: the bytes hold no line; out is empty
    OutOfMemory,    // out is empty; the converter may be used again
    WriterStopped,  // convertInChunks: the writer refused a piece, nothing was handed on after it
};

struct ConversionResult {
    ConversionStatus status = ConversionStatus::Ok;
    MarkChanges changes;   // with countMarks: the marks added and removed
    bool changed = false;  // whether the output differs from the bytes

    bool ok() const { return status == ConversionStatus::Ok; }
};

// The options a page is converted with: the spellings it allows. Without any UTF-8 Lao or mark,
// every text is in references and is read as it stands; a page declaring another encoding gets
// no UTF-8.
ConversionOptions optionsForPage(std::string_view bytes, const ConversionOptions& options);

// Given each piece of the output in order, with how many bytes of the input its output is
// complete for; a piece lies in memory reused for the next one: the writer copies what it
// keeps. Returning false stops the conversion.
using ConversionWriter = std::function<bool(std::string_view piece, std::size_t inputDone)>;

class Converter {
public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // out becomes the converted bytes; its memory is used again. bytes must not lie in out.
    ConversionResult convert(std::string_view bytes, const ConversionOptions& options,
                             std::string& out);

    // The same output handed to write in pieces of about chunkBytes (none empty). The default
    // rules (with or without windowLines) and the removal of marks stream: only the bytes and
    // one piece are in memory (with windowLines, the line text of a stretch of about chunkBytes
    // of the bytes too); the other modes convert whole, then hand over the result, every piece
    // but the last complete for none of the input. The input counted is the bytes, with
    // windowLines too.
    ConversionResult convertInChunks(std::string_view bytes, const ConversionOptions& options,
                                     const ConversionWriter& write,
                                     std::size_t chunkBytes = std::size_t{1} << 20);

    // The window's rewrite with the rules step given: the line text of bytes, rules applied to
    // it in place; NoLine for bytes without any line or a result of less than one line end.
    ConversionResult convertLines(std::string_view bytes,
                                  const std::function<void(std::string& text)>& rules,
                                  std::string& out);

private:
    void convertBytes(std::string_view bytes, const ConversionOptions& options, std::string& out,
                      MarkChanges* changes);
    bool streamBytes(std::string_view bytes, const ConversionOptions& options,
                     const ConversionWriter& write, std::size_t chunkBytes,
                     ConversionResult& result);
    // The window's rewrite by the rules alone, a stretch of the bytes at a time.
    ConversionStatus linesInto(std::string_view bytes, std::string& out);
    bool streamLines(std::string_view bytes, const ConversionWriter& write, std::size_t chunkBytes);

    std::string lines_;  // the window's line text, or a stretch's
    std::string piece_;  // a stretch's result, when the bytes are more than one
    std::string whole_;  // convertInChunks: a mode's whole output, handed over in pieces
};

}  // namespace talvora
