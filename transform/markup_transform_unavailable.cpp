// A build without gumbo (the Windows cross build) has no text-only transform; its command line
// refuses --skip-markup before any page is read, so this is never reached from there.
#include <stdexcept>

#include "transform/markup_transform.h"

namespace talvora {

std::string transformTextOnly(std::string_view, const TextTransform&) {
    throw std::logic_error("this build has no HTML parser for --skip-markup");
}

}  // namespace talvora
