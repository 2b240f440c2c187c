#pragma once

// The application's one JSON reader and writer, over nlohmann's ordered_json so
// objects keep document order. Readers go through Value, Object and Array:
// typed getters that fail with a sentence naming the key's path
// ("tools[2].geometry.flutes"), with integer tokens (2) and reals (2.0) kept
// apart. Only the forward declaration of nlohmann is included here.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace carvolane::app::json {

class Value;
class Object;
class Array;

// ---- Owned trees: parsed documents and values being built ----

// A JSON value that owns its tree. Objects keep the order keys were added in.
class Json {
 public:
  Json();                // null
  Json(std::nullptr_t);  // NOLINT: implicit, like a JSON literal
  Json(bool value);
  Json(int value);
  Json(std::int64_t value);
  Json(double value);
  Json(const char* value);
  Json(std::string_view value);
  Json(const std::string& value);
  // Nothing is written as null.
  Json(const std::optional<std::string>& value);
  Json(const std::optional<double>& value);
  ~Json();
  Json(const Json& other);
  Json(Json&& other) noexcept;
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;

  static Json object();
  static Json array();
  // An owned copy of the subtree at `value`.
  static Json copyOf(const Value& value);

  // Object: adds `key` at the end, or replaces its value where it stands.
  Json& set(std::string_view key, Json value);
  // Array: appends.
  Json& push(Json value);

  // Compact text, or pretty with `indent` spaces. Bytes that are not UTF-8
  // are replaced, never a failure.
  std::string dump(int indent = -1) const;

  // The root for reading; valid while this Json lives and is not changed.
  Value view() const;

  // The string at `path` (object keys from the root) moved out of the tree,
  // an empty string left in its place; nothing when a key is absent or the
  // value is not a string. A reader keeps a text of many megabytes once
  // instead of copying it out of the tree it is about to free.
  std::optional<std::string> takeString(std::initializer_list<std::string_view> path);

 private:
  explicit Json(std::unique_ptr<nlohmann::ordered_json> node);
  const nlohmann::ordered_json& tree() const;
  friend Result<Json> parse(std::string_view text, std::size_t maxBytes, std::size_t maxValues);
  friend Result<Json> parseInProportion(std::string_view text, std::size_t maxBytes);
  friend Result<Json> parseInProportionSpending(std::string& text, std::size_t maxBytes);
  std::unique_ptr<nlohmann::ordered_json> node_;
};

// Bounds on text from outside, checked before the tree is built.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;
inline constexpr int kMaxDepth = 512;

// Deepest bracket nesting of `text` outside strings, found without building
// anything; counting stops once past `limit`.
int nestingDepth(std::string_view text, int limit);

// A message from the library's parse error text: without its tag, the token
// it quotes cut to an excerpt, the whole at most kMaxMessageCharacters.
inline constexpr std::size_t kMaxMessageCharacters = 400;
std::string parseErrorText(std::string what);

// Parses UTF-8 JSON text. Malformed text, a number out of the double range,
// text over kMaxTextBytes and nesting over kMaxDepth fail with a sentence.
Result<Json> parse(std::string_view text);
// The same with a size bound of the caller's own (project files take up to
// three bytes per UTF-16 code unit of their limit).
Result<Json> parse(std::string_view text, std::size_t maxBytes);
// The same reading, giving the library's tree itself, for code written
// against the library (carvolane-designgen): the library's own parse searches
// every key of an object before each insertion, quadratic in the keys.
Result<nlohmann::ordered_json> parseTree(std::string_view text, std::size_t maxBytes);

// The same with a bound on the values (every number, string, literal, array
// and object counts one): reading stops at the first value past `maxValues`
// and fails with "JSON holds more than <maxValues> values". A tree takes
// tens of bytes per value whatever its text, so a reader whose format holds
// few values bounds its memory by the count rather than by the size.
Result<Json> parse(std::string_view text, std::size_t maxBytes, std::size_t maxValues);
Result<nlohmann::ordered_json> parseTree(std::string_view text, std::size_t maxBytes, std::size_t maxValues);

