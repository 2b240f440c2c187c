#include "gcode_import/block_parser.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace carvolane {
namespace {

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short decimal (at most 19 digits and one point) without the
// general reader: when both its digits as an integer (up to 2^53) and the
// power of ten are exact doubles, one correctly rounded division gives
// exactly the nearest double, as from_chars does. False when the run does
// not qualify, leaving it to the general reader.
bool read_short_decimal(std::string_view run, double& out) {
  std::uint64_t digits = 0;
  std::size_t count = 0;
  std::size_t fraction = 0;
  bool point = false;
  for (char c : run) {
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (++count > 19) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) ++fraction;
  }
  if (count == 0 || digits > (std::uint64_t{1} << 53) || fraction >= std::size(kExactPowersOfTen)) return false;
  const auto value = static_cast<double>(digits);
  out = fraction == 0 ? value : value / kExactPowersOfTen[fraction];
  return true;
}

// Reads a run of digits and points (after its optional sign) as a decimal.
// Returns false when the run is not one decimal number.
bool read_decimal(std::string_view run, bool negative, double& out) {
  if (run.empty()) return false;
  double v = 0.0;
  if (!read_short_decimal(run, v)) {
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
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

Result<std::vector<GcodeWord>> parse_gcode_block(std::string_view line) {
  GcodeBlockBuffers buffers;
  if (auto st = parse_gcode_block(line, buffers); !st) return st.failure();
  return std::move(buffers.words);
}

Status parse_gcode_block(std::string_view line, GcodeBlockBuffers& buffers) {
  std::string& kept = buffers.kept;
  std::vector<GcodeWord>& words = buffers.words;
  kept.clear();
  words.clear();
  bool in_comment = false;
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_comment) {
      if (c == '(') return fail("Malformed parenthesis comment.");
      if (c == ')') in_comment = false;
      continue;
    }
    if (c == '(') {
      in_comment = true;
      continue;
    }
    if (c == ')') return fail("Malformed parenthesis comment.");
    if (c == ';') break;
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    if (c > 127) return fail("Non-ASCII command character.");
    kept.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
  }
  if (in_comment) return fail("Unclosed comment.");

  if (kept == "%") return ok_status();

  std::array<bool, 26> seen{};
  std::size_t i = 0;
  while (i < kept.size()) {
    const char letter = kept[i];
    if (letter < 'A' || letter > 'Z') {
      // The refused text as the block holds it, cut short: enough to find it.
      constexpr std::size_t kShown = 24;
      std::string shown = kept.substr(i, kShown) + (kept.size() - i > kShown ? "..." : "");
      for (char& ch : shown) {
        if (ch < 0x20 || ch == 0x7F) ch = '?';
      }
      return fail("Unsupported syntax '" + shown +
                  "' (macros, wrappers and expressions are not supported). " + kGcodeSubset);
    }
    ++i;
    bool negative = false;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) {
      negative = kept[i] == '-';
      ++i;
    }
    const std::size_t start = i;
    while (i < kept.size() && is_number_char(kept[i])) ++i;
    double value = 0.0;
    if (!read_decimal(std::string_view(kept).substr(start, i - start), negative, value)) {
      return fail(std::string("Invalid ") + letter + " word.");
    }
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
