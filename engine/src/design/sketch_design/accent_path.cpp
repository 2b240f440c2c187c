/*
 * Checks free SVG path text and turns it into a sketch path. read_accent_path tests the size and
 * the first letter, then parse_accent_path pulls segments from the Tokenizer and writes each out
 * again with its own letter. The rewritten text is read into 2geom curves, which are replayed into
 * a PathBuilder, arcs going through append_arc. Rewriting comes first so that the curve reader
 * only meets text whose syntax and number range have been tested. The first fault ends the whole
 * read, and no partial path is returned.
 */
#include "design/sketch_design/accent_path.hpp"

#include "common/number_text.hpp"
#include "common/unicode.hpp"
#include "curves/path_data.hpp"

#include <2geom/bezier-curve.h>
#include <2geom/elliptical-arc.h>
#include <2geom/path.h>
#include <2geom/transforms.h>

#include <charconv>
#include <cmath>
#include <numbers>

namespace carvolane::sketch {
namespace {

constexpr std::size_t kMaxPathBytes = 6000;
constexpr double kMaxMagnitude = 10000;
// Measured in the coordinates of the path text; the component's scale is applied later and
// multiplies the deviation too.
constexpr double kArcTolerance = 0.1;  // mm
const char* const kSyntax = "Invalid accent path syntax.";
const char* const kRange = "Accent coordinates exceed the supported range.";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Z's 0 and the -1 for an unknown letter must stay distinct: the first is a complete segment, the
// second a fault.
int argument_count(char upper) {
  switch (upper) {
    case 'M':
    case 'L':
    case 'T': return 2;
    case 'H':
    case 'V': return 1;
    case 'C': return 6;
    case 'S':
    case 'Q': return 4;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

// Segments of SVG 1.1 path data, one at a time; it stops for good at the
// first fault, unlike a renderer, which keeps what came before.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view d) : d_(d) {}

  enum class Next { segment, end, fault };
  // The letter keeps the input's case; a further group after a move is a
  // line of the same case.
  Next next(char& letter, double (&numbers)[7], int& count) {
    skip_space();
    // A comma promises another group, so "M 0 0," is a fault even though its numbers are complete.
    if (i_ == d_.size()) return comma_pending_ ? Next::fault : Next::end;
    const char c = d_[i_];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      const char upper = upper_of(c);
      if (comma_pending_ || argument_count(upper) < 0 || (first_ && upper != 'M')) return Next::fault;
      ++i_;
      command_ = c;
      skip_space();
    } else {
      // Numbers after Z must be refused here: a segment without arguments consumes nothing, so
      // repeating Z would return the same position forever.
      if (!number_start(c) || command_ == 0 || argument_count(upper_of(command_)) == 0) return Next::fault;
      if (command_ == 'M') command_ = 'L';
      if (command_ == 'm') command_ = 'l';
    }
    comma_pending_ = false;
    first_ = false;
    letter = command_;
    const char upper = upper_of(command_);
    count = argument_count(upper);
    for (int a = 0; a < count; ++a) {
      if (a > 0) skip_comma_space();
      // Arc flags are one character each and need no separator: "a5 5 0 0110 10" gives the flags 0
      // and 1, then x = 10 and y = 10.
      if (upper == 'A' && (a == 3 || a == 4)) {
        if (i_ == d_.size() || (d_[i_] != '0' && d_[i_] != '1')) return Next::fault;
        numbers[a] = d_[i_++] == '1' ? 1.0 : 0.0;
      } else if (!number(numbers[a])) {
        return Next::fault;
      }
    }
    if (count > 0) {
      // A comma between groups must be followed by another group.
      skip_space();
      if (i_ < d_.size() && d_[i_] == ',') {
        ++i_;
        comma_pending_ = true;
      }
    }
    return Next::segment;
  }

 private:
  static char upper_of(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
  static bool number_start(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

  void skip_space() {
    while (i_ < d_.size() && is_space(d_[i_])) ++i_;
  }
  void skip_comma_space() {
    skip_space();
    if (i_ < d_.size() && d_[i_] == ',') {
      ++i_;
      skip_space();
    }
  }

  // Scans the longest number by hand, then lets from_chars convert exactly that stretch. Numbers
  // may touch, so "1.5.5" reads as 1.5 and .5, and "10-5" as 10 and -5. On failure the position
  // stays where it was.
  bool number(double& out) {
    const std::size_t start = i_;
    std::size_t j = i_;
    if (j < d_.size() && (d_[j] == '+' || d_[j] == '-')) ++j;
    const std::size_t int_start = j;
    while (j < d_.size() && is_digit(d_[j])) ++j;
    bool digits = j > int_start;
    if (j < d_.size() && d_[j] == '.') {
      const std::size_t frac = ++j;
      while (j < d_.size() && is_digit(d_[j])) ++j;
      digits = digits || j > frac;
    }
    if (!digits) return false;
    if (j < d_.size() && (d_[j] == 'e' || d_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < d_.size() && (d_[k] == '+' || d_[k] == '-')) ++k;
      // An "e" belongs to the number only when digits follow; otherwise it is left in place and
      // faults as the next token.
      if (k < d_.size() && is_digit(d_[k])) {
        while (k < d_.size() && is_digit(d_[k])) ++k;
        j = k;
      }
    }
    std::string_view text = d_.substr(start, j - start);
    const bool negative = !text.empty() && text.front() == '-';
    // from_chars refuses a leading plus, so the sign is taken off here and put back on the result.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // Too large reads as infinite (refused as out of range), too small as 0.
      v = looks_large(text) ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return false;
    }
    out = negative ? -v : v;
    i_ = j;
    return true;
  }

  static bool looks_large(std::string_view t) {
    const std::size_t e = t.find_first_of("eE");
    if (e == std::string_view::npos) return true;  // only a long digit run overflows
    // The index is in range because number() keeps an exponent only with a digit after it. "1e400"
    // counts as large, "1e-400" as 0.
    return t[e + 1] != '-';
  }

  std::string_view d_;
  std::size_t i_ = 0;
  // The letter that a bare group of numbers repeats; 0 until the first command has been read.
  char command_ = 0;
  bool first_ = true;
  bool comma_pending_ = false;
};

// Cubic Bézier pieces of an elliptical arc, few enough to stay within the
// tolerance of the true arc.
void append_arc(PathBuilder& b, const Geom::EllipticalArc& arc) {
  const Point start = arc.initialPoint(), end = arc.finalPoint();
  const Point rays = arc.rays();
  // Flat, zero-radius and zero-length arcs have no usable centre or angles. The negated
  // comparisons also send a NaN radius down this branch.
  if (arc.isChord() || !(rays[Geom::X] > 1e-12) || !(rays[Geom::Y] > 1e-12) || start == end) {
    b.line(end);
    return;
  }
  // The sign carries the direction: a negative sweep makes step and k negative, so the handles
  // turn round with it.
  const double sweep = arc.sweep() ? arc.sweepAngle() : -arc.sweepAngle();
  // Pieces are fitted on a unit circle and then stretched, so taking the larger radius for both
  // axes gives the cautious estimate. A quarter turn at r = 100 errs by about 0.055 mm and stays
  // one piece; at r = 1000 it errs by about 0.55 mm and is split in two.
  const double r = std::max(rays[Geom::X], rays[Geom::Y]);
  int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2))));
  // Radial error of one cubic piece of a circular arc of angle φ.
  const auto error = [&](int pieces) {
    const double q = std::abs(sweep) / pieces / 4;
    return r * 4.0 / 27.0 * std::pow(std::sin(q), 6) / std::pow(std::cos(q), 2);
  };
  while (n < 4096 && error(n) > kArcTolerance) n *= 2;
  // An affine map of the control points maps the whole cubic, so the pieces can be built on the
  // unit circle.
  const Geom::Affine to_ellipse =
      Geom::Scale(rays[Geom::X], rays[Geom::Y]) * Geom::Rotate(arc.rotationAngle()) * Geom::Translate(arc.center());
  const double a0 = arc.initialAngle();
  const double step = sweep / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int s = 0; s < n; ++s) {
    const double a = a0 + s * step, a1 = a0 + (s + 1) * step;
    const Point p0(std::cos(a), std::sin(a)), p1(std::cos(a1), std::sin(a1));
    const Point c1 = p0 + k * Point(-std::sin(a), std::cos(a));
    const Point c2 = p1 - k * Point(-std::sin(a1), std::cos(a1));
    // The last piece ends on the arc's own end point, not a computed one, so rounding leaves no
    // gap before the next segment.
    b.cubic(c1 * to_ellipse, c2 * to_ellipse, s + 1 == n ? end : p1 * to_ellipse);
  }
}

}  // namespace

