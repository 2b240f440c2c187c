#include "gcode_import/block_parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace carvolane {
namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a run of digits and points as a decimal with the general reader.
// Returns false when the run is not one decimal number.
bool read_decimal(std::string_view run, double& out) {
  if (run.empty()) return false;
  double v = 0.0;
  auto res = std::from_chars(run.data(), run.data() + run.size(), v, std::chars_format::fixed);
  if (res.ptr != run.data() + run.size()) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars refuses both overflow and underflow; strtod tells them apart
    // (huge for overflow, a tiny or zero value for underflow).
    std::string copy(run);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

// Each character as a block keeps it (upper case), or 0 for one that needs a
// closer look: blanks, comment marks, non-ASCII and NUL.
constexpr std::array<char, 256> kKeptForm = [] {
  std::array<char, 256> form{};
  for (int c = 1; c < 128; ++c) {
    const bool blank = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    const bool mark = c == '(' || c == ')' || c == ';';
    if (blank || mark) continue;
    form[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return form;
}();

}  // namespace

Result<std::vector<GcodeWord>> parse_gcode_block(std::string_view line) {
  GcodeBlockBuffers buffers;
  if (auto st = parse_gcode_block(line, buffers); !st) return st.failure();
  return std::move(buffers.words);
}

Status parse_gcode_block(std::string_view line, GcodeBlockBuffers& buffers) {
  std::string& kept = buffers.kept;
  std::vector<GcodeWord>& words = buffers.words;
  words.clear();
  // Room for the whole line up front, so that each kept character is one
  // store; cut to what was kept below.
  kept.resize(line.size());
  char* out = kept.data();
  const char* in = line.data();
  const char* const line_end = in + line.size();
  while (in != line_end) {
    const char ch = *in++;
    const auto c = static_cast<unsigned char>(ch);
    if (const char form = kKeptForm[c]) {
      *out++ = form;
      continue;
    }
    if (c == '(') {
      // Anything goes inside a comment but another opening parenthesis.
      for (;;) {
        if (in == line_end) return fail("Unclosed comment.");
        const char inside = *in++;
        if (inside == '(') return fail("Malformed parenthesis comment.");
        if (inside == ')') break;
      }
      continue;
    }
    if (c == ')') return fail("Malformed parenthesis comment.");
    if (c == ';') break;
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    if (c > 127) return fail("Non-ASCII command character.");
    *out++ = ch;
  }
  kept.resize(static_cast<std::size_t>(out - kept.data()));

  if (kept == "%") return ok_status();

  std::array<bool, 26> seen{};
  const char* const first = kept.data();
  const char* const end = first + kept.size();
  // The refused text as the block holds it from `from`, cut short: enough to find it.
  const auto shown_from = [&](const char* from) {
    constexpr std::size_t kShown = 24;
    const auto i = static_cast<std::size_t>(from - first);
    std::string shown = kept.substr(i, kShown) + (kept.size() - i > kShown ? "..." : "");
    for (char& ch : shown) {
      if (ch < 0x20 || ch == 0x7F) ch = '?';
    }
    return shown;
  };
  const char* p = first;
  const char* o_word = nullptr;  // where the last word began, when it was an O word
  while (p != end) {
    const char letter = *p;
    if (letter < 'A' || letter > 'Z') {
      return fail("Unsupported syntax '" + shown_from(p) + "' (macros, wrappers and expressions are not supported). " +
                  kGcodeSubset);
    }
    const char* const word_start = p;
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      negative = *p == '-';
      ++p;
    }
    // The common short decimal (at most 19 digits, one point) is read here:
    // when its digits as an integer (up to 2^53) and the power of ten are
    // both exact doubles, one correctly rounded division gives exactly the
    // nearest double, as the general reader does.
    const char* const start = p;
    const char* point = nullptr;
    std::uint64_t digits = 0;  // wraps past 19 digits, which go to the general reader
    std::size_t count = 0;
    bool one_point = true;
    for (; p != end; ++p) {
      const char c = *p;
      if (c >= '0' && c <= '9') {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        ++count;
      } else if (c == '.') {
        one_point = point == nullptr;
        point = p;
      } else {
        break;
      }
    }
    const std::size_t fraction = point ? static_cast<std::size_t>(p - point - 1) : 0;
    double value = 0.0;
    if (one_point && count > 0 && count <= 19 && digits <= (std::uint64_t{1} << 53) &&
        fraction < std::size(kExactPowersOfTen)) {
      const auto whole = static_cast<double>(digits);
      value = fraction == 0 ? whole : whole / kExactPowersOfTen[fraction];
    } else if (!read_decimal(std::string_view(start, static_cast<std::size_t>(p - start)), value)) {
      // After an O word a keyword (sub, call, if, while ...) reads as a
      // letter without a number; the O word is what the user wrote.
      if (o_word) {
        return fail("Unsupported O word '" + shown_from(o_word) +
                    "' (subroutines and control flow are not supported). " + kGcodeSubset);
      }
      return fail(std::string("Invalid ") + letter + " word.");
    }
    o_word = letter == 'O' ? word_start : nullptr;
    if (negative) value = -value;
    if (!std::isfinite(value)) return fail("Non-finite value.");
    const bool repeatable = letter == 'G' || letter == 'M' || letter == 'N' || letter == 'O';
    auto& was_seen = seen[static_cast<std::size_t>(letter - 'A')];
    if (was_seen && !repeatable) return fail(std::string("Duplicate ") + letter + " word.");
    was_seen = true;
    words.push_back(GcodeWord{letter, value});
  }
  return ok_status();
}

}  // namespace carvolane