// The same for a format whose values stay few beside its text, whatever the
// text holds (a project file: a design's text, a program's text, a few
// hundred settings): reading stops once the tree would take more than the
// text's own size plus kTreeAllowanceBytes, and fails with "JSON holds too
// many values for a text of its size". Millions of tiny values in a text of
// tens of megabytes would otherwise take ten times its size as a tree.
inline constexpr std::size_t kTreeAllowanceBytes = std::size_t{16} << 20;
Result<Json> parseInProportion(std::string_view text, std::size_t maxBytes);
// The same from a text that is the caller's to spend: each long string value
// is moved out of it before the reading (the library would gather it in two
// buffers of its own, grown by doubling) and its place left blank; where the
// reading fails the text is as it was. The tree and the messages are those of
// the reading above.
Result<Json> parseInProportionSpending(std::string& text, std::size_t maxBytes);

// ---- Reading ----

enum class Kind { null, boolean, integer, real, string, array, object };

// A read-only place in a tree and the path that names it in messages.
class Value {
 public:
  Kind kind() const;
  bool isNull() const { return kind() == Kind::null; }
  bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }
  // Written without a fraction or exponent (2, not 2.0 or 2e0).
  bool isIntegerToken() const { return kind() == Kind::integer; }
  // "tools[0].geometry.flutes"; empty for the root. Keys longer than a
  // message quotes stand as their excerpt.
  const std::string& path() const { return path_; }

  Result<std::string> asString() const;
  // The text of a string as it stands in the tree, valid while the tree
  // lives; none for any other kind. A reader that only compares or quotes a
  // text needs no copy of what may be megabytes.
  std::optional<std::string_view> stringView() const;
  // Any number token, as a double (large integers round to the nearest).
  Result<double> asReal() const;
  // An integer token within 64 bits; a real such as 2.0 fails.
  Result<std::int64_t> asInteger() const;
  Result<bool> asBool() const;
  Result<Object> asObject() const;
  Result<Array> asArray() const;

  // The failure a reader reports for this value ("\"flutes\" must be ...").
  Failure typeError(std::string_view expected) const;

 private:
  friend class Json;
  friend class Object;
  friend class Array;
  Value(const nlohmann::ordered_json* node, std::string path) : node_(node), path_(std::move(path)) {}
  const nlohmann::ordered_json* node_;
  std::string path_;
};

// An object's members, in document order.
class Object {
 public:
  std::size_t size() const;
  const std::string& path() const { return path_; }
  bool contains(std::string_view key) const;
  // The member, or nothing when the key is absent.
  std::optional<Value> find(std::string_view key) const;
  // The member; an absent key fails, naming it.
  Result<Value> get(std::string_view key) const;
  std::vector<std::pair<std::string, Value>> members() const;

  // Required members of one kind.
  Result<std::string> string(std::string_view key) const;
  Result<double> real(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<Object> object(std::string_view key) const;
  Result<Array> array(std::string_view key) const;

  // Optional members: absent or null read as nothing; another kind fails.
  Result<std::optional<std::string>> optionalString(std::string_view key) const;
  Result<std::optional<double>> optionalReal(std::string_view key) const;
  Result<std::optional<std::int64_t>> optionalInteger(std::string_view key) const;
  Result<std::optional<bool>> optionalBoolean(std::string_view key) const;

 private:
  friend class Value;
  Object(const nlohmann::ordered_json* node, std::string path) : node_(node), path_(std::move(path)) {}
  Value child(std::string_view key, const nlohmann::ordered_json* node) const;
  const nlohmann::ordered_json* node_;
  std::string path_;
};

class Array {
 public:
  std::size_t size() const;
  const std::string& path() const { return path_; }
  // index < size().
  Value at(std::size_t index) const;

 private:
  friend class Value;
  Array(const nlohmann::ordered_json* node, std::string path) : node_(node), path_(std::move(path)) {}
  const nlohmann::ordered_json* node_;
  std::string path_;
};

}  // namespace carvolane::app::json
