/*
 * Turns the bytes of a drawing into tags, each a group code with its value. The constructor picks
 * the binary or ASCII form and the start position; next() then hands each call to the matching
 * reader, which moves the shared position forward. Binary values are decoded on the way, because
 * the code alone tells how many bytes follow, while ASCII values stay raw text until real() or
 * integer() parses them. Once next() has returned false or a failure, it returns false from then
 * on.
 */
#include "design/dxf/dxf_tags.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "common/number_text.hpp"

namespace carvolane::dxf {
namespace {

struct Layout {
  ValueKind kind;
  std::size_t width;  // bytes of a binary integer; 0 for the other kinds
};

// An unlisted code, such as 80, gives false and leaves `out` alone. The ranges do not overlap: 310
// to 319 and 1004 are kept out of the text ranges because their binary values start with a length
// byte instead of ending in a zero byte.
bool known_layout(int code, Layout& out) {
  const auto in = [code](int lo, int hi) { return code >= lo && code <= hi; };
  using enum ValueKind;
  if (in(0, 9) || in(100, 102) || code == 105 || in(300, 309) || in(320, 369) || in(390, 399) || in(410, 419) ||
      in(430, 439) || in(470, 481) || code == 999 || in(1000, 1003) || in(1005, 1009)) {
    out = {text, 0};
  } else if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) {
    out = {real, 0};
  } else if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070)) {
    out = {integer, 2};
  } else if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071) {
    out = {integer, 4};
  } else if (in(160, 169)) {
    out = {integer, 8};
  } else if (in(290, 299)) {
    out = {boolean, 1};
  } else if (in(310, 319) || code == 1004) {
    out = {chunk, 0};
  } else {
    return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The cast through unsigned char matters: a plain char of 0x80 or more may be negative and would
// fill the higher bytes with ones.
std::uint64_t little_endian(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return v;
}

// Flipping the sign bit and subtracting it extends the sign. For width 2, 0xFFFE becomes 0x7FFE
// (32766), less 32768 gives -2.
std::int64_t signed_of(std::uint64_t v, std::size_t width) {
  // The subtraction below could overflow at full width, so eight bytes are reinterpreted directly.
  if (width == 8) return std::bit_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  return static_cast<std::int64_t>(v ^ sign) - static_cast<std::int64_t>(sign);
}

// Keeps failure messages short and printable whatever the file holds: 40 bytes at most, others
// than printable ASCII shown as '?'.
std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  for (char c : s.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  if (s.size() > kShown) out += "...";
  return out + "'";
}

}  // namespace

ValueKind value_kind(int code) {
  // An unlisted code counts as text here; next_binary asks known_layout itself because it must
  // refuse such codes.
  Layout layout{ValueKind::text, 0};
  return known_layout(code, layout) ? layout.kind : ValueKind::text;
}

TagReader::TagReader(std::string_view bytes) : bytes_(bytes) {
  if (bytes_.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
    binary_ = true;
    pos_ = kBinarySentinel.size();
    // Every file opens with group 0 "SECTION": a second zero byte means the
    // code took two bytes (R13 and later).
    wide_codes_ = bytes_.size() > pos_ + 1 && bytes_[pos_ + 1] == '\0';
  } else if (bytes_.substr(0, 3) == "\xEF\xBB\xBF") {
    pos_ = 3;
  }
}

std::string TagReader::where(const Tag& tag) const {
  return (binary_ ? "byte offset " : "line ") + std::to_string(tag.position);
}

Failure TagReader::invalid(const Tag& tag, std::string_view what) const {
  return fail("Invalid DXF: " + std::string(what) + " at " + where(tag));
}

Result<bool> TagReader::next(Tag& tag) {
  if (done_) return false;
  Result<bool> r = binary_ ? next_binary(tag) : next_ascii(tag);
  // The end marker is swallowed, not handed out, and anything after it is left unread.
  if (r.ok() && r.value() && tag.code == 0 && trim(tag.text) == "EOF") {
    done_ = true;
    return false;
  }
  // A failure also ends the reading, since the position may then lie in the middle of a tag.
  if (!r.ok() || !r.value()) done_ = true;
  return r;
}

bool TagReader::take_line(std::string_view& line) {
  if (pos_ >= bytes_.size()) return false;
  const std::size_t end = bytes_.find('\n', pos_);
  // A last line without a newline still counts, while a newline at the very end opens no further
  // empty line.
  const std::size_t stop = end == std::string_view::npos ? bytes_.size() : end;
  line = bytes_.substr(pos_, stop - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ = end == std::string_view::npos ? bytes_.size() : end + 1;
  ++line_;
  return true;
}

Result<bool> TagReader::next_ascii(Tag& tag) {
  std::string_view code_line;
  if (!take_line(code_line)) return false;
  tag = Tag{};
  // take_line has already counted the code line, so this is its number from 1.
  tag.position = line_;
  const std::string_view digits = trim(code_line);
  int code = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // The whole trimmed line must be the number, so "10x" and a blank line both fail. Codes outside
  // the known ranges pass, as an ASCII value is one line whatever its kind.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return invalid(tag, "group code " + quoted(code_line) + " is not a whole number");
  }
  tag.code = code;
  if (!take_line(tag.text)) {
    return invalid(tag, "group code " + std::to_string(code) + " has no value line");
  }
  return true;
}

