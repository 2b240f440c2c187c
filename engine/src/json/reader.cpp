/*
 * Pulls typed values out of a JSON text: the caller asks for the value it expects, and one cursor,
 * pos_, moves forward through the text without building a tree. The typed reads skip white space,
 * look at the next character and either parse it or describe what was found instead. Lists, maps
 * and records open their bracket, run the caller's callback for each value on this same reader,
 * then close the bracket. The first failure stays in error_ and makes later typed reads return
 * false at once. A call to finish comes last, to refuse text after the value.
 */
#include "json/reader.hpp"

#include "common/excerpt.hpp"
#include "common/number_text.hpp"
#include "common/unicode.hpp"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace carvolane::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 scalar at `i`; false for a malformed, overlong or
// surrogate sequence.
bool next_utf8(std::string_view s, std::size_t& i, std::uint32_t& c) {
  char32_t value = 0;
  const std::size_t length = unicode::scalar_at(s, i, value);
  // On failure both i and c stay as they were, so inQuotes can step over the bad byte itself.
  if (length == 0) return false;
  c = value;
  i += length;
  return true;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  std::uint32_t c = 0;
  while (i < s.size())
    if (!next_utf8(s, i, c)) return false;
  return true;
}

// A text as the messages quote it: in double quotation marks, with quotation
// marks, backslashes and control characters escaped.
std::string inQuotes(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    std::uint32_t c = 0;
    if (!next_utf8(s, i, c)) {
      // Only one byte is skipped, so decoding resumes at the very next byte and a valid character
      // after a stray byte is still quoted. Each bad byte becomes one replacement character.
      ++i;
      out += "\xEF\xBF\xBD";
      continue;
    }
    // The continue statements belong to the while loop, so a character with a short escape skips
    // the general handling below.
    switch (c) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += "\\u{";
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0xF];
      out += '}';
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

// Whether a number text that the double conversion could not hold is too
// large (rather than too small, which reads as zero).
bool too_large(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  std::size_t i = 0;
  // Decimal exponent of the first nonzero digit: 2 for 123.4, 0 for 7 and -3 for 0.001. Added to
  // the written exponent it gives the order of size of the number.
  long long magnitude = 0;
  bool found = false;
  std::size_t int_digits = 0;
  while (i < number.size() && is_digit(number[i])) ++i, ++int_digits;
  for (std::size_t k = 0; k < int_digits; ++k)
    if (number[k] != '0') {
      magnitude = static_cast<long long>(int_digits - 1 - k);
      found = true;
      break;
    }
  if (i < number.size() && number[i] == '.') {
    ++i;
    for (std::size_t k = 0; i < number.size() && is_digit(number[i]); ++i, ++k)
      if (!found && number[i] != '0') {
        magnitude = -static_cast<long long>(k + 1);
        found = true;
      }
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Growth stops once the exponent has reached a thousand million, so an endless run of digits
    // cannot overflow it, and it is by then far beyond what a double holds. The caller has already
    // checked that only digits remain here.
    for (; i < number.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
    if (negative) exponent = -exponent;
  }
  // 1e400 gives 0 + 400 and is too large, while 0.001e-400 gives -3 - 400 and is too small. The
  // sign is enough, because the question is asked only of numbers already outside the range of a
  // double.
  return found && magnitude + exponent > 0;
}

struct Position {
  std::size_t line = 1, column = 0;
};

// Lines count from 1, and the column is the number of bytes between the start of the line and
// index, so it is 0 right after a newline. The index must not exceed the text size. The scan from
// the start is paid only when an error is placed.
Position position_of(std::string_view text, std::size_t index) {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k)
    if (text[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  return {line, index - start_of_line};
}

}  // namespace

std::string Error::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Gives `a`, then `a` or `b`, then one of `a`, `b`, `c`. An empty list would leave the sentence
// unfinished, so read_variant and record_object word that case themselves.
std::string one_of(std::span<const std::string_view> names) {
  const auto tick = [](std::string_view n) {
    std::string t(1, '`');
    t.append(n);
    t += '`';
    return t;
  };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += tick(names[k]);
  }
  return out;
}

