#pragma once

// Style resolution for the properties that decide geometry: presentation
// attributes, the `style` attribute and `<style>` sheets whose selectors are
// compound simple selectors (type, `*`, class, id). Rules with other
// selectors are ignored.

#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace carvolane::svg {

struct CssDeclaration {
  std::string name;
  std::string value;
  bool important = false;
};

// Declarations of a `style` attribute or a rule body; comments are skipped.
std::vector<CssDeclaration> parse_declarations(std::string_view text);

class StyleSheet {
 public:
  // Adds the rules of one sheet that set any of `properties`.
  void add(std::string_view css, const std::vector<std::string>& properties);

  // The cascaded value of `property` for `element` (whose SVG local name is
  // `local_name`): the style attribute and matching rules by importance,
  // specificity and order, then the presentation attribute.
  std::optional<std::string> value(pugi::xml_node element, std::string_view local_name, const char* property) const;

 private:
  struct Selector {
    std::string type;  // empty for any element
    std::vector<std::string> ids;
    std::vector<std::string> classes;
  };
  struct Rule {
    Selector selector;
    std::size_t specificity = 0;
    std::size_t order = 0;
    std::vector<CssDeclaration> declarations;
  };
  static std::optional<Selector> parse_selector(std::string_view text);
  static bool matches(const Selector& selector, pugi::xml_node element, std::string_view local_name);

  std::vector<Rule> rules_;
};

}  // namespace carvolane::svg
