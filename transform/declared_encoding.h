// Whether a page declares an encoding other than UTF-8, as a browser would read it: a byte order
// mark, the XML declaration's encoding, or a meta element's charset (<meta charset> or the
// charset of an http-equiv Content-Type). Every meta element of the page counts, not only those
// a browser's first look finds: one that names another encoding is enough, so that such a page
// is never given UTF-8 bytes.
#pragma once

#include <string_view>

namespace talvora {

bool declaresOtherThanUtf8(std::string_view page);

}  // namespace talvora
