#include "ground/utils/json.hpp"
#include "ground/utils/excerpt.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/unicode.hpp"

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

// ---- Long texts read before the library ----

// The library gathers every string it reads in two buffers of its own, each
// grown by doubling, so a text of tens of megabytes took some four times its
// size while it was read. A long, well-formed string value, in a place where
// the grammar wants a value, is taken out of the JSON text before the library
// reads it: its bytes copied once, its place left as "" and spaces, so every
// later byte keeps its line and column; its escapes are read once the
// library is done.
constexpr std::size_t kLiftedTextBytes = std::size_t{1} << 20;

struct LiftedText {
  std::size_t start = 0;    // the opening quotation mark
  std::size_t ordinal = 0;  // among the document's string values, in text order
  std::string text;         // as written between the quotation marks
  bool escaped = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape at `at` (its backslash), or -1.
long escapedUnit(std::string_view t, std::size_t at) {
  if (at + 6 > t.size() || t[at] != '\\' || t[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexValue(t[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The escape at `at`, as the library reads it: its length, its scalar in
// `scalar` (-1 for a one-letter escape, written to `letter`); 0 when the
// library refuses it (an unknown letter, bad digits, a lone surrogate).
std::size_t readEscape(std::string_view t, std::size_t at, long& scalar, char& letter) {
  if (at + 1 >= t.size()) return 0;
  static constexpr std::string_view kLetters = "\"\\/bfnrt";
  static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  if (const std::size_t k = kLetters.find(t[at + 1]); k != std::string_view::npos) {
    scalar = -1;
    letter = kMeanings[k];
    return 2;
  }
  const long unit = escapedUnit(t, at);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return 0;
  if (unit < 0xD800 || unit > 0xDBFF) {
    scalar = unit;
    return 6;
  }
  const long low = escapedUnit(t, at + 6);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  scalar = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  return 12;
}

// A lifted text's value, read from what stands between its quotation marks
// (already found well-formed), into a string of its size.
std::string unescaped(std::string_view raw) {
  std::size_t size = 0;
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] != '\\') {
        const std::size_t run = std::min(raw.find('\\', i), raw.size()) - i;
        if (pass == 0) size += run;
        else out.append(raw, i, run);
        i += run;
        continue;
      }
      long scalar = 0;
      char letter = 0;
      const std::size_t length = readEscape(raw, i, scalar, letter);
      CARVOLANE_INVARIANT(length != 0);
      std::string piece(1, letter);
      if (scalar >= 0) {
        piece.clear();
        unicode::append_utf8(piece, static_cast<char32_t>(scalar));
      }
      if (pass == 0) size += piece.size();
      else out += piece;
      i += length;
    }
    if (pass == 0) out.reserve(size);
  }
  return out;
}

// Reads tokens as far as the text is well-formed JSON; where it stops being,
// the library fails there or before, and nothing after it is lifted.
class TextLifter {
 public:
  explicit TextLifter(std::string& text) : t_(text) {}

  std::vector<LiftedText> run() {
    enum class Want { value, valueOrEnd, key, keyOrEnd, colon, next, done };
    Want want = Want::value;
    std::vector<char> open;  // '{' or '[' of each container still open
    const auto after = [&] { return open.empty() ? Want::done : Want::next; };
    std::size_t ordinal = 0;
    for (;;) {
      while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
      if (pos_ >= t_.size()) break;
      const char c = t_[pos_];
      if (want == Want::value || want == Want::valueOrEnd) {
        if (c == ']' && want == Want::valueOrEnd) {
          open.pop_back();
          ++pos_;
        } else if (c == '{' || c == '[') {
          open.push_back(c);
          ++pos_;
          want = c == '{' ? Want::keyOrEnd : Want::valueOrEnd;
          continue;
        } else if (c == '"') {
          if (!string(ordinal++, true)) break;
        } else if (!scalar()) {
          break;
        }
        want = after();
      } else if (want == Want::key || want == Want::keyOrEnd) {
        if (c == '}' && want == Want::keyOrEnd) {
          open.pop_back();
          ++pos_;
          want = after();
        } else if (c != '"' || !string(0, false)) {
          break;
        } else {
          want = Want::colon;
        }
      } else if (want == Want::colon) {
        if (c != ':') break;
        ++pos_;
        want = Want::value;
      } else if (want == Want::next) {
        const char close = open.back() == '{' ? '}' : ']';
        if (c == ',') {
          ++pos_;
          want = open.back() == '{' ? Want::key : Want::value;
        } else if (c == close) {
          open.pop_back();
          ++pos_;
          want = after();
        } else {
          break;
        }
      } else {
        break;
      }
    }
    compact();
    return std::move(lifted_);
  }

 private:
  // A string token from its quotation mark; false where it is malformed.
  bool string(std::size_t ordinal, bool value) {
    const std::size_t start = pos_++;
    bool escaped = false;
    while (pos_ < t_.size() && t_[pos_] != '"') {
      const auto byte = static_cast<unsigned char>(t_[pos_]);
      if (byte < 0x20) return false;
      if (byte == '\\') {
        long scalar = 0;
        char letter = 0;
        const std::size_t length = readEscape(t_, pos_, scalar, letter);
        if (length == 0) return false;
        escaped = true;
        pos_ += length;
        continue;
      }
      if (byte < 0x80) {
        ++pos_;
        continue;
      }
      char32_t scalar = 0;
      const std::size_t length = unicode::scalar_at(t_, pos_, scalar);
      if (length == 0) return false;
      pos_ += length;
    }
    if (pos_ >= t_.size()) return false;
    ++pos_;  // the closing mark
    const std::size_t length = pos_ - start - 2;
    if (value && length >= kLiftedTextBytes) {
      lifted_.push_back(LiftedText{start, ordinal, t_.substr(start + 1, length), escaped});
    }
    return true;
  }
  // A number or a literal as JSON writes them.
  bool scalar() {
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (std::string_view(t_).substr(pos_, literal.size()) == literal) {
        pos_ += literal.size();
        return true;
      }
    }
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    if (pos_ < t_.size() && t_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  // The lifted texts' bytes taken out, their quotation marks left: "".
  // Blanks would not do: the library keeps every byte it skips since the
  // last string or number for its messages, in a buffer grown by doubling.
  void compact() {
    if (lifted_.empty()) return;
    std::size_t write = lifted_.front().start + 1;
    for (std::size_t i = 0; i < lifted_.size(); ++i) {
      const std::size_t read = lifted_[i].start + 1 + lifted_[i].text.size();
      const std::size_t end = i + 1 < lifted_.size() ? lifted_[i + 1].start + 1 : t_.size();
      std::memmove(t_.data() + write, t_.data() + read, end - read);
      write += end - read;
    }
    t_.resize(write);
  }

  std::string& t_;
  std::size_t pos_ = 0;
  std::vector<LiftedText> lifted_;
};

// The lifted texts back in their places, byte for byte as they were.
// Back to the size it had, so its capacity still holds it: each piece after
// a lifted text moves back to where it stood, from the last one on.
void restoreLiftedTexts(std::string& text, const std::vector<LiftedText>& lifted) {
  std::size_t removed = 0;
  for (const LiftedText& l : lifted) removed += l.text.size();
  const std::size_t compactSize = text.size();
  text.resize(compactSize + removed);
  std::size_t end = compactSize;  // of the piece after lifted text i, compacted
  for (std::size_t i = lifted.size(); i-- > 0;) {
    const LiftedText& l = lifted[i];
    removed -= l.text.size();
    const std::size_t from = l.start + 1 - removed;  // the piece's start, compacted
    std::memmove(text.data() + l.start + 1 + l.text.size(), text.data() + from, end - from);
    std::memcpy(text.data() + l.start + 1, l.text.data(), l.text.size());
    end = from;
  }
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
  // `lifted`, when given, are the texts lifted out of the JSON text, each
  // put where its blank stands once the whole text is read.
  MovingTreeBuilder(Node& root, std::size_t maxValues, std::size_t maxTreeBytes,
                    std::vector<LiftedText>* lifted = nullptr)
      : root_(root), valuesLeft_(maxValues), treeBytesLeft_(maxTreeBytes), lifted_(lifted) {}
  bool overflowed() const { return overflowed_; }
  bool outgrew() const { return outgrew_; }

  bool null() { return place(Node(nullptr)); }
  bool boolean(bool value) { return place(Node(value)); }
  bool number_integer(Node::number_integer_t value) { return place(Node(value)); }
  bool number_unsigned(Node::number_unsigned_t value) { return place(Node(value)); }
  bool number_float(Node::number_float_t value, const Node::string_t&) { return place(Node(value)); }
  bool string(Node::string_t& value) {
    std::optional<std::size_t> lift;
    if (lifted_ != nullptr && nextLift_ < lifted_->size() && (*lifted_)[nextLift_].ordinal == stringOrdinal_) {
      lift = nextLift_++;
    }
    ++stringOrdinal_;
    if (!take(textBytes(lift ? (*lifted_)[*lift].text : value)) || !count()) return false;
    put(Node(std::move(value)));
    if (lift) noteLifted(*lift);
    return true;
  }
  // The lifted texts into the places their blanks took; after a whole read.
  void placeLifted() {
    for (const Placed& p : placed_) {
      LiftedText& lifted = (*lifted_)[p.lift];
      if (lifted.escaped) lifted.text = unescaped(lifted.text);
      Node text(std::move(lifted.text));
      if (p.array != nullptr) {
        (*p.array)[p.index] = std::move(text);
      } else if (p.object != nullptr) {
        (p.object->begin() + static_cast<std::ptrdiff_t>(p.index))->second = std::move(text);
      } else {
        root_ = std::move(text);
      }
    }
  }
  bool binary(Node::binary_t& value) { return place(Node::binary(value)); }  // never in JSON text
  bool start_object(std::size_t) { return open(Node::object()); }
  bool key(Node::string_t& key) {
    // The member in the list being gathered and its place in the index, given
    // back when the object ends and its members move into it.
    if (!take(kGatheredMemberBytes + textBytes(key))) return false;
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
    if (!take(frame.members.size() * sizeof(Node::object_t::value_type))) return false;
    for (const auto& [slot, lift] : frame.lifts) placed_.push_back(Placed{lift, nullptr, &members, slot});
    treeBytesLeft_ += frame.members.size() * kGatheredMemberBytes;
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
    std::vector<std::pair<std::size_t, std::size_t>> lifts;  // member, lifted text
  };
  // Where a lifted text goes: an array's element, an object's member or the root.
  struct Placed {
    std::size_t lift = 0;
    Node::array_t* array = nullptr;
    Node::object_t* object = nullptr;
    std::size_t index = 0;
  };

  void noteLifted(std::size_t lift) {
    if (frames_.empty()) {
      placed_.push_back(Placed{lift, nullptr, nullptr, 0});
      return;
    }
    Frame& frame = frames_.back();
    if (frame.node->is_array()) {
      auto& elements = frame.node->get_ref<Node::array_t&>();
      placed_.push_back(Placed{lift, &elements, nullptr, elements.size() - 1});
    } else {
      frame.lifts.emplace_back(frame.slot, lift);
    }
  }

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
    // A repeated key's later value replaces a lifted text the earlier one left.
    std::erase_if(frame.lifts, [&](const auto& entry) { return entry.first == frame.slot; });
    return &member;
  }
  // What the tree is reckoned to take beyond each value's own node: a text's
  // heap block past the short-string buffer, a container's list, an index
  // entry of an object being read. Reckoned, not measured: the bound it
  // serves is a multiple of the text, not an exact figure.
  static constexpr std::size_t kBlockOverhead = 16;
  static constexpr std::size_t kContainerBytes = 3 * sizeof(void*) + kBlockOverhead;
  static constexpr std::size_t kGatheredMemberBytes =
      sizeof(std::pair<std::string, Node>) + 4 * sizeof(void*) + kBlockOverhead;
  static std::size_t textBytes(const std::string& text) {
    return text.size() < sizeof(std::string) / 2 ? 0 : text.size() + 1 + kBlockOverhead;
  }
  // False, which ends the library's parse, once the tree would outgrow its bound.
  bool take(std::size_t bytes) {
    if (bytes > treeBytesLeft_) {
      outgrew_ = true;
      return false;
    }
    treeBytesLeft_ -= bytes;
    return true;
  }
  // False at the first value past the bound. An array's element is reckoned
  // twice its node: the list grows by doubling.
  bool count() {
    if (valuesLeft_ == 0) {
      overflowed_ = true;
      return false;
    }
    --valuesLeft_;
    const bool inArray = !frames_.empty() && frames_.back().node->is_array();
    return take(inArray ? 2 * sizeof(Node) : sizeof(Node));
  }
  bool place(Node value) {
    if (!count()) return false;
    put(std::move(value));
    return true;
  }
  bool open(Node container) {
    if (!count() || !take(kContainerBytes)) return false;
    Node* node = put(std::move(container));
    frames_.push_back(Frame{node, {}, {}, 0});
    return true;
  }

  Node& root_;
  std::vector<Frame> frames_;  // the containers being filled, innermost last
  std::size_t valuesLeft_;
  std::size_t treeBytesLeft_;
  std::vector<LiftedText>* lifted_;
  std::size_t stringOrdinal_ = 0;
  std::size_t nextLift_ = 0;
  std::vector<Placed> placed_;
  bool overflowed_ = false;
  bool outgrew_ = false;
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

namespace {

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// `rewritable`, when given, holds `text`: its long texts are lifted out
// before the library reads it, and put back where the reading fails.
Result<Node> parseBounded(std::string_view text, std::size_t maxBytes, std::size_t maxValues, std::size_t maxTreeBytes,
                          std::string* rewritable = nullptr) {
  if (text.size() > maxBytes) {
    return fail("JSON text is larger than " + std::to_string(maxBytes >> 20) + " MiB");
  }
  if (nestingDepth(text, kMaxDepth) > kMaxDepth) {
    return fail("JSON is nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  std::vector<LiftedText> lifted;
  if (rewritable != nullptr) lifted = TextLifter(*rewritable).run();
  auto refuse = [&](std::string why) -> Result<Node> {
    if (!lifted.empty()) restoreLiftedTexts(*rewritable, lifted);
    return fail(std::move(why));
  };
  try {
    Node root;
    MovingTreeBuilder builder(root, maxValues, maxTreeBytes, &lifted);
    Node::sax_parse(text.begin(), text.end(), &builder);
    if (builder.overflowed()) return refuse("JSON holds more than " + std::to_string(maxValues) + " values");
    if (builder.outgrew()) return refuse("JSON holds too many values for a text of its size");
    builder.placeLifted();
    return root;
  } catch (const nlohmann::json::exception& e) {
    if (lifted.empty()) return fail("Malformed JSON: " + parseErrorText(e.what()));
  }
  // The library's message may quote what it read before the fault, a lifted
  // text's blank among it: the text as it was is read again for the message.
  restoreLiftedTexts(*rewritable, lifted);
  return parseBounded(text, maxBytes, maxValues, maxTreeBytes);
}

}  // namespace

Result<Node> parseTree(std::string_view text, std::size_t maxBytes, std::size_t maxValues) {
  return parseBounded(text, maxBytes, maxValues, kUnbounded);
}

Result<Json> parseInProportion(std::string_view text, std::size_t maxBytes) {
  Result<Node> tree = parseBounded(text, maxBytes, kUnbounded, text.size() + kTreeAllowanceBytes);
  if (!tree) return tree.failure();
  return Json(std::make_unique<Node>(std::move(tree).value()));
}

Result<Json> parseInProportionSpending(std::string& text, std::size_t maxBytes) {
  Result<Node> tree = parseBounded(text, maxBytes, kUnbounded, text.size() + kTreeAllowanceBytes, &text);
  if (!tree) return tree.failure();
  return Json(std::make_unique<Node>(std::move(tree).value()));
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
