/*
 * Turns freehand strokes into an SVG of open polylines, either from scratch or through a cache
 * that reuses earlier work. Either way the spec is validated, each stroke loses its repeated
 * points and is thinned by simplifyStroke, and svgOfSimplified fits the result into the output box
 * and writes the text. Because both routes share those two functions, a cached redraw gives the
 * same document as toSvg. The cache matches its entries to strokes by position and content, so
 * entry i must always describe stroke i.
 */
#include "domain/design/sketch_svg_spec.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "common/number_text.hpp"

namespace carvolane::app {

namespace {

// Compared with squared distances, so points within 0.0001 of each other count as repeats.
constexpr double kRepeatDistanceSquared = 1e-8;
// Also squared: a segment shorter than 0.000001 is treated as a single point.
constexpr double kDegenerateSegmentSquared = 1e-12;
// The margin on every side, as a share of the shorter side: a 120 x 80 box gets 4.8.
constexpr double kMarginShare = 0.06;
// Keeps a perfectly flat or upright sketch from dividing by zero when the scale is worked out.
constexpr double kMinimumSpan = 1e-9;

std::string _number(double v) { return text::generator_number(v); }

bool inRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

double squared(double x, double y) { return x * x + y * y; }

// Each point is compared with the last one kept, not with its neighbour in the source, so slow
// movement is not lost. With steps of 0.00006 along a line, the first step is dropped, and the
// second is kept because it lies 0.00012 from the kept point.
SketchStroke deduplicateStroke(const SketchStroke& stroke) {
  SketchStroke kept;
  if (stroke.empty()) return kept;
  kept.reserve(stroke.size());
  kept.push_back(stroke.front());
  for (std::size_t i = 1; i < stroke.size(); ++i) {
    const SketchPoint& last = kept.back();
    const double d = squared(stroke[i].x - last.x, stroke[i].y - last.y);
    // A NaN distance fails the comparison and drops the point.
    if (d > kRepeatDistanceSquared) kept.push_back(stroke[i]);
  }
  return kept;
}

// Whether a stroke keeps two points once its repeats are gone, without
// building the reduced copy.
bool keepsTwoPoints(const SketchStroke& stroke) {
  if (stroke.size() < 2) return false;
  // Comparing with the first point alone is enough: deduplicateStroke always keeps that one, and
  // the next it keeps is the first point farther than the threshold from it.
  const SketchPoint& first = stroke.front();
  for (std::size_t i = 1; i < stroke.size(); ++i) {
    if (squared(stroke[i].x - first.x, stroke[i].y - first.y) > kRepeatDistanceSquared) return true;
  }
  return false;
}

// Projects p onto the segment and clamps the position to its ends, so a point beyond an end is
// measured to that end. For p (2, 1) and a segment from (0, 0) to (1, 0), t is 2, clamped to 1,
// and the result is 1 + 1 = 2.
double distanceToSegmentSquared(const SketchPoint& p, const SketchPoint& a, const SketchPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = squared(dx, dy);
  // A closed stroke starts and ends at the same place, so its first range has no length; measuring
  // to a avoids the division by zero and still finds the farthest point.
  if (length < kDegenerateSegmentSquared) return squared(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
  return squared(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Status checkDimension(double value, const char* label) {
  if (!std::isfinite(value) || value < SketchSvgSpec::minDimension) {
    return fail(std::string(label) + " must be at least 1 mm.");
  }
  if (value > SketchSvgSpec::maxDimension) return fail(std::string(label) + " must be 2000 mm or less.");
  return ok_status();
}

}  // namespace

// Size and count limits come before the scan of the points, and the first broken rule ends the
// check. The messages spell out the limits as text, so they must change along with the constants.
Status SketchSvgSpec::validate() const {
  if (Status s = checkDimension(width, "Width"); !s) return s;
  if (Status s = checkDimension(height, "Height"); !s) return s;
  if (!inRange(simplification, 0, 1)) return fail("Simplification must be between 0 and 1.");
  if (strokes.size() > maxStrokes) return fail("Use 300 strokes or fewer.");
  if (sourcePointCount() > maxPoints) return fail("Use 10000 sketch points or fewer.");
  bool drawable = false;
  for (const SketchStroke& stroke : strokes) {
    for (const SketchPoint& p : stroke) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return fail("Sketch points must be finite numbers.");
    }
    // One drawable stroke is enough, after which keepsTwoPoints is skipped, but the loop goes on
    // because the points of later strokes must still be checked for finite values.
    drawable = drawable || keepsTwoPoints(stroke);
  }
  if (!drawable) return fail("Draw at least one stroke before creating an SVG.");
  return ok_status();
}

std::size_t SketchSvgSpec::sourcePointCount() const {
  std::size_t n = 0;
  for (const SketchStroke& stroke : strokes) n += stroke.size();
  return n;
}

// The Ramer-Douglas-Peucker reduction: keep both ends, find the point farthest from the line
// between them, and split there if it is too far away. At simplification 0.35 the tolerance is
// 0.008, so in (0, 0), (0.5, 0.004), (1, 0) the middle point is dropped.
SketchStroke SketchSvgSpec::simplifyStroke(const SketchStroke& stroke, double tolerance) {
  SketchStroke points = deduplicateStroke(stroke);
  if (points.size() < 3) return points;
  const double limit = tolerance * tolerance;
  std::vector<char> kept(points.size(), 0);
  kept.front() = kept.back() = 1;
  // An explicit stack of inclusive ranges replaces recursion, so a long stroke cannot exhaust the
  // call stack. The order of processing does not matter, since ranges only set flags and the
  // output is collected in source order.
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, points.size() - 1}};
  while (!ranges.empty()) {
    // This is a copy, which it has to be because the entry is popped on the next line.
    const auto [start, end] = ranges.back();
    ranges.pop_back();
    double best = 0;
    // Zero can stand for "none" because the search starts at start + 1, which is at least 1.
    std::size_t chosen = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
      const double d = distanceToSegmentSquared(points[i], points[start], points[end]);
      // Strictly farther: the first of equals wins, and distance 0 never does.
      if (d > best) {
        best = d;
        chosen = i;
      }
    }
    // A point exactly at the tolerance is dropped. A chosen point becomes an end of both new
    // ranges, so each range is shorter than its parent and the loop ends.
    if (chosen != 0 && best > limit) {
      kept[chosen] = 1;
      ranges.emplace_back(start, chosen);
      ranges.emplace_back(chosen, end);
    }
  }
  SketchStroke out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (kept[i]) out.push_back(points[i]);
  }
  return out;
}