Reader::Reader(std::string_view text) : text_(text) {}

// ---- Errors -------------------------------------------------------------------

bool Reader::fail_at(std::string message, std::size_t index) {
  // The first error wins. Callers keep closing brackets after a failure, and the complaints this
  // raises must not replace the real cause. The constant false lets a caller fail and return in
  // one statement.
  if (!error_) {
    const Position p = position_of(text_, index);
    error_ = Error{std::move(message), p.line, p.column};
  }
  return false;
}

// Places the error at the last character consumed: for trux, the cursor stands after the x and the
// column is 4.
bool Reader::fail_here(std::string message) { return fail_at(std::move(message), pos_); }

// Places the error at the next, unconsumed character: in [1 2] the cursor stands before the 2 with
// three bytes behind it, and the column is 4. The minimum keeps the index inside the text at its
// end.
bool Reader::fail_peek(std::string message) { return fail_at(std::move(message), std::min(text_.size(), pos_ + 1)); }

// Records an error without a position, for problems of content such as a missing field. The
// enclosing list, map or record fills in the place through place_pending once its closing bracket
// has been looked for.
bool Reader::fail_custom(std::string message) {
  if (!error_) error_ = Error{std::move(message), 0, 0};
  return false;
}

void Reader::place_pending() {
  // An error that already has a line is left alone, so the innermost container decides the place
  // and the outer ones do not move it.
  if (error_ && error_->line == 0) {
    const Position p = position_of(text_, pos_);
    error_->line = p.line;
    error_->column = p.column;
  }
}

// Reads the offending scalar in full so that the message can quote it. If that scalar is itself
// malformed, its syntax error is reported instead of the type mismatch. Lists and maps are only
// named, not read. The result is false on every path.
bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  const char c = at_end() ? '\0' : peek();
  if (c == 'n') {
    ++pos_;
    if (!parse_ident("ull")) return false;
    found = "null";
  } else if (c == 't') {
    ++pos_;
    if (!parse_ident("rue")) return false;
    found = "boolean `true`";
  } else if (c == 'f') {
    ++pos_;
    if (!parse_ident("alse")) return false;
    found = "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    if (c == '-') ++pos_;
    Number n;
    if (!parse_number(c != '-', n)) return false;
    if (n.kind == NumberKind::unsigned_int) found = "integer `" + std::to_string(n.u) + "`";
    else if (n.kind == NumberKind::signed_int) found = "integer `" + std::to_string(n.i) + "`";
    else found = "floating point `" + text::plain_real(n.f) + "`";
  } else if (c == '"') {
    ++pos_;
    std::string s;
    if (!parse_string(s)) return false;
    found = "string " + inQuotes(text::excerpt(s));
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return fail_peek("expected value");
  }
  return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

// ---- Cursor -------------------------------------------------------------------

bool Reader::skip_white_space() {
  while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
  return pos_ < text_.size();
}

