/*
 * Converts raw name bytes to UTF-8 in one pass from left to right. The version text picks the
 * encoding, and decode_text then tries an escape first at each backslash, and otherwise reads one
 * character in that encoding.
 */
#include "design/dxf/dxf_text.hpp"

#include "common/unicode.hpp"

#include <array>
#include <cstdint>

namespace carvolane::dxf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 0x80 to 0x9F; the five unassigned bytes keep their C1 code
// points so that nothing is lost.
constexpr std::array<char32_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Surrogates have no UTF-8 form, so they are replaced before encoding.
void append(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  unicode::append_utf8(out, c);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A \U+XXXX escape at s[i]: its code point, or false.
bool escape_at(std::string_view s, std::size_t i, char32_t& c) {
  // The length test comes first so that the reads up to s[i + 6] stay inside the text.
  if (i + 7 > s.size() || s[i] != '\\' || (s[i + 1] != 'U' && s[i + 1] != 'u') || s[i + 2] != '+') {
    return false;
  }
  char32_t v = 0;
  for (std::size_t k = 3; k < 7; ++k) {
    const int h = hex_value(s[i + k]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<char32_t>(h);
  }
  // Set only after all four digits are read: "\U+00E9" gives 0xE9.
  c = v;
  return true;
}

}  // namespace

TextEncoding encoding_for_version(std::string_view acadver) {
  // Versions are "AC" and four digits; AC1021 (2007) moved to UTF-8.
  if (acadver.size() >= 6 && acadver.substr(0, 2) == "AC" && acadver.substr(2, 4) >= "1021") {
    return TextEncoding::utf8;
  }
  return TextEncoding::windows1252;
}

std::string decode_text(std::string_view raw, TextEncoding encoding) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t c = 0;
    if (raw[i] == '\\' && escape_at(raw, i, c)) {
      append(out, c);
      i += 7;
      continue;
    }
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (encoding == TextEncoding::windows1252 || byte < 0x80) {
      // From 0xA0 on, Windows-1252 bytes equal their code points; 0x80 looks up U+20AC.
      append(out, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t{byte});
      ++i;
      continue;
    }
    const std::size_t n = unicode::scalar_at(raw, i, c);
    if (n == 0) {
      append(out, kReplacement);
      // Skipping a single byte lets decoding resume at the next valid character.
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace carvolane::dxf