// The result is never empty on success: validate demands one stroke with two distinct points, and
// simplifyStroke keeps the ends of what remains after the repeats are gone.
Result<std::vector<SketchStroke>> SketchSvgSpec::simplifiedStrokes() const {
  if (Status s = validate(); !s) return s.failure();
  const double t = tolerance(simplification);
  std::vector<SketchStroke> out;
  for (const SketchStroke& stroke : strokes) {
    if (stroke.size() < 2) continue;
    SketchStroke simplified = simplifyStroke(stroke, t);
    if (simplified.size() >= 2) out.push_back(std::move(simplified));
  }
  return out;
}

Result<std::size_t> SketchSvgSpec::outputPointCount() const {
  auto simplified = simplifiedStrokes();
  if (!simplified) return simplified.failure();
  std::size_t n = 0;
  for (const SketchStroke& stroke : *simplified) n += stroke.size();
  return n;
}

// The larger span decides the scale, so proportions are kept and the other direction is centred. A
// sketch spanning 0 to 1 both ways in a 120 x 80 box has a margin of 4.8 and ratios of 110.4 and
// 70.4; the scale is 70.4, offsetX is 20 + 4.8 = 24.8 and offsetY is 4.8.
std::string SketchSvgSpec::svgOfSimplified(const std::vector<SketchStroke>& simplified, double width, double height) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (const SketchStroke& stroke : simplified) {
    for (const SketchPoint& p : stroke) {
      // The first point seeds the box; starting from the zeros above would stretch it to the
      // origin for a sketch drawn elsewhere.
      if (first) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        first = false;
      }
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  const double spanX = std::max(maxX - minX, kMinimumSpan);
  const double spanY = std::max(maxY - minY, kMinimumSpan);
  const double margin = kMarginShare * std::min(width, height);
  const double scale = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
  const double offsetX = (width - 2 * margin - spanX * scale) / 2 + margin - minX * scale;
  const double offsetY = margin + (height - 2 * margin - spanY * scale) / 2 - minY * scale;

  const std::string W = _number(width), H = _number(height);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + W + "\" height=\"" + H +
                    "\" viewBox=\"0 0 " + W + " " + H +
                    "\"><g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\" stroke-linecap=\"round\" "
                    "stroke-linejoin=\"round\">";
  for (const SketchStroke& stroke : simplified) {
    // One path per stroke, with a move to the first point and lines to the rest. There is no
    // closing command, so the polyline stays open.
    svg += "<path d=\"";
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      svg += i == 0 ? "M " : "L ";
      svg += _number(stroke[i].x * scale + offsetX);
      svg += ' ';
      svg += _number(stroke[i].y * scale + offsetY);
      svg += ' ';
    }
    svg += "\"/>";
  }
  svg += "</g></svg>";
  return svg;
}