Result<std::string> parse_accent_path(std::string_view data) {
  Tokenizer t(data);
  std::string out;
  for (;;) {
    char letter = 0;
    double numbers[7] = {};
    int count = 0;
    const Tokenizer::Next next = t.next(letter, numbers, count);
    if (next == Tokenizer::Next::end) return out;
    if (next == Tokenizer::Next::fault) return fail(kSyntax);
    // Tested before the segment is written. An overflowing number such as 1e999 arrives as
    // infinity and so gets the range message, not the syntax one. The limit applies to the numbers
    // as written, not to positions that relative steps add up to.
    for (int k = 0; k < count; ++k)
      if (!std::isfinite(numbers[k]) || std::abs(numbers[k]) > kMaxMagnitude) return fail(kRange);
    out += letter;
    for (int k = 0; k < count; ++k) {
      out += ' ';
      out += text::shortest(numbers[k]);
    }
    out += ' ';
  }
}

Result<SketchPath> read_accent_path(std::string_view data) {
  if (data.size() > kMaxPathBytes) return fail("Invalid accent path.");
  // Serves only the first-letter test; the untrimmed text goes on to the tokenizer, which skips
  // just space, tab, LF and CR.
  const std::string_view trimmed = [&] {
    std::size_t pos = 0;
    while (pos < data.size()) {
      std::size_t next = pos;
      if (!unicode::is_white_space(unicode::next_scalar(data, next))) break;
      pos = next;
    }
    return data.substr(pos);
  }();
  if (trimmed.empty() || (trimmed.front() != 'M' && trimmed.front() != 'm')) return fail("Invalid accent path.");
  Result<std::string> normalised = parse_accent_path(data);
  if (!normalised) return normalised.failure();
  const curves::PathDataRead read = curves::read_path_data(*normalised);
  if (!read.complete || !read.finite) return fail(kSyntax);
  PathBuilder b;
  for (const Geom::Path& path : read.paths) {
    b.move(path.initialPoint());
    // size_open leaves out the closing segment, which b.close() supplies below.
    for (std::size_t k = 0; k < path.size_open(); ++k) {
      const Geom::Curve& curve = path[k];
      if (const auto* line = dynamic_cast<const Geom::LineSegment*>(&curve)) {
        b.line(line->finalPoint());
      } else if (const auto* quad = dynamic_cast<const Geom::QuadraticBezier*>(&curve)) {
        b.quad((*quad)[1], (*quad)[2]);
      } else if (const auto* cubic = dynamic_cast<const Geom::CubicBezier*>(&curve)) {
        b.cubic((*cubic)[1], (*cubic)[2], (*cubic)[3]);
      } else if (const auto* arc = dynamic_cast<const Geom::EllipticalArc*>(&curve)) {
        append_arc(b, *arc);
      } else {
        return fail(kSyntax);
      }
    }
    if (path.closed()) b.close();
  }
  return b.take();
}

}  // namespace carvolane::sketch
