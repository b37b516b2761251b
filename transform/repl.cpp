#include "transform/repl.h"

#include <new>

#include "transform/converter.h"
#include "transform/reuse_pool.h"

namespace talvora {
namespace {

struct ReplContext {
    Converter converter;
    std::string out;
};

}  // namespace

void Repl(std::string& sText) {
    Lease<ReplContext> lease;
    ReplContext& c = lease.get();
    if (c.converter.convert(sText, {}, c.out).status == ConversionStatus::OutOfMemory)
        throw std::bad_alloc();
    sText.swap(c.out);
}

}  // namespace talvora
