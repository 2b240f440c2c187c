#include "curves/path_data.hpp"

#include <2geom/path-sink.h>
#include <2geom/svg-path-parser.h>
#include <2geom/svg-path-writer.h>

#include <2geom/bezier-curve.h>
#include <2geom/elliptical-arc.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace carvolane::curves {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_space(std::string_view d, std::size_t& i) {
  while (i < d.size() && is_space(d[i])) ++i;
}

void skip_separator(std::string_view d, std::size_t& i) {
  skip_space(d, i);
  if (i < d.size() && d[i] == ',') {
    ++i;
    skip_space(d, i);
  }
}

bool take_number(std::string_view d, std::size_t& i) {
  std::size_t j = i;
  if (j < d.size() && (d[j] == '+' || d[j] == '-')) ++j;
  const std::size_t start = j;
  while (j < d.size() && is_digit(d[j])) ++j;
  bool digits = j > start;
  if (j < d.size() && d[j] == '.') {
    const std::size_t frac = ++j;
    while (j < d.size() && is_digit(d[j])) ++j;
    digits = digits || j > frac;
  }
  if (!digits) return false;
  if (j < d.size() && (d[j] == 'e' || d[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < d.size() && (d[k] == '+' || d[k] == '-')) ++k;
    if (k < d.size() && is_digit(d[k])) {
      while (k < d.size() && is_digit(d[k])) ++k;
      j = k;
    }
  }
  i = j;
  return true;
}

// Whether a number's text stays within double range (underflow to zero is fine).
bool representable(std::string_view number) {
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) number.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc::result_out_of_range) return true;
  return std::isfinite(std::strtod(std::string(number).c_str(), nullptr));
}

// Length of the longest prefix of `d` that is valid path data made of whole
// argument groups; equal to d.size() when all of it is valid. Counts the
// segments of that prefix into `segments` and stops as soon as they pass
// `max_segments`.
std::size_t valid_prefix(std::string_view d, bool& finite, std::size_t& segments, std::size_t max_segments) {
  std::size_t i = 0, good = 0;
  bool first = true;
  skip_space(d, i);
  if (i == d.size()) return d.size();
  while (i < d.size()) {
    const char command = d[i];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    std::size_t args = 0;
    switch (upper) {
      case 'Z': args = 0; break;
      case 'H':
      case 'V': args = 1; break;
      case 'M':
      case 'L':
      case 'T': args = 2; break;
      case 'S':
      case 'Q': args = 4; break;
      case 'C': args = 6; break;
      case 'A': args = 7; break;
      default: return good;
    }
    if (first && upper != 'M') return good;
    first = false;
    ++i;
    skip_space(d, i);
    if (args == 0) {
      if (++segments > max_segments) return good;
      good = i;
      continue;
    }
    std::size_t groups = 0;
    for (;;) {
      std::size_t j = i;
      bool whole = true;
      for (std::size_t a = 0; a < args && whole; ++a) {
        if (a > 0) skip_separator(d, j);
        if (upper == 'A' && (a == 3 || a == 4)) {
          whole = j < d.size() && (d[j] == '0' || d[j] == '1');
          if (whole) ++j;
        } else {
          const std::size_t number_start = j;
          whole = take_number(d, j);
          // A number beyond double range ends the usable data: it is no coordinate.
          if (whole && !representable(d.substr(number_start, j - number_start))) {
            finite = false;
            return good;
          }
        }
      }
      if (!whole) break;
      if (++segments > max_segments) return good;
      ++groups;
      i = j;
      good = i;
      std::size_t k = i;
      skip_separator(d, k);
      if (k >= d.size() || std::isalpha(static_cast<unsigned char>(d[k]))) {
        i = k;
        break;
      }
      i = k;
    }
    if (groups == 0) return good;
    skip_space(d, i);
    if (i < d.size() && !std::isalpha(static_cast<unsigned char>(d[i]))) return good;
    if (i == d.size()) return d.size();
  }
  return i >= d.size() ? d.size() : good;
}

