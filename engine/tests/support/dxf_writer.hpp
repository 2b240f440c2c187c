#pragma once

// DXF files from literal tag text, for tests and benchmarks: one "code value"
// pair per line, written out as ASCII (LF or CR LF, padded codes) or binary
// (1-byte codes as before R13, 2-byte codes after).

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carvolane::dxf_testing {

using Tags = std::vector<std::pair<int, std::string>>;

// "0 LINE\n8 A\n10 1.5" into tags; the value is everything after the first space.
inline Tags tags(std::string_view text) {
  Tags out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    const std::string code(line.substr(0, space));
    out.emplace_back(std::stoi(code),
                     space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1)));
  }
  return out;
}

inline Tags operator+(Tags a, const Tags& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A drawing: HEADER with the given variables (tag text), then ENTITIES with
// `entities`, BLOCKS with `blocks` when given, and EOF.
inline Tags drawing(std::string_view entities, std::string_view header = "9 $ACADVER\n1 AC1009",
                    std::string_view blocks = "") {
  Tags t = tags("0 SECTION\n2 HEADER") + tags(header) + tags("0 ENDSEC");
  if (!blocks.empty()) t = t + tags("0 SECTION\n2 BLOCKS") + tags(blocks) + tags("0 ENDSEC");
  return t + tags("0 SECTION\n2 ENTITIES") + tags(entities) + tags("0 ENDSEC\n0 EOF");
}

struct AsciiStyle {
  const char* newline = "\n";
  bool padded = false;  // codes right-aligned in three columns, as many writers do
};

inline std::string ascii(const Tags& t, AsciiStyle style = {}) {
  std::string out;
  for (const auto& [code, value] : t) {
    std::string c = std::to_string(code);
    if (style.padded && c.size() < 3) c.insert(0, 3 - c.size(), ' ');
    out += c;
    out += style.newline;
    out += value;
    out += style.newline;
  }
  return out;
}

enum class BinaryCodes { narrow, wide };

inline std::string binary(const Tags& t, BinaryCodes codes) {
  std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
  const auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [code, value] : t) {
    if (codes == BinaryCodes::wide) {
      put(static_cast<std::uint64_t>(code), 2);
    } else if (code < 255) {
      put(static_cast<std::uint64_t>(code), 1);
    } else {
      put(255, 1);
      put(static_cast<std::uint64_t>(code), 2);
    }
    const auto in = [c = code](int lo, int hi) { return c >= lo && c <= hi; };
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(1010, 1059)) {
      put(std::bit_cast<std::uint64_t>(std::stod(value)), 8);
    } else if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(1060, 1070)) {
      put(static_cast<std::uint64_t>(std::stoll(value)), 2);
    } else if (in(90, 99) || code == 1071) {
      put(static_cast<std::uint64_t>(std::stoll(value)), 4);
    } else if (in(290, 299)) {
      put(std::stoll(value) != 0 ? 1 : 0, 1);
    } else if (in(0, 9) || in(100, 102) || code == 105 || in(300, 309) || in(320, 369) || code == 999 ||
               in(1000, 1003)) {
      out += value;
      out += '\0';
    } else {
      throw std::invalid_argument("no binary layout for group code " + std::to_string(code));
    }
  }
  return out;
}

}  // namespace carvolane::dxf_testing
