#include "curves/path_data.hpp"

#include <2geom/path-sink.h>
#include <2geom/svg-path-parser.h>
#include <2geom/svg-path-writer.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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
std::size_t valid_prefix(std::string_view d, bool& finite, std::size_t& segments,
                         std::size_t max_segments) {
  std::size_t i = 0, good = 0;
  bool first = true;
  skip_space(d, i);
  if (i == d.size()) return d.size();
  while (i < d.size()) {
    const char command = d[i];
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    std::size_t args = 0;
    switch (upper) {
      case 'Z':
        args = 0;
        break;
      case 'H':
      case 'V':
        args = 1;
        break;
      case 'M':
      case 'L':
      case 'T':
        args = 2;
        break;
      case 'S':
      case 'Q':
        args = 4;
        break;
      case 'C':
        args = 6;
        break;
      case 'A':
        args = 7;
        break;
      default:
        return good;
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
    out_.push_back(std::move(path_));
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
  SubpathCollector collector(read.paths);
  Geom::SVGPathParser parser(collector);
  try {
    parser.parse(data.data(), static_cast<int>(valid));
  } catch (const std::exception&) {
    // The library refuses what it cannot represent (such as an arc whose
    // centre overflows); the data counts as ending there.
    read.complete = false;
  }
  collector.flush();
  return read;
}

std::string write_path_data(const Geom::PathVector& paths) {
  Geom::SVGPathWriter writer;
  writer.setUseShorthands(false);
  writer.feed(paths);
  return writer.str();
}

}  // namespace carvolane::curves
