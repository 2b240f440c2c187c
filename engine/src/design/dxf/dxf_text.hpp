#pragma once

// Names read from a DXF file as UTF-8: files before AC1021 are Windows-1252,
// later ones UTF-8; \U+XXXX escapes of either are resolved. Whatever the bytes,
// the result is valid UTF-8, so inspection and import decode a name alike.

#include <string>
#include <string_view>

namespace carvolane::dxf {

enum class TextEncoding { windows1252, utf8 };

// The encoding a file of this $ACADVER (such as "AC1015") writes its texts in.
TextEncoding encoding_for_version(std::string_view acadver);

// Invalid UTF-8 sequences become U+FFFD; so do escapes of surrogates.
std::string decode_text(std::string_view raw, TextEncoding encoding);

}  // namespace carvolane::dxf