// Collects subpaths like the library's PathBuilder, but hands each finished
// subpath over instead of copying it and then clearing a shared copy, which
// would clone every curve once more.
class SubpathCollector final : public Geom::PathSink {
 public:
  explicit SubpathCollector(Geom::PathVector& out) : out_(out) {}
  void moveTo(Geom::Point const& p) override {
    flush();
    path_ = Geom::Path(p);
    start_ = p;
    in_path_ = true;
  }
  void lineTo(Geom::Point const& p) override {
    ensure_path();
    path_.appendNew<Geom::LineSegment>(p);
  }
  void quadTo(Geom::Point const& c, Geom::Point const& p) override {
    ensure_path();
    path_.appendNew<Geom::QuadraticBezier>(c, p);
  }
  void curveTo(Geom::Point const& c0, Geom::Point const& c1, Geom::Point const& p) override {
    ensure_path();
    path_.appendNew<Geom::CubicBezier>(c0, c1, p);
  }
  void arcTo(Geom::Coord rx, Geom::Coord ry, Geom::Coord angle, bool large_arc, bool sweep,
             Geom::Point const& p) override {
    ensure_path();
    path_.appendNew<Geom::EllipticalArc>(rx, ry, angle, large_arc, sweep, p);
  }
  void closePath() override {
    if (!in_path_) return;
    path_.close();
    flush();
  }
  void flush() override {
    if (!in_path_) return;
    in_path_ = false;
    out_.push_back(path_);
    path_ = Geom::Path();
  }

 private:
  // Drawing on after a close starts a new subpath at the last start point.
  void ensure_path() {
    if (!in_path_) moveTo(start_);
  }
  Geom::PathVector& out_;
  Geom::Path path_;
  Geom::Point start_;
  bool in_path_ = false;
};

// Hands each curve to a visitor as the parser reads it, holding back only a
// last line segment: closing a subpath drops a final line that ends on its
// start (the closing segment takes its place), as the library's paths do.
//
// A visitor that ends the walk makes the rest of the data pass unseen: the
// parser is never left by an exception, which would leak the curve it holds.
class CurveWalker final : public Geom::PathSink {
 public:
  explicit CurveWalker(CurveSource::Visitor& visitor) : visitor_(visitor) {}
  bool stopped() const { return stopped_; }
  void moveTo(Geom::Point const& p) override {
    if (stopped_) return;
    flush();
    if (stopped_) return;
    start_ = current_ = p;
    in_path_ = true;
    check(visitor_.start(p));
  }
  void lineTo(Geom::Point const& p) override {
    if (stopped_) return;
    ensure_path();
    release();
    pending_.emplace(std::in_place_type<LineEnds>, LineEnds{current_, p});
    current_ = p;
  }
  void quadTo(Geom::Point const& c, Geom::Point const& p) override {
    if (stopped_) return;
    ensure_path();
    const Geom::QuadraticBezier curve(current_, c, p);
    release();
    visit(curve);
    current_ = p;
  }
  void curveTo(Geom::Point const& c0, Geom::Point const& c1, Geom::Point const& p) override {
    if (stopped_) return;
    ensure_path();
    const Geom::CubicBezier curve(current_, c0, c1, p);
    release();
    visit(curve);
    current_ = p;
  }
  void arcTo(Geom::Coord rx, Geom::Coord ry, Geom::Coord angle, bool large_arc, bool sweep,
             Geom::Point const& p) override {
    if (stopped_) return;
    ensure_path();
    // Built before anything is released: the library may refuse the arc,
    // and the data then ends before it.
    Geom::EllipticalArc arc(current_, rx, ry, angle, large_arc, sweep, p);
    release();
    // A chord-like arc counts as a line when its subpath closes.
    if (arc.isLineSegment()) {
      pending_.emplace(std::in_place_type<Geom::EllipticalArc>, std::move(arc));
    } else {
      visit(arc);
    }
    current_ = p;
  }
  void closePath() override {
    if (stopped_ || !in_path_) return;
    if (pending_ && held_end() == start_) pending_.reset();
    release();
    in_path_ = false;
    current_ = start_;
    if (!stopped_) check(visitor_.end(true));
  }
  void flush() override {
    if (stopped_ || !in_path_) return;
    release();
    in_path_ = false;
    if (!stopped_) check(visitor_.end(false));
  }