bool Reader::enter() {
  // Counts down on each opened bracket, so a starting count of n allows n - 1 open containers.
  // This bounds the recursion through callbacks. Each successful enter needs one leave, on the
  // failing paths too.
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// ---- Grammar pieces -----------------------------------------------------------

bool Reader::parse_ident(std::string_view rest) {
  // The caller has already consumed the first letter, so null arrives here as ull.
  for (const char expected : rest) {
    if (at_end()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool Reader::parse_number(bool positive, Number& out) {
  // A minus sign was consumed by the caller, so the slice starts one byte earlier to take it in
  // for the conversion below.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  if (at_end()) return fail_here("EOF while parsing a value");
  const char first = text_[pos_++];
  bool real = false;
  std::uint64_t significand = 0;
  if (first == '0') {
    // A leading zero must stand alone before the fraction or exponent: 0.5 is accepted, 05 is not.
    if (!at_end() && is_digit(peek())) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying, so the product cannot wrap. For 18446744073709551615 the last
      // step compares 1844674407370955161 with the same limit and fits; with a final 6 the limit
      // is one lower and the number turns real. The remaining digits are still consumed.
      if (significand > (kMax - digit) / 10) real = true;  // beyond 64 bits: read as a real
      if (!real) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }
  if (!at_end() && peek() == '.') {
    ++pos_;
    const std::size_t digits = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    // At least one digit must follow the point, so 1. is refused.
    if (pos_ == digits) return fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
    real = true;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) return fail_here("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
    real = true;
  }
  if (!real) {
    if (positive) {
      out = {NumberKind::unsigned_int, significand, 0, 0};
    } else if (significand == 0) {
      // An integer has no negative zero, so -0 becomes a real to keep its sign. The integer reads
      // therefore refuse it as a floating point value.
      out = {NumberKind::real, 0, 0, -0.0};
    } else if (significand <= (std::uint64_t{1} << 63)) {
      // The bound includes 2^63, the size of the smallest 64-bit integer. Negating in unsigned
      // arithmetic avoids overflow there, and a larger magnitude falls through to a real.
      out = {NumberKind::signed_int, 0, static_cast<std::int64_t>(0 - significand), 0};
    } else {
      out = {NumberKind::real, 0, 0, -static_cast<double>(significand)};
    }
    return true;
  }
  const std::string_view number = text_.substr(start, pos_ - start);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The conversion reports overflow and underflow with the same code and leaves value unset, so
  // too_large tells them apart: 1e400 fails, while 1e-400 reads as zero with its sign kept.
  if (ec == std::errc::result_out_of_range) {
    if (too_large(number)) return fail_here("number out of range");
    value = positive ? 0.0 : -0.0;
  } else if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return fail_here("number out of range");
  }
  out = {NumberKind::real, 0, 0, value};
  return true;
}

bool Reader::parse_hex(std::uint32_t& out) {
  if (pos_ + 4 > text_.size()) {
    // Moves to the end first, so the error is placed at the end of the text and not at the start
    // of the escape.
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(text_[pos_++]);
    if (v < 0) return fail_here("invalid escape");
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

bool Reader::parse_escape(std::string& out) {
  if (at_end()) return fail_here("EOF while parsing a string");
  switch (text_[pos_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint32_t c = 0;
  if (!parse_hex(c)) return false;
  if (c >= 0xDC00 && c <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (at_end()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != '\\') return fail_here("unexpected end of hex escape");
    if (at_end()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != 'u') return fail_here("unexpected end of hex escape");
    std::uint32_t low = 0;
    if (!parse_hex(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    c = (((c - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
  }
  unicode::append_utf8(out, static_cast<char32_t>(c));
  return true;
}

// Expects the cursor just after the opening quotation mark and leaves it just after the closing
// one. Plain runs are copied in one piece, and an escape or the end interrupts them.
bool Reader::parse_string(std::string& out) {
  out.clear();
  std::size_t start = pos_;
  bool raw_bytes = false;  // bytes copied from the text, which need a UTF-8 check
  for (;;) {
    while (pos_ < text_.size()) {
      // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
      // be taken for control characters.
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      raw_bytes = raw_bytes || b >= 0x80;
      ++pos_;
    }
    if (at_end()) return fail_here("EOF while parsing a string");
    const char c = text_[pos_];
    out.append(text_.substr(start, pos_ - start));
    ++pos_;
    if (c == '"') break;
    if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (!parse_escape(out)) return false;
    start = pos_;
  }
  // The check covers the whole result, after the closing quotation mark is consumed, so the error
  // is placed there. Text of ASCII and escapes alone skips it, since parse_escape lets no
  // surrogate through.
  if (raw_bytes && !valid_utf8(out)) return fail_here("invalid unicode code point");
  return true;
}

bool Reader::parse_colon() {
  if (!skip_white_space()) return fail_peek("EOF while parsing an object");
  if (peek() != ':') return fail_peek("expected `:`");
  ++pos_;
  return true;
}

// On entry c is the character under the cursor, and the caller has ruled out the closing bracket.
// After a comma, c is replaced by the character behind it, so in [1,] it becomes the bracket and
// is reported as a trailing comma.
bool Reader::take_separator(bool& first, char close, char& c) {
  if (c == ',' && !first) {
    ++pos_;
    if (!skip_white_space()) return fail_peek("EOF while parsing a value");
    c = peek();
  } else if (first) {
    first = false;
  } else {
    return fail_peek(std::string("expected `,` or `") + close + '`');
  }
  if (c == close) return fail_peek("trailing comma");
  return true;
}

// Without an end, the cursor is left inside the key's opening quotation mark, ready for
// parse_string. At the end the brace is not consumed; end_map does that.
bool Reader::read_key_or_end(bool& first, bool& end) {
  end = false;
  if (!skip_white_space()) return fail_peek("EOF while parsing an object");
  char c = peek();
  if (c == '}') {
    end = true;
    return true;
  }
  if (!take_separator(first, '}', c)) return false;
  if (c == '"') {
    ++pos_;
    return true;
  }
  return fail_peek("key must be a string");
}

// Leaves the cursor on the first character of the element. The closing bracket stays unconsumed,
// so asking again after the end gives the same answer, which record_array relies on.
bool Reader::next_element(bool& first, bool& present) {
  present = false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a list");
  char c = peek();
  if (c == ']') return true;
  if (!take_separator(first, ']', c)) return false;
  present = true;
  return true;
}

// The closing bracket is looked for even after a failure inside: a record's
// own errors are placed after it.
void Reader::end_list() {
  if (!skip_white_space()) {
    fail_peek("EOF while parsing a list");
    return;
  }
  if (peek() == ']') {
    ++pos_;
  } else if (peek() == ',') {
    ++pos_;
    // A comma can still stand here when record_array has filled its last field. Looking past it
    // separates a trailing comma from surplus elements.
    fail_peek(skip_white_space() && peek() == ']' ? "trailing comma" : "trailing characters");
  } else {
    fail_peek("trailing characters");
  }
}

void Reader::end_map() {
  if (!skip_white_space()) {
    fail_peek("EOF while parsing an object");
    return;
  }
  if (peek() == '}') ++pos_;
  else fail_peek(peek() == ',' ? "trailing comma" : "trailing characters");
}

// ---- Scalars ------------------------------------------------------------------

bool Reader::read_number(std::string_view expected, Number& out) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  const char c = peek();
  if (c == '-') {
    ++pos_;
    return parse_number(false, out);
  }
  if (is_digit(c)) return parse_number(true, out);
  return fail_invalid_type(expected);
}

// Accepts only numbers written as integers: 2.0 and 2e0 are refused as floating point, with no
// rounding. On failure out is left unchanged.
bool Reader::read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  Number n;
  if (!read_number(expected, n)) return false;
  const std::string tail = ", expected " + std::string(expected);
  switch (n.kind) {
    case NumberKind::unsigned_int:
      if (n.u > max) return fail_here("invalid value: integer `" + std::to_string(n.u) + "`" + tail);
      out = n.u;
      return true;
    case NumberKind::signed_int: return fail_here("invalid value: integer `" + std::to_string(n.i) + "`" + tail);
    case NumberKind::real: break;
  }
  return fail_here("invalid type: floating point `" + text::plain_real(n.f) + "`" + tail);
}

bool Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected, std::int64_t& out) {
  Number n;
  if (!read_number(expected, n)) return false;
  const std::string tail = ", expected " + std::string(expected);
  switch (n.kind) {
    case NumberKind::unsigned_int:
      // Expects min <= 0 <= max: a non-negative number is compared with max alone, and the cast
      // would turn a negative max into a huge bound.
      if (n.u > static_cast<std::uint64_t>(max))
        return fail_here("invalid value: integer `" + std::to_string(n.u) + "`" + tail);
      out = static_cast<std::int64_t>(n.u);
      return true;
    case NumberKind::signed_int:
      if (n.i < min || n.i > max) return fail_here("invalid value: integer `" + std::to_string(n.i) + "`" + tail);
      out = n.i;
      return true;
    case NumberKind::real: break;
  }
  return fail_here("invalid type: floating point `" + text::plain_real(n.f) + "`" + tail);
}

bool Reader::read_f64(double& out) {
  Number n;
  if (!read_number("f64", n)) return false;
  switch (n.kind) {
    // Integers beyond 2^53 may be rounded here, as a double has no room for all their digits.
    case NumberKind::unsigned_int: out = static_cast<double>(n.u); break;
    case NumberKind::signed_int: out = static_cast<double>(n.i); break;
    case NumberKind::real: out = n.f; break;
  }
  return true;
}

bool Reader::read_bool(bool& out) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  if (peek() == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (peek() == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  return fail_invalid_type("a boolean");
}

bool Reader::read_string(std::string& out) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  if (peek() != '"') return fail_invalid_type("a string");
  ++pos_;
  return parse_string(out);
}

bool Reader::read_variant(std::span<const std::string_view> names, std::size_t& index) {
  if (error_) return false;
  // Shared by both forms, which differ only in the expectation named in the message. It sets index
  // as soon as the name matches, so in the object form index counts only if the whole read returns
  // true.
  const auto name = [&](std::string_view expected) {
    if (!skip_white_space()) return fail_peek("EOF while parsing a value");
    if (peek() != '"') return fail_invalid_type(expected);
    ++pos_;
    std::string s;
    if (!parse_string(s)) return false;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == s) {
        index = k;
        return true;
      }
    if (names.empty()) return fail_here("unknown variant `" + text::excerpt(s) + "`, there are no variants");
    return fail_here("unknown variant `" + text::excerpt(s) + "`, expected " + one_of(names));
  };
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  if (peek() == '"') return name("a string");
  if (peek() != '{') return fail_peek("expected value");
  // The object form {"name": null} of a variant without a value.
  if (!enter()) return false;
  ++pos_;
  bool ok = name("variant identifier") && parse_colon();
  if (ok) {
    if (!skip_white_space()) {
      ok = fail_peek("EOF while parsing a value");
    } else if (peek() == 'n') {
      ++pos_;
      ok = parse_ident("ull");
    } else {
      ok = fail_invalid_type("unit");
    }
  }
  // Runs before the result is tested, so the depth is given back on failure as well.
  leave();
  if (!ok) return false;
  if (!skip_white_space()) return fail_here("EOF while parsing an object");
  // The object form holds exactly one pair, so a comma here is an error.
  if (peek() != '}') return fail_here("expected value");
  ++pos_;
  return true;
}

// ---- Compound values ----------------------------------------------------------

bool Reader::read_optional(bool& present, const std::function<bool()>& value) {
  if (error_) return false;
  // At the end of the text this falls through to value, which reports the missing value in its own
  // words.
  if (skip_white_space() && peek() == 'n') {
    ++pos_;
    present = false;
    return parse_ident("ull");
  }
  present = true;
  return value();
}

bool Reader::read_list(const std::function<bool()>& element) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  if (peek() != '[') return fail_invalid_type("a sequence");
  if (!enter()) return false;
  ++pos_;
  bool ok = true;
  for (bool first = true;;) {
    bool present = false;
    if (!next_element(first, present)) {
      ok = false;
      break;
    }
    if (!present) break;
    // The callback must consume exactly one value. One left unread would meet the separator check
    // on the next round and fail there.
    if (!element()) {
      ok = false;
      break;
    }
  }
  leave();
  end_list();
  // Comes after end_list, so an error without a place gets the position the cursor reached there.
  place_pending();
  // end_list returns nothing, so a bad closing bracket shows only in error_.
  return ok && !error_;
}

bool Reader::read_map(const std::function<bool(std::string key)>& value) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  if (peek() != '{') return fail_invalid_type("a map");
  if (!enter()) return false;
  ++pos_;
  bool ok = true;
  for (bool first = true;;) {
    bool end = false;
    std::string key;
    if (!read_key_or_end(first, end)) {
      ok = false;
      break;
    }
    if (end) break;
    if (!parse_string(key) || !parse_colon() || !value(std::move(key))) {
      ok = false;
      break;
    }
  }
  leave();
  end_map();
  place_pending();
  return ok && !error_;
}

bool Reader::read_f64_map(std::map<std::string, double>& out) {
  return read_map([&](std::string key) {
    double v = 0;
    if (!read_f64(v)) return false;
    // A repeated key is not an error here: {"a": 1, "a": 2} leaves a at 2. Records, in contrast,
    // refuse duplicates.
    out.insert_or_assign(std::move(key), v);
    return true;
  });
}

bool Reader::record_object(const Record& record, const std::function<bool(std::size_t)>& field) {
  std::vector<bool> seen(record.fields.size(), false);
  for (bool first = true;;) {
    bool end = false;
    if (!read_key_or_end(first, end)) return false;
    if (end) break;
    std::string key;
    if (!parse_string(key)) return false;
    // The field count serves as the mark for no match.
    std::size_t index = record.fields.size();
    for (std::size_t k = 0; k < record.fields.size(); ++k)
      if (record.fields[k].key == key) index = k;
    if (index == record.fields.size()) {
      if (record.fields.empty()) return fail_custom("unknown field `" + text::excerpt(key) + "`, there are no fields");
      std::vector<std::string_view> keys;
      for (const Field& f : record.fields) keys.push_back(f.key);
      return fail_custom("unknown field `" + text::excerpt(key) + "`, expected " + one_of(keys));
    }
    // Checked before the value is read, so a repeated field never overwrites the first one.
    if (seen[index]) return fail_custom("duplicate field `" + text::excerpt(key) + "`");
    if (!parse_colon() || !field(index)) return false;
    seen[index] = true;
  }
  for (std::size_t k = 0; k < record.fields.size(); ++k)
    if (!seen[k] && record.fields[k].presence == Presence::required)
      return fail_custom("missing field `" + std::string(record.fields[k].key) + "`");
  return true;
}

bool Reader::record_array(const Record& record, const std::function<bool(std::size_t)>& field) {
  bool first = true;
  for (std::size_t k = 0; k < record.fields.size(); ++k) {
    bool present = false;
    if (!next_element(first, present)) return false;
    if (present) {
      // Elements are matched to fields by position, so the order of record.fields is part of the
      // array format.
      if (!field(k)) return false;
    } else if (record.fields[k].presence != Presence::defaulted) {
      return fail_custom("invalid length " + std::to_string(k) + ", expected struct " + std::string(record.name) +
                         " with " + std::to_string(record.fields.size()) +
                         (record.fields.size() == 1 ? " element" : " elements"));
    }
  }
  return true;
}

bool Reader::read_record(const Record& record, const std::function<bool(std::size_t)>& field) {
  if (error_) return false;
  if (!skip_white_space()) return fail_peek("EOF while parsing a value");
  const char c = peek();
  if (c != '[' && c != '{') return fail_invalid_type("struct " + std::string(record.name));
  if (!enter()) return false;
  ++pos_;
  const bool ok = c == '[' ? record_array(record, field) : record_object(record, field);
  leave();
  if (c == '[') end_list();
  else end_map();
  // For a required field missing from {}, end_map has stepped over the brace by now, so the error
  // is placed at column 2.
  place_pending();
  return ok && !error_;
}

bool Reader::finish() {
  if (error_) return false;
  // White space after the value is allowed; a true result means that something else remains.
  if (skip_white_space()) return fail_peek("trailing characters");
  return true;
}

}  // namespace carvolane::json
