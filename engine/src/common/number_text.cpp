/*
 * Turns doubles into text for several output styles that differ in rounding, zero trimming,
 * exponents and the spelling of non-finite values. Most of them build on append_fixed, for a set
 * number of decimals, or on shortest, for round-trip digits, and then edit the resulting string.
 * Both rest on std::to_chars, so the locale has no influence. The same file holds the
 * broken-invariant report, which the conversions use to check that their buffers sufficed.
 */
#include "common/number_text.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "common/result.hpp"

namespace carvolane {

namespace {
// Atomic because one thread may set the hook while another reports a failure; null means no hook.
std::atomic<InvariantHook> g_invariant_hook{nullptr};
}  // namespace

void set_invariant_hook(InvariantHook hook) { g_invariant_hook.store(hook); }

// The hook runs before the throw, so it is called even if the exception is caught further up.
void invariant_failed(const char* condition, const char* file, int line) {
  if (InvariantHook hook = g_invariant_hook.load()) hook();
  throw InvariantError(std::string("invariant broken: ") + condition + " (" + file + ":" + std::to_string(line) + ")");
}

namespace text {
namespace {

std::string non_finite(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

// Fixed with `decimals` digits, rounded to nearest from the exact binary
// value with exact halves away from zero. A double is an exact half at that
// position only when v * 2^(decimals + 1) is an odd integer; then the digits
// one place further are exact and end in 5, so rounding them by hand is exact.
void append_fixed_ties_away(std::string& out, double value, int decimals) {
  // Scaling by a power of two only shifts the exponent, so the test is not blurred by rounding.
  // 0.125 at 2 decimals gives 0.125 * 8 = 1, odd, hence a tie; 0.5 gives 4, even, hence none.
  const double scaled = std::ldexp(value, decimals + 1);
  const bool tie = std::isfinite(scaled) && std::trunc(scaled) == scaled && std::fmod(scaled, 2.0) != 0.0;
  if (!tie) {
    append_fixed(out, value, decimals);
    return;
  }
  std::string digits;
  append_fixed(digits, value, decimals + 1);
  digits.pop_back();  // the 5
  // At 0 decimals 2.5 has become "2." by now, and the bare point must go before the carry starts.
  if (decimals == 0 && !digits.empty() && digits.back() == '.') digits.pop_back();
  // Adds one to the last digit left, moving left through nines and over the point: "0.125" was cut
  // to "0.12" and becomes "0.13".
  std::size_t i = digits.size();
  bool carry = true;
  while (carry && i > 0) {
    --i;
    char& c = digits[i];
    if (c == '.') continue;
    if (c < '0' || c > '9') {
      // Stopped at the minus sign: step back so that a new leading digit lands after it, as when
      // -9.5 becomes "-10".
      ++i;
      break;
    }
    if (c == '9') {
      c = '0';
    } else {
      ++c;
      carry = false;
    }
  }
  if (carry) digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(i), '1');
  out += digits;
}

std::string fixed_ties_away(double value, int decimals) {
  std::string s;
  append_fixed_ties_away(s, value, decimals);
  return s;
}

std::string fixed_ties_away_trimmed(double value, int decimals) {
  std::string s = fixed_ties_away(value, decimals);
  // Without a point the zeros are part of the whole number: "100" must not shrink to "1".
  if (std::isfinite(value) && s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string ecmascript_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Negative zero compares equal too, so its sign is dropped.
  if (value == 0) return "0";
  const double mag = std::fabs(value);
  if (mag >= 1e21 || mag < 1e-6) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    CARVOLANE_INVARIANT(res.ec == std::errc());
    std::string s(buf.data(), res.ptr);
    const auto e = s.find('e');
    // Skips the "e" and its sign. to_chars pads the exponent to two digits, so 1.5e-07 is
    // rewritten as 1.5e-7.
    std::string exp = s.substr(e + 2);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return s.substr(0, e) + "e" + s[e + 1] + exp;
  }
  return shortest(value);
}

void append_svg_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += non_finite(value);
    return;
  }
  const double whole = std::round(value);
  // Values within 1e-9 of a whole number print as that number, which hides the residue of earlier
  // arithmetic.
  if (std::fabs(value - whole) < 1e-9) {
    append_fixed(out, whole, 0);
    return;
  }
  // Trimming must not reach into text the caller had already put in the string.
  const std::size_t start = out.size();
  append_fixed_ties_away(out, value, 4);
  if (out.find('.', start) != std::string::npos) {
    while (out.size() > start && out.back() == '0') out.pop_back();
    if (out.size() > start && out.back() == '.') out.pop_back();
  }
}

std::string generator_number(double value) {
  // Rounding a tiny negative value gives negative zero, which would print as "-0".
  if (std::isfinite(value) && std::fabs(value - std::round(value)) < 1e-9 && std::round(value) == 0) {
    return "0";
  }
  return format_svg_number(value);
}

std::string format_svg_number(double value) {
  std::string s;
  append_svg_number(s, value);
  return s;
}

std::string shortest(double value) {
  if (!std::isfinite(value)) return non_finite(value);
  // Fixed notation without a precision is the shortest round-trip digits laid
  // out without an exponent; the largest double needs 309 digits.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  CARVOLANE_INVARIANT(res.ec == std::errc());
  return std::string(buf.data(), res.ptr);
}

void append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += non_finite(value);
    return;
  }
  if (decimals < 0) decimals = 0;
  std::array<char, 400> small{};
  std::string big;
  char* first = small.data();
  char* last = small.data() + small.size();
  // 309 whole digits, a sign, a point and 60 decimals come to 371 characters, which fit the stack
  // buffer; more decimals move to the heap.
  if (decimals > 60) {
    big.resize(static_cast<std::size_t>(decimals) + 340);
    first = big.data();
    last = big.data() + big.size();
  }
  // Exact halves go to the even digit here, so 0.125 at 2 decimals gives "0.12";
  // append_fixed_ties_away exists for the other rule.
  auto res = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
  CARVOLANE_INVARIANT(res.ec == std::errc());
  out.append(first, res.ptr);
}

