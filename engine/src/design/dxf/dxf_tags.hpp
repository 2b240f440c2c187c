#pragma once

// The group-code/value pairs of a DXF file, read one at a time straight from
// the bytes (ASCII or binary), so that a large drawing is never held twice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace carvolane::dxf {

// How a group code's value is stored, by the code's range.
enum class ValueKind { text, real, integer, boolean, chunk };
ValueKind value_kind(int code);

// One tag. Text values point into the file's bytes; binary numbers arrive
// decoded, ASCII numbers are read on request, so that groups nobody uses are
// never judged.
struct Tag {
  int code = 0;
  std::string_view text;     // ASCII: the value line; binary: a text value
  double real = 0;           // binary reals
  std::int64_t integer = 0;  // binary integers and booleans
  std::size_t position = 0;  // ASCII: line of the group code (from 1); binary: byte offset
};

class TagReader {
 public:
  explicit TagReader(std::string_view bytes);

  bool binary() const { return binary_; }

  // The next tag, or false at `0 EOF` (and at the end of the bytes between
  // tags). A malformed or truncated tag gives "Invalid DXF: …".
  Result<bool> next(Tag& tag);

  // Typed values of the last tag; failures name the group and its place.
  Result<double> real(const Tag& tag) const;
  Result<std::int64_t> integer(const Tag& tag) const;

  // "line N" or "byte offset N".
  std::string where(const Tag& tag) const;
  Failure invalid(const Tag& tag, std::string_view what) const;

 private:
  Result<bool> next_ascii(Tag& tag);
  Result<bool> next_binary(Tag& tag);
  bool take_line(std::string_view& line);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;  // lines consumed so far
  bool binary_ = false;
  bool wide_codes_ = false;  // binary files from R13 on: 2-byte group codes
  bool done_ = false;
};

// The 22 bytes that open a binary DXF file.
inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

}  // namespace carvolane::dxf