Result<bool> TagReader::next_binary(Tag& tag) {
  if (pos_ >= bytes_.size()) return false;
  tag = Tag{};
  tag.position = pos_;
  const auto truncated = [&] { return invalid(tag, "the tag is cut off by the end of the file"); };
  const auto left = [&] { return bytes_.size() - pos_; };
  int code = 0;
  if (wide_codes_) {
    if (left() < 2) return truncated();
    code = static_cast<int>(signed_of(little_endian(bytes_.data() + pos_, 2), 2));
    pos_ += 2;
  } else {
    code = static_cast<unsigned char>(bytes_[pos_]);
    pos_ += 1;
    // In the one-byte form 255 announces a two-byte code: FF 2F 04 is 0x042F, or 1071.
    if (code == 255) {
      if (left() < 2) return truncated();
      code = static_cast<int>(signed_of(little_endian(bytes_.data() + pos_, 2), 2));
      pos_ += 2;
    }
  }
  tag.code = code;
  Layout layout{ValueKind::text, 0};
  // Without a layout the length of the value is unknown, so the next tag could not be found.
  if (!known_layout(code, layout)) {
    return invalid(tag, "unknown group code " + std::to_string(code));
  }
  switch (layout.kind) {
    case ValueKind::text: {
      const std::size_t nul = bytes_.find('\0', pos_);
      if (nul == std::string_view::npos) {
        return invalid(tag, "the text of group code " + std::to_string(code) + " has no end");
      }
      tag.text = bytes_.substr(pos_, nul - pos_);
      pos_ = nul + 1;
      break;
    }
    case ValueKind::real:
      if (left() < 8) return truncated();
      tag.real = std::bit_cast<double>(little_endian(bytes_.data() + pos_, 8));
      pos_ += 8;
      break;
    case ValueKind::integer:
    case ValueKind::boolean:
      if (left() < layout.width) return truncated();
      tag.integer = signed_of(little_endian(bytes_.data() + pos_, layout.width), layout.width);
      // Any nonzero byte is true; this replaces the signed value, which would be -1 for 0xFF.
      if (layout.kind == ValueKind::boolean) tag.integer = bytes_[pos_] != 0 ? 1 : 0;
      pos_ += layout.width;
      break;
    case ValueKind::chunk: {
      if (left() < 1) return truncated();
      const std::size_t n = static_cast<unsigned char>(bytes_[pos_]);
      // The length byte counts only the data after it: a length of 3 takes four bytes in all.
      if (left() < 1 + n) return truncated();
      tag.text = bytes_.substr(pos_ + 1, n);
      pos_ += 1 + n;
      break;
    }
  }
  return true;
}

// Whole numbers and booleans of a binary file are widened to double. The result may be infinite,
// or NaN for a text such as "nan", so callers that need a finite value must check it.
Result<double> TagReader::real(const Tag& tag) const {
  if (binary_) {
    switch (value_kind(tag.code)) {
      case ValueKind::real: return tag.real;
      case ValueKind::integer:
      case ValueKind::boolean: return static_cast<double>(tag.integer);
      default: return invalid(tag, "group code " + std::to_string(tag.code) + " holds no number");
    }
  }
  std::string_view s = trim(tag.text);
  // from_chars accepts a leading minus but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Out-of-range texts ("1e999") are numbers too; the geometry checks refuse
  // them with their own sentence.
  if (s.empty() || (ec != std::errc{} && ec != std::errc::result_out_of_range) || end != s.data() + s.size()) {
    return invalid(tag,
                   "the value " + quoted(tag.text) + " of group code " + std::to_string(tag.code) + " is not a number");
  }
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched here; keep the sign of the text.
    const bool tiny =
        s.find_first_of("eE") != std::string_view::npos && s.find('-', s.find_first_of("eE")) != std::string_view::npos;
    // A minus after the exponent letter marks a value too small to hold: "-1e-999" gives -0.0 and
    // "-1e999" gives negative infinity.
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    value = s.front() == '-' ? -magnitude : magnitude;
  }
  return value;
}

// Stricter than real(): a binary real, an ASCII "3.0" and a number beyond 64 bits all fail instead
// of being rounded or clamped.
Result<std::int64_t> TagReader::integer(const Tag& tag) const {
  if (binary_) {
    switch (value_kind(tag.code)) {
      case ValueKind::integer:
      case ValueKind::boolean: return tag.integer;
      default: return invalid(tag, "group code " + std::to_string(tag.code) + " holds no whole number");
    }
  }
  std::string_view s = trim(tag.text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
    return invalid(
        tag, "the value " + quoted(tag.text) + " of group code " + std::to_string(tag.code) + " is not a whole number");
  }
  return value;
}

}  // namespace carvolane::dxf
