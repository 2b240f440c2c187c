/*
 * Renders a JSON tree as indented text by recursion, appending to one string. Scalars are written
 * in place; arrays and objects call write again for their children one level deeper, and the first
 * failure ends the walk. The text gathered up to then is dropped, so the caller gets either the
 * whole document or an error.
 */
#include "domain/projects/json_writer.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "common/unicode.hpp"

namespace carvolane::app {

namespace {

std::string where(const json::Value& value) { return value.path().empty() ? "the document" : value.path(); }

// Copies plain ASCII in runs and stops only at bytes that need a decision: quotes, backslashes,
// control bytes and non-ASCII. Returns false on invalid UTF-8, with `out` already partly written.
bool appendEscaped(std::string& out, const std::string& text) {
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) continue;
    out.append(text, runStart, i - runStart);
    if (c >= 0x80) {
      char32_t scalar = 0;
      const std::size_t length = unicode::scalar_at(text, i, scalar);
      if (length == 0) return false;
      // Valid non-ASCII characters are copied unescaped. For a two-byte one `i` moves on by one
      // here and the loop's own step does the rest, so `runStart` lands just past the character.
      out.append(text, i, length);
      i += length - 1;
    } else {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
      }
    }
    runStart = i + 1;
  }
  out.append(text, runStart, std::string::npos);
  out += '"';
  return true;
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// `depth` is the level of `value` itself: children go at depth + 1 and the closing bracket returns
// to `depth`. The caller has already written the line break and indent, so a scalar adds none.
Status write(std::string& out, const json::Value& value, int depth) {
  switch (value.kind()) {
    case json::Kind::null: out += "null"; return ok_status();
    case json::Kind::boolean: out += *value.asBool() ? "true" : "false"; return ok_status();
    case json::Kind::integer: {
      Result<std::int64_t> integer = value.asInteger();
      if (!integer) return integer.failure();
      out += std::to_string(*integer);
      return ok_status();
    }
    case json::Kind::real: {
      const double real = *value.asReal();
      // JSON has no spelling for NaN or infinity.
      if (!std::isfinite(real)) {
        return fail("Cannot write the non-finite value " + text::shortest_real(real) + " at " + where(value));
      }
      out += text::shortest_real(real);
      return ok_status();
    }
    case json::Kind::string:
      if (!appendEscaped(out, *value.asString())) return fail("The text at " + where(value) + " is not UTF-8");
      return ok_status();
    case json::Kind::array: {
      const json::Array array = *value.asArray();
      if (array.size() == 0) {
        out += "[]";
        return ok_status();
      }
      out += '[';
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out += ',';
        newline(out, depth + 1);
        if (Status s = write(out, array.at(i), depth + 1); !s) return s;
      }
      newline(out, depth);
      out += ']';
      return ok_status();
    }
    case json::Kind::object: {
      const json::Object object = *value.asObject();
      if (object.size() == 0) {
        out += "{}";
        return ok_status();
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : object.members()) {
        if (!first) out += ',';
        first = false;
        newline(out, depth + 1);
        if (!appendEscaped(out, key)) return fail("A key in " + where(value) + " is not UTF-8");
        out += ": ";
        if (Status s = write(out, member, depth + 1); !s) return s;
      }
      newline(out, depth);
      out += '}';
      return ok_status();
    }
  }
  return ok_status();
}

}  // namespace

Result<std::string> writeIndentedJson(const json::Value& root) {
  std::string out;
  if (Status s = write(out, root, 0); !s) return s.failure();
  return out;
}

}  // namespace carvolane::app
