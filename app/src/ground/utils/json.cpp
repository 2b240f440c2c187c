#include "ground/utils/json.hpp"
#include "ground/utils/excerpt.hpp"

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace carvolane::app::json {

using Node = nlohmann::ordered_json;

namespace {

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "a boolean";
    case Kind::integer: return "an integer";
    case Kind::real: return "a real number";
    case Kind::string: return "a string";
    case Kind::array: return "an array";
    case Kind::object: return "an object";
  }
  return "a value";
}

std::string childPath(const std::string& parent, std::string_view key) {
  // A path only ever names its place in a message, which quotes an excerpt:
  // a key of many megabytes is not copied into the path of every value below it.
  std::string shown;
  if (key.size() > kExcerptCharacters) {
    shown = excerpt(key);
    key = shown;
  }
  if (parent.empty()) return std::string(key);
  std::string path = parent;
  path += '.';
  path += key;
  return path;
}

std::string describe(const std::string& path) {
  if (path.empty()) return "The document";
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a
  // literal joined in front of a temporary string.
  std::string quoted(1, '"');
  quoted += excerpt(path);
  quoted += '"';
  return quoted;
}

// Builds the tree as the library's own builder does (a repeated key's later
// value replaces the earlier one where it stands), but holds each value once.
// Texts and keys move from the lexer into the tree, where the library copies
// them; an object's members are gathered first and moved into it whole,
// because its members' list copies every member each time it grows (its keys
// are const), values of many megabytes included; and a repeated key is found
// by its hash, where the library's ordered objects search every key before
// each insertion, which made a file of a few megabytes of keys take minutes.
class MovingTreeBuilder {
 public:
  MovingTreeBuilder(Node& root, std::size_t maxValues) : root_(root), valuesLeft_(maxValues) {}
  bool overflowed() const { return overflowed_; }

  bool null() { return place(Node(nullptr)); }
  bool boolean(bool value) { return place(Node(value)); }
  bool number_integer(Node::number_integer_t value) { return place(Node(value)); }
  bool number_unsigned(Node::number_unsigned_t value) { return place(Node(value)); }
  bool number_float(Node::number_float_t value, const Node::string_t&) { return place(Node(value)); }
  bool string(Node::string_t& value) { return place(Node(std::move(value))); }
  bool binary(Node::binary_t& value) { return place(Node::binary(value)); }  // never in JSON text
  bool start_object(std::size_t) { return open(Node::object()); }
  bool key(Node::string_t& key) {
    Frame& frame = frames_.back();
    const std::size_t hash = std::hash<std::string_view>()(key);
    const auto [first, last] = frame.index.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (frame.members[it->second].first == key) {
        frame.slot = it->second;
        return true;
      }
    }
    frame.slot = frame.members.size();
    frame.index.emplace(hash, frame.slot);
    frame.members.emplace_back(std::move(key), Node());
    return true;
  }
  bool end_object() {
    Frame& frame = frames_.back();
    auto& members = frame.node->get_ref<Node::object_t&>();
    members.reserve(frame.members.size());
    for (auto& [key, value] : frame.members) members.emplace_back(std::move(key), std::move(value));
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Node::array()); }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  struct Frame {
    Node* node;
    // An object's members until it ends, and their keys by hash.
    std::vector<std::pair<std::string, Node>> members;
    std::unordered_multimap<std::size_t, std::size_t> index;
    std::size_t slot = 0;  // the member the last key named
  };

  // Where the value goes; valid while the container holding it takes no
  // other value, which holds until it ends.
  Node* put(Node value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.node->is_array()) {
      frame.node->push_back(std::move(value));
      return &frame.node->back();
    }
    Node& member = frame.members[frame.slot].second;
    member = std::move(value);
    return &member;
  }
  // False, which ends the library's parse, at the first value past the bound.
  bool count() {
    if (valuesLeft_ == 0) {
      overflowed_ = true;
      return false;
    }
    --valuesLeft_;
    return true;
  }
  bool place(Node value) {
    if (!count()) return false;
    put(std::move(value));
    return true;
  }
  bool open(Node container) {
    if (!count()) return false;
    Node* node = put(std::move(container));
    frames_.push_back(Frame{node, {}, {}, 0});
    return true;
  }

  Node& root_;
  std::vector<Frame> frames_;  // the containers being filled, innermost last
  std::size_t valuesLeft_;
  bool overflowed_ = false;
};

}  // namespace

int nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::string parseErrorText(std::string what) {
  // Drop the library's "[json.exception.parse_error.101] " tag; keep its
  // position and reason.
  if (auto tag = what.find("] "); what.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) {
    what.erase(0, tag + 2);
  }
  // The reason quotes the token it stopped at, which may be the whole rest
  // of a hostile file.
  static constexpr std::string_view kLastRead = "last read: '";
  if (const auto at = what.find(kLastRead); at != std::string::npos) {
    const std::size_t from = at + kLastRead.size();
    std::size_t to = what.rfind("'; expected ");
    if (to == std::string::npos || to < from) to = what.rfind('\'');
    if (to != std::string::npos && to >= from) {
      what.replace(from, to - from, excerpt(std::string_view(what).substr(from, to - from)));
    }
  }
  return excerpt(what, kMaxMessageCharacters);
}