std::string fixed(double value, int decimals) {
  std::string s;
  append_fixed(s, value, decimals);
  return s;
}

std::string fixed_trimmed(double value, int decimals) {
  std::string s = fixed(value, decimals);
  if (!std::isfinite(value)) return s;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // -0.001 at 2 decimals is trimmed from "-0.00" to "-0", so the sign is removed last.
  if (s == "-0") s = "0";
  return s;
}

void append_motion_word(std::string& out, double value, int decimals) {
  // Keeps tiny negatives from printing as "-0.0000". The limit is half a unit of the fourth
  // decimal and does not follow `decimals`.
  if (std::fabs(value) < 0.00005) value = 0.0;
  append_fixed(out, value, decimals);
}

std::string motion_word(double value, int decimals) {
  std::string s;
  append_motion_word(s, value, decimals);
  return s;
}

std::string shortest_real(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  const double mag = std::fabs(value);
  std::array<char, 400> buf{};
  // Zero is below 1e-6 as well, but must take the fixed path to come out as "0.0".
  if (mag != 0.0 && (mag >= 1e21 || mag < 1e-6)) {
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    CARVOLANE_INVARIANT(res.ec == std::errc());
    // to_chars writes e-07 / e+21; the wanted form is e-7 / e+21.
    std::string s(buf.data(), res.ptr);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    char sign = exp[0];
    std::string digits = exp.substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    return mant + "e" + sign + digits;
  }
  std::string s = shortest(value);
  // Whole numbers keep a decimal part, so 5 reads "5.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string hex_padded(std::uint64_t value, int width) {
  std::array<char, 16> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, 16);
  CARVOLANE_INVARIANT(res.ec == std::errc());
  std::string digits(buf.data(), res.ptr);
  // The width is a minimum: 255 at width 4 gives "00ff", while longer values keep all their
  // digits.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Never uses an exponent, whatever the magnitude: it takes the shortest scientific digits and
// places the point by hand.
std::string plain_real(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  if (ec != std::errc()) return shortest(v);
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t i = 0;
  std::string out;
  if (sci[0] == '-') {
    out += '-';
    ++i;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k)
    if (sci[k] != '.') digits += sci[k];
  int exponent = 0;
  // from_chars rejects a leading plus, so that is skipped, while a minus is left for it to read.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (exponent >= 0) {
    // Digits before the point: 1.2345e+03 has 4, giving "1234.5", and 1e+22 is filled up with 22
    // zeros.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  } else {
    // 1.5e-03 puts two zeros after the point, giving "0.0015".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

}  // namespace text
}  // namespace carvolane
