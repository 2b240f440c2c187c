/*
 * Works out which value of a property applies to an element. Sheets are cut into rules first, and
 * only declarations of the requested properties are stored; a lookup then ranks the matching rules
 * against the style attribute and falls back to the presentation attribute. Rule bodies and style
 * attributes go through the same declaration parser. The stored rules keep the order in which
 * sheets were added, and that order settles ties, so sheets must be added in document order and
 * before the first lookup.
 */
#include "design/svg/svg_style.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "design/svg/svg_values.hpp"

namespace carvolane::svg {
namespace {

std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      // An unclosed comment swallows the rest of the text.
      if (end == std::string_view::npos) break;
      i = end + 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters because `tolower` is undefined for negative values, which bytes above 0x7F
  // become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Compares whole words: "cut" is found in "thin cut" but not in "cutout". An empty token is never
// found.
bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i]))) ++i;
    std::size_t j = i;
    while (j < list.size() && !std::isspace(static_cast<unsigned char>(list[j]))) ++j;
    if (j > i && list.substr(i, j - i) == token) return true;
    i = j;
  }
  return false;
}

// Bytes from 0x80 up count as name characters, which keeps UTF-8 names in one piece.
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::vector<CssDeclaration> parse_declarations(std::string_view text) {
  std::vector<CssDeclaration> out;
  const std::string clean = strip_comments(text);
  // `rest` and the pieces cut from it are views into `clean`, so anything returned must be copied
  // out of them.
  std::string_view rest = clean;
  while (!rest.empty()) {
    // The last declaration may lack its semicolon; `npos` is then clamped to the end of the text.
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view item = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    CssDeclaration d;
    d.name = lower(trim(item.substr(0, colon)));
    std::string_view value = trim(item.substr(colon + 1));
    // Spaces around the mark are allowed: "none ! important" gives the value "none" with the flag
    // set. After a "!" followed by any other word, the value stays whole.
    if (const std::size_t bang = value.rfind('!');
        bang != std::string_view::npos && lower(trim(value.substr(bang + 1))) == "important") {
      d.important = true;
      value = trim(value.substr(0, bang));
    }
    d.value = std::string(value);
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

std::optional<StyleSheet::Selector> StyleSheet::parse_selector(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  Selector s;
  std::size_t i = 0;
  if (text[0] == '*') {
    i = 1;
  } else {
    while (i < text.size() && is_name_char(text[i])) ++i;
    s.type = std::string(text.substr(0, i));
  }
  // Each turn takes one class or id, so "rect.cut#a" ends as type "rect", class "cut" and id "a".
  // A selector starting with "." or "#" leaves the type empty, just as "*" does.
  while (i < text.size()) {
    const char kind = text[i];
    if (kind != '.' && kind != '#') return std::nullopt;  // combinators, pseudo-classes, ...
    std::size_t j = i + 1;
    while (j < text.size() && is_name_char(text[j])) ++j;
    // A "." or "#" without a name refuses the selector, so stored ids and classes are never empty;
    // `matches` relies on that.
    if (j == i + 1) return std::nullopt;
    (kind == '.' ? s.classes : s.ids).emplace_back(text.substr(i + 1, j - i - 1));
    i = j;
  }
  return s;
}

void StyleSheet::add(std::string_view css, const std::vector<std::string>& properties) {
  const std::string clean = strip_comments(css);
  std::string_view rest = clean;
  while (!rest.empty()) {
    rest = trim(rest);
    if (rest.empty()) break;
    if (rest.front() == '@') {
      // At-rules: a statement up to ';' or a block, whichever comes first.
      const std::size_t semi = rest.find(';');
      const std::size_t brace = rest.find('{');
      // A semicolon before any brace ends a statement such as "@import"; otherwise the whole block
      // is dropped, including the rules nested in it.
      if (semi != std::string_view::npos && (brace == std::string_view::npos || semi < brace)) {
        rest.remove_prefix(semi + 1);
        continue;
      }
      if (brace == std::string_view::npos) break;
      // Counting starts on the opening brace itself, so the depth is at least 1 before a closing
      // brace can lower it.
      std::size_t depth = 0, k = brace;
      for (; k < rest.size(); ++k) {
        if (rest[k] == '{') ++depth;
        if (rest[k] == '}' && --depth == 0) break;
      }
      rest.remove_prefix(std::min(k + 1, rest.size()));
      continue;
    }
    const std::size_t open = rest.find('{');
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find('}', open);
    const std::string_view selectors = rest.substr(0, open);
    // Without a closing brace the body runs to the end of the sheet.
    const std::string_view body =
        rest.substr(open + 1, (close == std::string_view::npos ? rest.size() : close) - open - 1);
    rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);

    std::vector<CssDeclaration> declarations;
    for (auto& d : parse_declarations(body)) {
      // Declaration names arrive in lower case, so `properties` must be given in lower case as
      // well.
      if (std::find(properties.begin(), properties.end(), d.name) != properties.end()) {
        declarations.push_back(std::move(d));
      }
    }
    if (declarations.empty()) continue;
    std::string_view list = selectors;
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      // A selector that cannot be read is skipped alone; the others in the list still get their
      // rule.
      if (auto selector = parse_selector(list.substr(0, comma))) {
        Rule rule;
        // Ids outweigh classes and classes outweigh the type: "rect.cut" scores 101 and "#a"
        // 10000. This must be computed before the selector is moved below.
        rule.specificity =
            selector->ids.size() * 10000 + selector->classes.size() * 100 + (selector->type.empty() ? 0 : 1);
        rule.selector = std::move(*selector);
        // The index keeps growing across sheets, so rules from later sheets rank as later.
        rule.order = rules_.size();
        rule.declarations = declarations;
        rules_.push_back(std::move(rule));
      }
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
  }
}

bool StyleSheet::matches(const Selector& selector, pugi::xml_node element, std::string_view local_name) {
  if (!selector.type.empty() && selector.type != local_name) return false;
  for (const auto& id : selector.ids) {
    // pugixml returns an empty string for a missing attribute, which cannot equal a stored id, so
    // elements without an id fail here.
    if (id != element.attribute("id").value()) return false;
  }
  if (!selector.classes.empty()) {
    const std::string_view classes = element.attribute("class").value();
    for (const auto& c : selector.classes) {
      if (!has_token(classes, c)) return false;
    }
  }
  return true;
}

std::optional<std::string> StyleSheet::value(pugi::xml_node element, std::string_view local_name,
                                             const char* property) const {
  // Rank: importance first, then the style attribute above every rule, then
  // specificity and order among the rules.
  std::optional<std::string> best;
  bool best_important = false;
  bool best_inline = false;
  std::size_t best_specificity = 0, best_order = 0;
  const auto consider = [&](const CssDeclaration& d, bool is_inline, std::size_t specificity, std::size_t order) {
    const auto key = std::make_tuple(d.important, is_inline, specificity, order);
    // The tuple compares from left to right, so an important rule (true, false, ...) beats a plain
    // style attribute (false, true, ...). With ">=" the later of two equals wins, which also
    // settles a property repeated within one rule.
    if (!best || key >= std::make_tuple(best_important, best_inline, best_specificity, best_order)) {
      best = d.value;
      best_important = d.important;
      best_inline = is_inline;
      best_specificity = specificity;
      best_order = order;
    }
  };
  for (const Rule& rule : rules_) {
    if (!matches(rule.selector, element, local_name)) continue;
    for (const auto& d : rule.declarations) {
      if (d.name == property) consider(d, false, rule.specificity, rule.order);
    }
  }
  if (const pugi::xml_attribute style = element.attribute("style")) {
    std::size_t order = 0;
    for (const auto& d : parse_declarations(style.value())) {
      // The specificity of 0 is never weighed against a rule's, because the inline flag is
      // compared first; `order` only ranks the attribute's own declarations.
      if (d.name == property) consider(d, true, 0, order++);
    }
  }
  // Any declaration found, however unspecific its selector, hides the presentation attribute.
  if (best) return best;
  if (const pugi::xml_attribute attr = element.attribute(property)) {
    return std::string(trim(attr.value()));
  }
  return std::nullopt;
}

}  // namespace carvolane::svg
