// A long standard input converted on several threads at once: cut where the table allows
// (compiledPieceEnd), each piece converted with the converter's default rules (converter.h) on
// a thread, the results handed on in order on the calling thread, with only a few pieces'
// results held at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "transform/compiled_engine.h"

namespace talvora {

// Whether a text of size bytes is long enough to be cut into pieces for jobs threads.
bool worthConvertingInParallel(std::size_t size, int jobs);

// The compiled engine's result on text, handed to write in order one piece at a time, each with
// how many bytes of the text its result is complete for; the pieces are converted on up to jobs
// threads. Returns false when write refuses a piece: nothing is handed on after it.
bool convertInParallel(std::string_view text, int jobs, const ChunkWriter& write);

}  // namespace talvora
