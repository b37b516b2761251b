// What a page says its encoding is: the encodings it may not be converted in, and whether it
// may be given UTF-8 bytes.
//
// The rules read and write single bytes ("&#3713;", CR LF), which is right for UTF-8 and every
// ASCII-based encoding; in UTF-16 or UTF-32 those bytes are halves of characters, and writing
// them corrupts the page. A page is taken for UTF-16 or UTF-32 by its byte-order mark, by the
// pattern of zero bytes that "<" makes at its start (as XML's detection reads it), or by the
// charset that its first 1024 bytes declare: a meta element's charset or http-equiv content, or
// an XML declaration's encoding.
#pragma once

#include <string_view>

namespace talvora {

enum class PageEncoding { Convertible, Utf16, Utf32 };

PageEncoding pageEncoding(std::string_view bytes);

// "UTF-16 page: not converted", ...; nullptr for a page that is converted.
const char* encodingRefusal(PageEncoding encoding);

// Whether a page declares an encoding other than UTF-8, as a browser would read it: a byte order
// mark, the XML declaration's encoding, or a meta element's charset (<meta charset> or the
// charset of an http-equiv Content-Type). Every meta element of the page counts, not only those
// a browser's first look finds: one that names another encoding is enough, so that such a page
// is never given UTF-8 bytes.
bool declaresOtherThanUtf8(std::string_view page);

}  // namespace talvora
