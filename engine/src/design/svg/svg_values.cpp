/*
 * Turns the text of SVG attributes into numbers, points, matrices and view box rules, keeping no
 * state between calls. The readers eat a string_view from the front: take_number and
 * skip_separator move the caller's view forward, and the list parsers alternate them until the
 * text or the grammar ends. A malformed length, transform list or view box gives an empty
 * optional, a point list keeps the pairs before the bad text, and an aspect ratio falls back to
 * centred alignment. The parsed box and aspect rule meet in view_box_transform, which yields the
 * matrix for a viewport.
 */
#include "design/svg/svg_values.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace carvolane::svg {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view& text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
}

// The casts matter: std::tolower is undefined for negative values other than EOF, and a plain char
// from non-ASCII text can be negative.
bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view trim(std::string_view text) {
  skip_space(text);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Works on a copy and writes back to `text` only on success. The scan finds the number's extent by
// hand, and from_chars must then consume exactly that extent. In "10-5" the first call takes 10
// and leaves "-5", because a sign ends the number.
std::optional<double> take_number(std::string_view& text) {
  std::string_view rest = text;
  skip_space(rest);
  std::size_t i = 0;
  const std::size_t n = rest.size();
  bool negative = false;
  if (i < n && (rest[i] == '+' || rest[i] == '-')) {
    negative = rest[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  while (i < n && is_digit(rest[i])) ++i;
  bool digits = i > start;
  if (i < n && rest[i] == '.') {
    const std::size_t frac = ++i;
    while (i < n && is_digit(rest[i])) ++i;
    digits = digits || i > frac;
  }
  // Digits on one side of the point are enough: "5." and ".5" are numbers, a lone "." or "-" is
  // not.
  if (!digits) return std::nullopt;
  // An exponent only counts when digits follow it, so "2em" stays a length.
  if (i < n && (rest[i] == 'e' || rest[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (rest[j] == '+' || rest[j] == '-')) ++j;
    if (j < n && is_digit(rest[j])) {
      while (j < n && is_digit(rest[j])) ++j;
      i = j;
    }
  }
  double value = 0;
  // Starts after the sign, which is put back at the end, because from_chars accepts no leading
  // plus.
  const char* first = rest.data() + start;
  const auto [end, ec] = std::from_chars(first, rest.data() + i, value);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: its sign and scale are kept.
    std::string digits_text(first, rest.data() + i);
    // 1e999 comes back as infinity rather than as an error, so a caller that needs a finite value
    // must test for it, as parse_view_box does.
    value = std::strtod(digits_text.c_str(), nullptr);
  } else if (ec != std::errc() || end != rest.data() + i) {
    return std::nullopt;
  }
  text = rest.substr(i);
  return negative ? -value : value;
}

void skip_separator(std::string_view& text) {
  skip_space(text);
  if (!text.empty() && text.front() == ',') {
    text.remove_prefix(1);
    skip_space(text);
  }
}

std::optional<Length> parse_length(std::string_view text) {
  text = trim(text);
  const auto number = take_number(text);
  if (!number) return std::nullopt;
  // Whatever follows the number is the unit, with no space allowed between them: "10 px" is
  // refused, while "10mm" gives 10 * 96 / 25.4, about 37.8.
  const std::string_view unit = text;
  struct UnitScale {
    std::string_view name;
    double scale;
  };
  static constexpr UnitScale units[] = {{"", 1},           {"px", 1},         {"in", 96},        {"cm", 96 / 2.54},
                                        {"mm", 96 / 25.4}, {"q", 96 / 101.6}, {"pt", 96.0 / 72}, {"pc", 16},
                                        {"em", 16},        {"ex", 8}};
  if (unit == "%") return Length{*number, true};
  for (const auto& u : units) {
    if (equals_nocase(unit, u.name)) return Length{*number * u.scale, false};
  }
  return std::nullopt;
}

double resolve(Length length, double reference) {
  return length.percent ? length.value * reference / 100 : length.value;
}

std::optional<std::vector<Geom::Point>> parse_points(std::string_view text, std::size_t max_points) {
  // Counted first, so that an over-long list is refused without building it
  // and an accepted one is stored without regrowing.
  const auto read = [&](auto&& take) {
    std::string_view rest = text;
    std::size_t count = 0;
    // Lets the count reach max_points + 1, which is how the caller recognises an over-long list:
    // with a limit of 2, a third pair ends the loop at 3. A limit at the very top of size_t could
    // never be exceeded, so the default stays one below it.
    while (count <= max_points) {
      skip_separator(rest);
      const auto x = take_number(rest);
      if (!x) break;
      skip_separator(rest);
      const auto y = take_number(rest);
      if (!y) break;
      take(*x, *y);
      ++count;
    }
    return count;
  };
  const std::size_t count = read([](double, double) {});
  if (count > max_points) return std::nullopt;
  std::vector<Geom::Point> points;
  points.reserve(count);
  read([&](double x, double y) { points.emplace_back(x, y); });
  return points;
}

std::optional<Geom::Affine> parse_transform(std::string_view text) {
  // Maps a point as `point * total`. For "translate(10) scale(2)" it ends as scale * translate, so
  // (1, 0) becomes (2, 0) and then (12, 0).
  Geom::Affine total = Geom::identity();
  skip_space(text);
  // Each pass takes one function off the front, and one bad function voids the whole list. Empty
  // text skips the loop and gives the identity.
  while (!text.empty()) {
    std::size_t name_end = 0;
    while (name_end < text.size() && std::isalpha(static_cast<unsigned char>(text[name_end]))) {
      ++name_end;
    }
    const std::string_view name = text.substr(0, name_end);
    text.remove_prefix(name_end);
    skip_space(text);
    if (text.empty() || text.front() != '(') return std::nullopt;
    text.remove_prefix(1);
    double args[6];
    std::size_t count = 0;
    for (;;) {
      skip_space(text);
      if (!text.empty() && text.front() == ')') break;
      if (count > 0) skip_separator(text);
      const auto v = take_number(text);
      // A seventh number is refused before it is stored, which keeps the write inside `args`.
      if (!v || count == 6) return std::nullopt;
      args[count++] = *v;
    }
    text.remove_prefix(1);

    Geom::Affine m = Geom::identity();
    const double deg = std::numbers::pi / 180;
    if (name == "matrix" && count == 6) {
      m = Geom::Affine(args[0], args[1], args[2], args[3], args[4], args[5]);
    } else if (name == "translate" && (count == 1 || count == 2)) {
      m = Geom::Affine(1, 0, 0, 1, args[0], count == 2 ? args[1] : 0);
    } else if (name == "scale" && (count == 1 || count == 2)) {
      m = Geom::Affine(args[0], 0, 0, count == 2 ? args[1] : args[0], 0, 0);
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      const double c = std::cos(args[0] * deg), s = std::sin(args[0] * deg);
      const Geom::Affine r(c, s, -s, c, 0, 0);
      if (count == 3) {
        // Moves the centre to the origin, turns, and moves it back. With rotate(90 10 0) the point
        // (11, 0) goes to (1, 0), then (0, 1), then (10, 1).
        m = Geom::Affine(1, 0, 0, 1, -args[1], -args[2]) * r * Geom::Affine(1, 0, 0, 1, args[1], args[2]);
      } else {
        m = r;
      }
    } else if (name == "skewX" && count == 1) {
      m = Geom::Affine(1, 0, std::tan(args[0] * deg), 1, 0, 0);
    } else if (name == "skewY" && count == 1) {
      m = Geom::Affine(1, std::tan(args[0] * deg), 0, 1, 0, 0);
    } else {
      return std::nullopt;
    }
    // Row-vector composition: the later function in the list acts first.
    total = m * total;
    skip_separator(text);
  }
  return total;
}

std::optional<ViewBox> parse_view_box(std::string_view text) {
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) skip_separator(text);
    const auto n = take_number(text);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  // Text after the fourth number voids the box. The size test keeps view_box_transform from
  // dividing by zero.
  if (!trim(text).empty() || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
  return ViewBox{v[0], v[1], v[2], v[3]};
}

AspectRatio parse_aspect_ratio(std::string_view text) {
  text = trim(text);
  if (text.starts_with("defer")) text = trim(text.substr(5));
  AspectRatio aspect;
  const std::size_t space = text.find_first_of(" \t\r\n");
  const std::string_view align = text.substr(0, space);
  // Without a space there is no rule word, and substr(npos) would throw, hence the test.
  const std::string_view rule = space == std::string_view::npos ? std::string_view() : trim(text.substr(space));
  if (align == "none") {
    aspect.none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    // Only Min and Max leave the centre; Mid and any unknown word both give 0.5.
    const auto fraction = [](std::string_view part) { return part == "Min" ? 0.0 : part == "Max" ? 1.0 : 0.5; };
    aspect.align_x = fraction(align.substr(1, 3));
    aspect.align_y = fraction(align.substr(5, 3));
  }
  aspect.slice = rule == "slice";
  return aspect;
}

Geom::Affine view_box_transform(const ViewBox& box, const AspectRatio& aspect, double width, double height) {
  double sx = width / box.width;
  double sy = height / box.height;
  if (aspect.none) return Geom::Affine(sx, 0, 0, sy, -box.x * sx, -box.y * sy);
  // The smaller scale fits the whole box into the viewport, the larger one covers the viewport. A
  // 100 x 50 box at the origin in a 200 x 200 viewport has scales 2 and 4. Fitting uses 2, leaves
  // 100 of height free and, when centred, gives ty = 50. Slicing uses 4, overflows the width by
  // 200 and gives tx = -100.
  const double s = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = -box.x * s + (width - box.width * s) * aspect.align_x;
  const double ty = -box.y * s + (height - box.height * s) * aspect.align_y;
  return Geom::Affine(s, 0, 0, s, tx, ty);
}

}  // namespace carvolane::svg
