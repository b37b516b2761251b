// A long standard input converted on several threads at once: cut where the table allows
// (compiledPieceEnd), each piece converted with the converter's default rules (converter.h) on
// a thread, the results handed on in order on the calling thread, with only a few pieces'
// results held at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "transform/compiled_engine.h"
#include "transform/document_transform.h"

namespace talvora {

// Whether a text of size bytes is long enough to be cut into pieces for jobs threads.
bool worthConvertingInParallel(std::size_t size, int jobs);

// The compiled engine's result on text, handed to write in order one piece at a time, each with
// how many bytes of the text its result is complete for; the pieces are converted on up to jobs
// threads. Returns false when write refuses a piece: nothing is handed on after it.
bool convertInParallel(std::string_view text, int jobs, const ChunkWriter& write);

// The window's rewrite of the bytes by the rules alone (Converter::convert with windowLines)
// handed on in the same way, each with how many bytes of the bytes its result is complete for:
// the bytes cut where lineTextPieceEnd allows, each piece's line text made and converted on a
// thread, so that the page's whole line text is never in memory. Bytes without any line give
// nothing.
bool convertLinesInParallel(std::string_view bytes, int jobs, const ChunkWriter& write);

// The text-only conversion of the page (transformTextOnly, with options as for the page) handed
// on in the same way: pieces cut before block tags (textOnlyPieceEnd), converted on up to jobs
// threads. A piece whose end the page's reading does not share is converted again together with
// the pieces after it, on the calling thread, and where that still fails after 16 pieces the rest
// of the page streams on the calling thread.
bool convertTextOnlyInParallel(std::string_view html, const DocumentOptions& options, int jobs,
                               const ChunkWriter& write);

}  // namespace talvora
