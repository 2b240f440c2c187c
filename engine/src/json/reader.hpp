#pragma once

// A strict RFC 8259 JSON reader that binds text straight onto the engine's
// records: no intermediate tree, the first problem ends the reading, and every
// message carries the byte position where the reader stood.
//
// The message texts and positions are part of the document formats that use
// this reader (users see them after "Invalid design: " and similar), so they
// follow one fixed convention, the one of the widely used serde_json reader:
//  - syntax errors such as "expected `,` or `}`" or "trailing characters" are
//    placed at the byte that was looked at, value and record errors such as
//    "invalid type: string \"x\", expected f64" just after what was read;
//  - a record's own errors (unknown, duplicate or missing field, invalid
//    length) are placed after the record's closing bracket when it follows;
//  - columns count bytes: column C of a line is its C-th byte, and a position
//    right after a line feed is column 0 of the next line.
//
// Usage: every read_* method returns false at the first problem; error() then
// holds it, and every later read fails at once. A record's fields are read by
// a callback that receives the field's index and reads its value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace carvolane::json {

struct Error {
  std::string message;
  std::size_t line = 0;    // from 1; 0 when the position is unknown
  std::size_t column = 0;  // bytes from the start of the line
  // The message followed by " at line L column C" (the message alone when the
  // position is unknown).
  std::string text() const;
  bool operator==(const Error&) const = default;
};

// How a record field may be left out.
enum class Presence {
  required,   // must be given, in the object and in the array form
  optional,   // may be left out of the object form (an optional value); the array form needs it
  defaulted,  // may be left out of either form (the array form from the end)
};

struct Field {
  std::string_view key;
  Presence presence = Presence::required;
};

// A record: its name ("struct Name" in messages) and its fields in
// declaration order, the order of the array form and of the messages.
struct Record {
  std::string_view name;
  std::span<const Field> fields;
};

class Reader {
 public:
  // At most this many arrays and objects minus one may be open at once; the
  // one that reaches it fails with "recursion limit exceeded".
  static constexpr int kDepthLimit = 128;

  explicit Reader(std::string_view text);

  // ---- Scalars -------------------------------------------------------------
  // Integers: a JSON number without fraction or exponent within the type's
  // range. A fraction or exponent is the wrong type ("floating point"); an
  // integer outside the range is an invalid value.
  template <class T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)bool read_integer(T& out);
  bool read_f64(double& out);  // any JSON number; beyond double range: "number out of range"
  bool read_bool(bool& out);
  bool read_string(std::string& out);

  // One of `names`, written as a string; `index` receives its position in
  // `names`. Another string fails with "unknown variant `x`, expected ...".
  bool read_variant(std::span<const std::string_view> names, std::size_t& index);

  // ---- Compound values -----------------------------------------------------
  // null gives `present` = false; anything else is read by `value`.
  bool read_optional(bool& present, const std::function<bool()>& value);
  // A JSON array; `element` reads one element per call.
  bool read_list(const std::function<bool()>& element);
  // A JSON object with string keys; `value` reads the value of each key, in
  // text order (a key given twice is simply met twice).
  bool read_map(const std::function<bool(std::string key)>& value);
  // A map of numbers; a key given twice keeps the value given last.
  bool read_f64_map(std::map<std::string, double>& out);
  // A record in the object form (keys in any order) or the array form
  // (values in declaration order). `field` reads the value of the field with
  // the given index. Unknown, duplicate and missing keys and a short array
  // fail with the record's messages.
  bool read_record(const Record& record, const std::function<bool(std::size_t field)>& field);

  // ---- End -----------------------------------------------------------------
  // Only white space may follow the document: else "trailing characters".
  bool finish();

  // Fails the reading with a message of the caller's (a binding rule of its
  // own); it is placed like a record error, at the enclosing value's end.
  bool fail_custom(std::string message);

  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }

 private:
  enum class NumberKind { unsigned_int, signed_int, real };
  struct Number {
    NumberKind kind = NumberKind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  bool read_unsigned(std::uint64_t max, std::string_view expected, std::uint64_t& out);
  bool read_signed(std::int64_t min, std::int64_t max, std::string_view expected, std::int64_t& out);
  bool read_number(std::string_view expected, Number& out);

  // Cursor.
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  bool skip_white_space();  // true when a byte follows
  bool enter();             // depth check before an array or object is opened
  void leave() { ++remaining_depth_; }

  // Errors.
  bool fail_at(std::string message, std::size_t index);
  bool fail_here(std::string message);                // after the last byte read
  bool fail_peek(std::string message);                // at the byte looked at
  bool fail_invalid_type(std::string_view expected);  // reads what is there to describe it
  void place_pending();                               // gives a record error its position

  // Grammar pieces.
  bool parse_number(bool positive, Number& out);
  bool parse_string(std::string& out);  // after the opening quotation mark
  bool parse_escape(std::string& out);
  bool parse_hex(std::uint32_t& out);
  bool parse_ident(std::string_view rest);
  bool parse_colon();
  // Between a container's items: the comma unless `first`, leaving the next item's first byte in c.
  bool take_separator(bool& first, char close, char& c);
  bool read_key_or_end(bool& first, bool& end);  // object member start, up to the key's quote
  bool next_element(bool& first, bool& present);
  void end_list();
  void end_map();
  bool record_object(const Record& record, const std::function<bool(std::size_t)>& field);
  bool record_array(const Record& record, const std::function<bool(std::size_t)>& field);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kDepthLimit;
  std::optional<Error> error_;
};

// "u8", "i32" and so on: the expected-type names of the integer messages.
template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)bool Reader::read_integer(T& out) {
  if constexpr (std::is_signed_v<T>) {
    std::int64_t v = 0;
    if (!read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>(), v)) return false;
    out = static_cast<T>(v);
  } else {
    std::uint64_t v = 0;
    if (!read_unsigned(std::numeric_limits<T>::max(), integer_name<T>(), v)) return false;
    out = static_cast<T>(v);
  }
  return true;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": how the messages list names.
std::string one_of(std::span<const std::string_view> names);

}  // namespace carvolane::json