Result<std::string> SketchSvgSpec::toSvg() const {
  auto simplified = simplifiedStrokes();
  if (!simplified) return simplified.failure();
  return svgOfSimplified(*simplified, width, height);
}

std::string SketchSvgSpec::filename() const { return "sketch-" + _number(width) + "x" + _number(height) + ".svg"; }

// Writes the strokes as drawn, before any simplification, so reading them back and changing the
// simplification loses nothing.
nlohmann::ordered_json SketchSvgSpec::toJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SketchStroke& stroke : strokes) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const SketchPoint& p : stroke) points.push_back({{"x", p.x}, {"y", p.y}});
    list.push_back(std::move(points));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["strokes"] = std::move(list);
  j["width"] = width;
  j["height"] = height;
  j["simplification"] = simplification;
  return j;
}

// ---- SketchSimplificationCache ----

Result<SketchOutput> SketchSimplificationCache::build(const SketchSvgSpec& spec, std::size_t settledStrokes) {
  // Failing here leaves the entries untouched, so one invalid spec does not cost the stored work.
  if (Status s = spec.validate(); !s) return s.failure();
  const double t = SketchSvgSpec::tolerance(spec.simplification);
  // Entries hold for one tolerance only. The initial -1 matches no valid one, as those start at
  // 0.001, so the first build always sets it.
  if (t != tolerance_) {
    entries_.clear();
    tolerance_ = t;
  }
  const std::size_t settled = std::min(settledStrokes, spec.strokes.size());
  // Strokes beyond the settled ones were undone or replaced.
  if (entries_.size() > settled) entries_.resize(settled);
  lastSimplified_ = 0;
  std::vector<SketchStroke> simplified;
  SketchOutput out;
  for (std::size_t i = 0; i < spec.strokes.size(); ++i) {
    const SketchStroke& stroke = spec.strokes[i];
    SketchStroke reduced;
    // The content is compared as well as the position, so a settled stroke that was edited in
    // place is simplified again.
    if (i < entries_.size() && entries_[i].source == stroke) {
      reduced = entries_[i].simplified;
    } else {
      if (stroke.size() >= 2) {
        reduced = SketchSvgSpec::simplifyStroke(stroke, t);
        ++lastSimplified_;
      }
      // Every settled stroke has its entry, short ones too, so the entries
      // stay in step with the strokes' positions.
      if (i < settled) {
        // When no entry exists yet, i equals entries_.size(), because every earlier settled stroke
        // already has one; push_back therefore lands exactly at position i.
        if (i < entries_.size()) {
          entries_[i] = Entry{stroke, reduced};
        } else {
          entries_.push_back(Entry{stroke, reduced});
        }
      }
    }
    if (reduced.size() >= 2) {
      // The points are counted before the move below empties reduced.
      out.outputPointCount += reduced.size();
      simplified.push_back(std::move(reduced));
    }
  }
  out.svg = SketchSvgSpec::svgOfSimplified(simplified, spec.width, spec.height);
  return out;
}

}  // namespace carvolane::app