// ---- Json ----

Json::Json() : node_(std::make_unique<Node>()) {}
Json::Json(std::nullptr_t) : Json() {}
Json::Json(bool value) : node_(std::make_unique<Node>(value)) {}
Json::Json(int value) : node_(std::make_unique<Node>(static_cast<std::int64_t>(value))) {}
Json::Json(std::int64_t value) : node_(std::make_unique<Node>(value)) {}
Json::Json(double value) : node_(std::make_unique<Node>(value)) {}
Json::Json(const char* value) : node_(std::make_unique<Node>(std::string(value))) {}
Json::Json(std::string_view value) : node_(std::make_unique<Node>(std::string(value))) {}
Json::Json(const std::string& value) : node_(std::make_unique<Node>(value)) {}
Json::Json(const std::optional<std::string>& value)
    : node_(value ? std::make_unique<Node>(*value) : std::make_unique<Node>()) {}
Json::Json(const std::optional<double>& value)
    : node_(value ? std::make_unique<Node>(*value) : std::make_unique<Node>()) {}
Json::Json(std::unique_ptr<Node> node) : node_(std::move(node)) {}
Json::~Json() = default;
Json::Json(const Json& other) : node_(std::make_unique<Node>(other.tree())) {}
// A moved-from Json holds no tree and reads as null.
Json::Json(Json&& other) noexcept = default;
Json& Json::operator=(const Json& other) {
  if (this != &other) node_ = std::make_unique<Node>(other.tree());
  return *this;
}
Json& Json::operator=(Json&& other) noexcept = default;

const Node& Json::tree() const {
  static const Node null;
  return node_ ? *node_ : null;
}

Json Json::object() { return Json(std::make_unique<Node>(Node::object())); }
Json Json::array() { return Json(std::make_unique<Node>(Node::array())); }
Json Json::copyOf(const Value& value) { return Json(std::make_unique<Node>(*value.node_)); }

Json& Json::set(std::string_view key, Json value) {
  CARVOLANE_INVARIANT(node_ && node_->is_object());
  (*node_)[std::string(key)] = value.node_ ? std::move(*value.node_) : Node();
  return *this;
}

Json& Json::push(Json value) {
  CARVOLANE_INVARIANT(node_ && node_->is_array());
  node_->push_back(value.node_ ? std::move(*value.node_) : Node());
  return *this;
}

std::string Json::dump(int indent) const { return tree().dump(indent, ' ', false, Node::error_handler_t::replace); }

Value Json::view() const { return Value(&tree(), std::string()); }

std::optional<std::string> Json::takeString(std::initializer_list<std::string_view> path) {
  Node* node = node_.get();
  for (const std::string_view key : path) {
    if (node == nullptr || !node->is_object()) return std::nullopt;
    const auto member = node->find(std::string(key));
    node = member == node->end() ? nullptr : &*member;
  }
  if (node == nullptr || !node->is_string()) return std::nullopt;
  std::string taken = std::move(node->get_ref<std::string&>());
  *node = std::string();
  return taken;
}

Result<Json> parse(std::string_view text) { return parse(text, kMaxTextBytes); }

Result<Json> parse(std::string_view text, std::size_t maxBytes) {
  return parse(text, maxBytes, std::numeric_limits<std::size_t>::max());
}

Result<Json> parse(std::string_view text, std::size_t maxBytes, std::size_t maxValues) {
  Result<Node> tree = parseTree(text, maxBytes, maxValues);
  if (!tree) return tree.failure();
  return Json(std::make_unique<Node>(std::move(tree).value()));
}

Result<Node> parseTree(std::string_view text, std::size_t maxBytes) {
  return parseTree(text, maxBytes, std::numeric_limits<std::size_t>::max());
}