 private:
  struct LineEnds {
    Geom::Point from, to;
  };
  Geom::Point held_end() const {
    if (const auto* line = std::get_if<LineEnds>(&*pending_)) return line->to;
    return std::get<Geom::EllipticalArc>(*pending_).finalPoint();
  }
  void release() {
    if (!pending_) return;
    bool go_on = false;
    if (!stopped_) {
      if (const auto* line = std::get_if<LineEnds>(&*pending_)) go_on = visitor_.line(line->from, line->to);
      else go_on = visitor_.curve(std::get<Geom::EllipticalArc>(*pending_));
    }
    pending_.reset();
    check(go_on);
  }
  void visit(const Geom::Curve& curve) {
    if (!stopped_) check(visitor_.curve(curve));
  }
  void check(bool go_on) {
    if (!go_on) stopped_ = true;
  }
  // Drawing on after a close starts a new subpath at the last start point.
  void ensure_path() {
    if (!in_path_) moveTo(start_);
  }
  CurveSource::Visitor& visitor_;
  std::optional<std::variant<LineEnds, Geom::EllipticalArc>> pending_;
  Geom::Point start_, current_;
  bool in_path_ = false;
  bool stopped_ = false;
};

// Data that reads at all starts with a move, which makes a subpath: never empty.
class PathDataText final : public CurveSource {
 public:
  explicit PathDataText(std::string data) : data_(std::move(data)) {}
  bool walk(Visitor& visitor) const override {
    CurveWalker walker(visitor);
    Geom::SVGPathParser parser(walker);
    try {
      parser.parse(data_.data(), static_cast<int>(data_.size()));
    } catch (const std::exception&) {
      // As read_path_data: the data counts as ending where the library
      // refused it.
    }
    walker.flush();
    return !walker.stopped();
  }
  bool empty() const override { return false; }

 private:
  std::string data_;
};

// Builds the valid prefix of some data into `read`.
void build_paths(std::string_view valid, PathDataRead& read) {
  SubpathCollector collector(read.paths);
  Geom::SVGPathParser parser(collector);
  try {
    parser.parse(valid.data(), static_cast<int>(valid.size()));
  } catch (const std::exception&) {
    // The library refuses what it cannot represent (such as an arc whose
    // centre overflows); the data counts as ending there.
    read.complete = false;
  }
  collector.flush();
}

}  // namespace

PathDataRead read_path_data(std::string_view data, std::size_t max_segments) {
  // Renderers draw path data up to its first error; the curve library's
  // reader drops everything on an error, so it only gets the valid prefix.
  bool valid_finite = true;
  PathDataRead read;
  const std::size_t valid = valid_prefix(data, valid_finite, read.segments, max_segments);
  if (read.segments > max_segments) {
    read.over_budget = true;
    read.complete = false;
    return read;
  }
  read.complete = valid == data.size();
  read.finite = valid_finite;
  build_paths(data.substr(0, valid), read);
  return read;
}

PathDataCurves read_path_data_curves(std::string_view data, std::size_t max_segments, std::size_t built_up_to) {
  PathDataCurves read;
  const std::size_t valid = valid_prefix(data, read.finite, read.segments, max_segments);
  if (read.segments > max_segments) {
    read.over_budget = true;
    return read;
  }
  if (read.segments <= built_up_to) {
    PathDataRead built;
    build_paths(data.substr(0, valid), built);
    read.curves = std::make_shared<const PathVectorCurves>(std::move(built.paths));
  } else {
    read.curves = std::make_shared<const PathDataText>(std::string(data.substr(0, valid)));
  }
  return read;
}

std::string write_path_data(const Geom::PathVector& paths) {
  Geom::SVGPathWriter writer;
  writer.setUseShorthands(false);
  writer.feed(paths);
  return writer.str();
}

}  // namespace carvolane::curves