Result<Node> parseTree(std::string_view text, std::size_t maxBytes, std::size_t maxValues) {
  if (text.size() > maxBytes) {
    return fail("JSON text is larger than " + std::to_string(maxBytes >> 20) + " MiB");
  }
  if (nestingDepth(text, kMaxDepth) > kMaxDepth) {
    return fail("JSON is nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  try {
    Node root;
    MovingTreeBuilder builder(root, maxValues);
    Node::sax_parse(text.begin(), text.end(), &builder);
    if (builder.overflowed()) return fail("JSON holds more than " + std::to_string(maxValues) + " values");
    return root;
  } catch (const nlohmann::json::exception& e) {
    return fail("Malformed JSON: " + parseErrorText(e.what()));
  }
}

// ---- Value ----

Kind Value::kind() const {
  switch (node_->type()) {
    case nlohmann::json::value_t::boolean: return Kind::boolean;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return Kind::integer;
    case nlohmann::json::value_t::number_float: return Kind::real;
    case nlohmann::json::value_t::string: return Kind::string;
    case nlohmann::json::value_t::array: return Kind::array;
    case nlohmann::json::value_t::object: return Kind::object;
    default: return Kind::null;
  }
}

Failure Value::typeError(std::string_view expected) const {
  return fail(describe(path_) + " must be " + std::string(expected) + ", not " + kindName(kind()));
}

Result<std::string> Value::asString() const {
  if (!node_->is_string()) return typeError("a string");
  return node_->get_ref<const std::string&>();
}

std::optional<std::string_view> Value::stringView() const {
  if (!node_->is_string()) return std::nullopt;
  return std::string_view(node_->get_ref<const std::string&>());
}

Result<double> Value::asReal() const {
  if (!node_->is_number()) return typeError("a number");
  return node_->get<double>();
}

Result<std::int64_t> Value::asInteger() const {
  if (node_->is_number_unsigned()) {
    const auto value = node_->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(describe(path_) + " is too large");
    }
    return static_cast<std::int64_t>(value);
  }
  if (node_->is_number_integer()) return node_->get<std::int64_t>();
  return typeError("an integer");
}

Result<bool> Value::asBool() const {
  if (!node_->is_boolean()) return typeError("a boolean");
  return node_->get<bool>();
}

Result<Object> Value::asObject() const {
  if (!node_->is_object()) return typeError("an object");
  return Object(node_, path_);
}

Result<Array> Value::asArray() const {
  if (!node_->is_array()) return typeError("an array");
  return Array(node_, path_);
}

// ---- Object ----

std::size_t Object::size() const { return node_->size(); }

Value Object::child(std::string_view key, const Node* node) const { return Value(node, childPath(path_, key)); }

bool Object::contains(std::string_view key) const { return node_->contains(key); }

std::optional<Value> Object::find(std::string_view key) const {
  auto it = node_->find(key);
  if (it == node_->end()) return std::nullopt;
  return child(key, &*it);
}

Result<Value> Object::get(std::string_view key) const {
  if (auto value = find(key)) return *std::move(value);
  return fail(describe(childPath(path_, key)) + " is missing");
}

std::vector<std::pair<std::string, Value>> Object::members() const {
  std::vector<std::pair<std::string, Value>> out;
  out.reserve(node_->size());
  for (auto it = node_->begin(); it != node_->end(); ++it) out.emplace_back(it.key(), child(it.key(), &it.value()));
  return out;
}

namespace {

template <class T, class Read>
Result<T> required(const Object& object, std::string_view key, Read read) {
  auto value = object.get(key);
  if (!value) return value.failure();
  return read(*value);
}

template <class T, class Read>
Result<std::optional<T>> optional(const Object& object, std::string_view key, Read read) {
  auto value = object.find(key);
  if (!value || value->isNull()) return std::optional<T>();
  Result<T> read_value = read(*value);
  if (!read_value) return read_value.failure();
  return std::optional<T>(std::move(read_value).value());
}

}  // namespace

Result<std::string> Object::string(std::string_view key) const {
  return required<std::string>(*this, key, [](const Value& v) { return v.asString(); });
}
Result<double> Object::real(std::string_view key) const {
  return required<double>(*this, key, [](const Value& v) { return v.asReal(); });
}
Result<std::int64_t> Object::integer(std::string_view key) const {
  return required<std::int64_t>(*this, key, [](const Value& v) { return v.asInteger(); });
}
Result<bool> Object::boolean(std::string_view key) const {
  return required<bool>(*this, key, [](const Value& v) { return v.asBool(); });
}
Result<Object> Object::object(std::string_view key) const {
  return required<Object>(*this, key, [](const Value& v) { return v.asObject(); });
}
Result<Array> Object::array(std::string_view key) const {
  return required<Array>(*this, key, [](const Value& v) { return v.asArray(); });
}

Result<std::optional<std::string>> Object::optionalString(std::string_view key) const {
  return optional<std::string>(*this, key, [](const Value& v) { return v.asString(); });
}
Result<std::optional<double>> Object::optionalReal(std::string_view key) const {
  return optional<double>(*this, key, [](const Value& v) { return v.asReal(); });
}
Result<std::optional<std::int64_t>> Object::optionalInteger(std::string_view key) const {
  return optional<std::int64_t>(*this, key, [](const Value& v) { return v.asInteger(); });
}
Result<std::optional<bool>> Object::optionalBoolean(std::string_view key) const {
  return optional<bool>(*this, key, [](const Value& v) { return v.asBool(); });
}

// ---- Array ----

std::size_t Array::size() const { return node_->size(); }

Value Array::at(std::size_t index) const {
  CARVOLANE_INVARIANT(index < node_->size());
  return Value(&(*node_)[index], path_ + "[" + std::to_string(index) + "]");
}

}  // namespace carvolane::app::json
