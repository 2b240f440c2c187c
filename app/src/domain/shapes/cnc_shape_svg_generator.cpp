/*
 * Turns a shape kind and its parameters into an SVG document of plain outlines, together with the
 * size of its box. The parameters are validated first, and the first broken rule is returned as
 * the failure; the drawing code relies on those rules, for instance for real square roots. One
 * case for each kind then sets the box, which is diameter by diameter unless changed, and appends
 * elements to a text that is wrapped at the end. Numbers worked out on the way are formatted by
 * one function that raises a thread-local flag when a value is not finite. That flag is cleared
 * before drawing and read after the document is composed, so these steps must keep their order and
 * stay on one thread.
 */
#include "domain/shapes/cnc_shape_svg_generator.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/math_constants.hpp"
#include "common/number_text.hpp"
#include "ground/utils/svg_path_data.hpp"

namespace carvolane::app {

namespace {

using T = CncShapeType;

// Set when a number that is not finite was about to be written: values that
// each pass their checks may still overflow once combined, and an SVG with
// width="inf" is no design.
thread_local bool wroteNonFinite = false;

// Any computed number put into the SVG has to pass through here, or an overflow in it would go
// unnoticed. The text is still returned for a value that is not finite; the caller fails later on
// the flag.
std::string _n(double v) {
  if (!std::isfinite(v)) wroteNonFinite = true;
  return text::fixed_ties_away_trimmed(v, 6);
}

// The comparison alone refuses NaN but would let infinity through.
bool positive(double v) { return std::isfinite(v) && v > 0; }

// The kinds whose width and height must both be positive. For the keyhole slot the height is the
// width of the slot, while its box takes its height from the head diameter.
bool is_width_height(T t) {
  switch (t) {
    case T::rectangle:
    case T::roundedRectangle:
    case T::oval:
    case T::diamond:
    case T::obroundSlot:
    case T::mountingPlate:
    case T::lPlate:
    case T::tPlate:
    case T::keyholeSlot:
    case T::cross:
    case T::arrow:
    case T::archPlaque:
    case T::wrench: return true;
    default: return false;
  }
}

// The kinds that repeat something pointCount times around a centre. Membership also makes
// validation demand a profile depth and a bore, so a kind added here must use all three.
bool is_feature(T t) {
  switch (t) {
    case T::decorativeGear:
    case T::decorativeSprocket:
    case T::decorativeTimingPulley:
    case T::fan:
    case T::propeller:
    case T::genevaWheel:
    case T::ratchetWheel:
    case T::lobedKnob:
    case T::handwheel:
    case T::dialPlate: return true;
    default: return false;
  }
}

// These kinds have no outline around the holes, so neither the width and height nor the diameter
// is checked for them; their box follows from the holes.
bool is_hole_pattern(T t) { return t == T::holeRow || t == T::boltCircle || t == T::holeGrid; }

// The first rule the parameters break, or nothing.
std::optional<const char*> _validate(T t, const CncShapeParameters& p) {
  const double W = p.width, H = p.height, D = p.diameter, c = p.cornerRadius;
  const double B = p.boreDiameter, hd = p.holeDiameter, e = p.holeInset;
  const double bc = p.boltCircleDiameter, s = p.spacing, a = p.armWidth, th = p.barThickness;
  const double pr = p.innerRatioPercent;
  const std::int64_t k = p.holeCount, n = p.pointCount;
  if (is_width_height(t)) {
    if (!positive(W)) return "Width must be greater than zero.";
    if (!positive(H)) return "Height must be greater than zero.";
  } else if (!is_hole_pattern(t)) {
    if (!positive(D)) return "Diameter must be greater than zero.";
  }
  if (t == T::roundedRectangle || t == T::mountingPlate) {
    // The limits on reals are written as negated conditions on purpose: every ordered comparison
    // with NaN is false, so NaN breaks the rule. Turning this into c < 0 would let NaN pass.
    if (!(c >= 0)) return "Corner radius must fit within the shape.";
    // Half the shorter side is the largest radius that fits: 30 for a plate of 100 by 60.
    if (!(c <= std::min(W, H) / 2)) return "Corner radius must fit within the shape.";
  }
  switch (t) {
    case T::polygon:
      if (p.sides < 3 || p.sides > 64) return "Polygon sides must be between 3 and 64.";
      break;
    case T::ring:
      if (!positive(B)) return "Inner diameter must be greater than zero.";
      if (!(D > B)) return "Inner diameter must be smaller than the ring.";
      break;
    case T::counterbore:
      if (!positive(B)) return "Through-hole diameter must be greater than zero.";
      if (!(D > B)) return "Through-hole diameter must be smaller than the counterbore.";
      break;
    case T::keyholeSlot:
      if (!positive(D)) return "Head diameter must be greater than zero.";
      if (!(D > H)) return "Slot width must be smaller than the keyhole head.";
      if (!(W > D)) return "Overall length must exceed the head diameter.";
      // The slot's edges leave the head circle at the x on the right and meet the round end at W -
      // H / 2, so the rule keeps a straight piece between them. With D = 30, H = 10 and W = 80
      // that is 75 against 29.14. The root is real only because D > H was checked above.
      if (!(W - H / 2 > D / 2 + std::sqrt((D / 2) * (D / 2) - (H / 2) * (H / 2)))) {
        return "Overall length must leave room for the straight slot.";
      }
      break;
    default: break;
  }
  if (is_hole_pattern(t)) {
    if (!positive(hd)) return "Hole diameter must be greater than zero.";
    if (k < 1 || k > 64) return "Hole count must be between 1 and 64.";
  }
  switch (t) {
    case T::holeRow:
      if (!positive(s)) return "Hole spacing must be greater than zero.";
      // A single hole has no neighbour to overlap. A spacing equal to the diameter is allowed and
      // makes the holes touch.
      if (k > 1 && !(s >= hd)) return "Hole spacing must prevent overlapping holes.";
      break;
    case T::holeGrid:
      if (!positive(s)) return "Hole spacing must be greater than zero.";
      if (p.rowCount < 1 || p.rowCount > 32 || p.columnCount < 1 || p.columnCount > 32) {
        return "Grid rows and columns must be between 1 and 32.";
      }
      if (!(s >= hd)) return "Hole spacing must prevent overlapping holes.";
      break;
    case T::boltCircle:
      if (!positive(bc)) return "Bolt circle diameter must be greater than zero.";
      break;
    case T::mountingPlate:
      if (!positive(hd)) return "Hole diameter must be greater than zero.";
      if (!positive(e)) return "Hole inset must be greater than zero.";
      // Keeps each hole on its own side of the plate's middle lines, so neighbours can at most
      // touch. The defaults give 10 + 2.5 against 30.
      if (!(e + hd / 2 <= std::min(W, H) / 2)) return "Mounting holes do not fit within the plate.";
      break;
    case T::circularFlange:
      if (!positive(B)) return "Bore diameter must be greater than zero.";
      if (!positive(hd)) return "Hole diameter must be greater than zero.";
      if (!positive(bc)) return "Bolt circle diameter must be greater than zero.";
      if (k < 1 || k > 64) return "Hole count must be between 1 and 64.";
      if (!(D > B)) return "Bore diameter must be smaller than the flange.";
      // Together with the next rule this keeps the holes strictly between bore and rim. With the
      // defaults they reach from 32.5 to 37.5, between a bore radius of 15 and an outer radius of
      // 50.
      if (!(bc / 2 + hd / 2 < D / 2)) return "Bolt holes must fit within the flange.";
      if (!(bc / 2 - hd / 2 > B / 2)) return "Bolt holes must not overlap the center bore.";
      break;
    case T::lPlate:
      if (!positive(a)) return "Arm width must be greater than zero.";
      if (!(a < std::min(W, H))) return "Arm width must be smaller than the plate.";
      break;
    case T::tPlate:
      if (!positive(a)) return "Stem width must be greater than zero.";
      if (!positive(th)) return "Top bar thickness must be greater than zero.";
      if (!(a < W && th < H)) return "T-plate members must fit within the plate.";
      break;
    case T::star:
      if (n < 3 || n > 32) return "Star points must be between 3 and 32.";
      if (!(pr > 5 && pr < 95)) return "Inner radius must be between 5% and 95%.";
      break;
    case T::cross:
      if (!positive(a)) return "Vertical arm width must be greater than zero.";
      if (!positive(th)) return "Horizontal arm height must be greater than zero.";
      if (!(a < W && th < H)) return "Cross arms must fit within the overall size.";
      break;
    case T::arrow:
      if (!positive(a)) return "Shaft width must be greater than zero.";
      if (!positive(th)) return "Head length must be greater than zero.";
      if (!(a < H && th < W)) return "Arrow shaft and head must fit the overall size.";
      break;
    default: break;
  }
  // The bounds also limit the size of the output: the knob, with 12 points for each lobe, stays at
  // 768 points or fewer.
  if (is_feature(t) && (n < 3 || n > 64)) return "Feature count must be between 3 and 64.";
  // The profile depth sets the radii of the toothed outlines and the cam;
  // outside (0, 100) they cross themselves or leave their box.
  if ((is_feature(t) || t == T::cam) && !(std::isfinite(pr) && pr > 0 && pr < 100)) {
    return "Profile depth must be between 0% and 100%.";
  }
  if (t == T::wrench) {
    // Without these the shank crosses the outline or the two flares cross.
    if (!positive(a)) return "Shank width must be greater than zero.";
    if (!(a < H)) return "Shank width must be smaller than the head height.";
    // Each flare takes 0.32 of the height in length, so the two need 0.64 of it: a height of 50
    // asks for a length above 32.
    if (!(W > 0.64 * H)) return "Wrench length must leave room for both heads.";
  }
  if (is_feature(t) || t == T::cam || t == T::wrench) {
    if (!positive(B)) return "Bore diameter must be greater than zero.";
    // A wrench has its bores in the heads, which are sized by the height, so its diameter
    // parameter plays no part.
    if (!(B < (t == T::wrench ? H : D))) return "Bore diameter must fit within the shape.";
  }
  return std::nullopt;
}

// ---- Element text ----

class Elements {
 public:
  void circle(double x, double y, double r) {
    out_ += "<circle cx=\"" + _n(x) + "\" cy=\"" + _n(y) + "\" r=\"" + _n(r) + "\"/>";
  }
  // The rectangle starts at the origin, so it suits only outlines that fill the whole box. A
  // radius of 0 gives square corners.
  void rect(double w, double h, double radius = 0) {
    out_ += "<rect x=\"0\" y=\"0\" width=\"" + _n(w) + "\" height=\"" + _n(h) + "\" rx=\"" + _n(radius) + "\" ry=\"" +
            _n(radius) + "\"/>";
  }
  void ellipse(double cx, double cy, double rx, double ry) {
    out_ += "<ellipse cx=\"" + _n(cx) + "\" cy=\"" + _n(cy) + "\" rx=\"" + _n(rx) + "\" ry=\"" + _n(ry) + "\"/>";
  }
  // Vertices as x,y pairs separated by one space; `literal` overrides texts.
  void polygon(const std::vector<std::pair<std::string, std::string>>& points) {
    out_ += "<polygon points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i) out_ += ' ';
      out_ += points[i].first + "," + points[i].second;
    }
    out_ += "\"/>";
  }
  // Formats the points and hands them to the text version, which callers use directly when a
  // coordinate is a literal zero.
  void polygon(const std::vector<std::pair<double, double>>& points) {
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(points.size());
    for (const auto& [x, y] : points) texts.emplace_back(_n(x), _n(y));
    polygon(texts);
  }
  // Path data from tokens: numbers through _n, letters as given.
  void path(const std::string& d) { out_ += "<path d=\"" + d + "\"/>"; }
  void raw(const std::string& text) { out_ += text; }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

using PathData = SvgPathData<&_n>;

std::vector<std::pair<double, double>> regular_polygon(std::int64_t sides, double diameter) {
  const double r = diameter / 2;
  std::vector<std::pair<double, double>> v;
  for (std::int64_t i = 0; i < sides; ++i) {
    // The quarter turn taken off puts the first corner at the top, as y grows downwards in SVG.
    // Four sides with diameter 100 give (50,0), (100,50), (50,100) and (0,50). The corners lie on
    // the circle, so a triangle reaches down only to 75 of its box of 100.
    const double a = static_cast<double>(i) * 2 * kPi / static_cast<double>(sides) - kPi / 2;
    v.emplace_back(r + r * std::cos(a), r + r * std::sin(a));
  }
  return v;
}

std::vector<std::pair<double, double>> radial_polygon(std::int64_t count, const std::vector<double>& factors,
                                                      double diameter) {
  const double R = diameter / 2;
  std::vector<std::pair<double, double>> v;
  v.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double a = static_cast<double>(i) * 2 * kPi / static_cast<double>(count) - kPi / 2;
    const double f = factors[static_cast<std::size_t>(i) % factors.size()];
    v.emplace_back(R + f * R * std::cos(a), R + f * R * std::sin(a));
  }
  return v;
}

std::string document(double width, double height, const std::string& content) {
  // The view box has the same numbers as the width and height, so one unit of the drawing is one
  // unit of the parameters.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + _n(width) + "\" height=\"" + _n(height) +
         "\" viewBox=\"0 0 " + _n(width) + " " + _n(height) +
         "\"><g fill=\"none\" stroke=\"#000\" stroke-width=\"0.1\">" + content + "</g></svg>";
}

}  // namespace

Result<CncShapeGeometry> CncShapeSvgGenerator::generateGeometry(CncShapeType type, const CncShapeParameters& p) {
  if (auto broken = _validate(type, p)) return fail(*broken);
  // The flag outlives a call, so one left raised by an earlier failure on this thread would
  // otherwise make this shape fail too.
  wroteNonFinite = false;
  const double W = p.width, H = p.height, D = p.diameter, R = D / 2;
  const double B = p.boreDiameter, hd = p.holeDiameter, bc = p.boltCircleDiameter;
  const double s = p.spacing, a = p.armWidth, t = p.barThickness, q = p.innerRatioPercent / 100;
  const std::int64_t k = p.holeCount, n = p.pointCount;
  Elements el;
  double width = D, height = D;
  // Adds the bore in the middle of a diameter-sized box; it does not suit a kind that sets its own
  // width and height.
  const auto centre_bore = [&] { el.circle(R, R, B / 2); };
  switch (type) {
    case T::rectangle:
      width = W, height = H;
      el.rect(W, H);
      break;
    case T::roundedRectangle:
      width = W, height = H;
      el.rect(W, H, p.cornerRadius);
      break;
    case T::circle: el.circle(R, R, R); break;
    case T::oval:
      width = W, height = H;
      el.ellipse(W / 2, H / 2, W / 2, H / 2);
      break;
    case T::diamond:
      width = W, height = H;
      el.polygon(std::vector<std::pair<std::string, std::string>>{
          {_n(W / 2), "0"}, {_n(W), _n(H / 2)}, {_n(W / 2), _n(H)}, {"0", _n(H / 2)}});
      break;
    case T::obroundSlot:
      width = W, height = H;
      // A corner radius of half the shorter side turns the short ends into half circles: a slot of
      // 100 by 20 gets 10.
      el.rect(W, H, std::min(W, H) / 2);
      break;
    case T::polygon: el.polygon(regular_polygon(p.sides, D)); break;
    case T::ring:
    case T::counterbore:
      el.circle(R, R, R);
      el.circle(R, R, B / 2);
      break;
    case T::keyholeSlot: {
      width = W, height = D;
      const double b = H / 2;
      const double xj = R + std::sqrt(R * R - b * b);
      // Starts where the upper slot edge leaves the head, runs right to the small end arc, returns
      // along the lower edge and goes round the head. The last arc needs the large-arc flag,
      // because the head covers more than half its circle; without it the short way across the
      // slot's mouth would be drawn.
      el.path(PathData()
                  .op("M")
                  .num(xj)
                  .num(R - b)
                  .op("L")
                  .num(W - b)
                  .num(R - b)
                  .op("A")
                  .num(b)
                  .num(b)
                  .op("0 0 1")
                  .num(W - b)
                  .num(R + b)
                  .op("L")
                  .num(xj)
                  .num(R + b)
                  .op("A")
                  .num(R)
                  .num(R)
                  .op("0 1 1")
                  .num(xj)
                  .num(R - b)
                  .op("Z")
                  .str());
      break;
    }
    case T::holeRow:
      // One spacing for each gap plus a whole hole, so the outer holes touch the box. Four holes
      // of 5 at spacing 20 give a width of 65, with centres from 2.5 to 62.5.
      width = static_cast<double>(k - 1) * s + hd, height = hd;
      for (std::int64_t i = 0; i < k; ++i) {
        el.circle(static_cast<double>(i) * s + hd / 2, hd / 2, hd / 2);
      }
      break;
    case T::boltCircle: {
      // The box holds the full ring of holes whatever their number, so changing the count does not
      // move the centre. The defaults give 75 with the centre at 37.5.
      width = height = bc + hd;
      const double C = (bc + hd) / 2;
      for (std::int64_t i = 0; i < k; ++i) {
        const double th = static_cast<double>(i) * 2 * kPi / static_cast<double>(k) - kPi / 2;
        el.circle(C + (bc / 2) * std::cos(th), C + (bc / 2) * std::sin(th), hd / 2);
      }
      break;
    }
    case T::holeGrid:
      // With four columns and three rows of 5 mm holes at spacing 20, the box is 65 by 45.
      width = static_cast<double>(p.columnCount - 1) * s + hd;
      height = hd + static_cast<double>(p.rowCount - 1) * s;
      for (std::int64_t i = 0; i < p.rowCount; ++i) {
        for (std::int64_t j = 0; j < p.columnCount; ++j) {
          el.circle(static_cast<double>(j) * s + hd / 2, static_cast<double>(i) * s + hd / 2, hd / 2);
        }
      }
      break;
    case T::mountingPlate: {
      width = W, height = H;
      const double e = p.holeInset;
      el.rect(W, H, p.cornerRadius);
      el.circle(e, e, hd / 2);
      el.circle(W - e, e, hd / 2);
      el.circle(W - e, H - e, hd / 2);
      el.circle(e, H - e, hd / 2);
      break;
    }
    case T::circularFlange:
      el.circle(R, R, R);
      el.circle(R, R, B / 2);
      for (std::int64_t i = 0; i < k; ++i) {
        // The angles are those of the plain bolt circle, with the first hole at the top, but the
        // centre is that of the flange.
        const double th = static_cast<double>(i) * 2 * kPi / static_cast<double>(k) - kPi / 2;
        el.circle(R + (bc / 2) * std::cos(th), R + (bc / 2) * std::sin(th), hd / 2);
      }
      break;
    case T::lPlate:
      width = W, height = H;
      // The arm width serves twice, as the width of the upright at the left and as the height of
      // the foot along the bottom.
      el.path(PathData().op("M 0 0 H").num(a).op("V").num(H - a).op("H").num(W).op("V").num(H).op("H 0 Z").str());
      break;
    case T::tPlate: {
      width = W, height = H;
      // The margin on either side that centres the stem: a width of 100 and a stem of 20 give 40,
      // so the stem runs from 40 to 60.
      const double m = (W - a) / 2;
      el.path(PathData()
                  .op("M 0 0 H")
                  .num(W)
                  .op("V")
                  .num(t)
                  .op("H")
                  .num(a + m)
                  .op("V")
                  .num(H)
                  .op("H")
                  .num(m)
                  .op("V")
                  .num(t)
                  .op("H 0 Z")
                  .str());
      break;
    }
    case T::star: {
      std::vector<std::pair<double, double>> v;
      // Outer and inner corners alternate, beginning with a point at the top. Five points make ten
      // corners 36 degrees apart, and 45 percent of a radius of 50 puts the inner ones at 22.5.
      for (std::int64_t i = 0; i < 2 * n; ++i) {
        const double ang = static_cast<double>(i) * kPi / static_cast<double>(n) - kPi / 2;
        const double r = i % 2 == 0 ? R : R * p.innerRatioPercent / 100;
        v.emplace_back(R + r * std::cos(ang), R + r * std::sin(ang));
      }
      el.polygon(v);
      break;
    }
    case T::cross: {
      width = W, height = H;
      // The empty margins beside the upright and above the bar. For 100 by 60 with both members 20
      // wide, u is 40 and v is 20.
      const double u = (W - a) / 2, v = (H - t) / 2;
      el.path(PathData()
                  .op("M")
                  .num(u)
                  .op("0 H")
                  .num(a + u)
                  .op("V")
                  .num(v)
                  .op("H")
                  .num(W)
                  .op("V")
                  .num(t + v)
                  .op("H")
                  .num(a + u)
                  .op("V")
                  .num(H)
                  .op("H")
                  .num(u)
                  .op("V")
                  .num(t + v)
                  .op("H 0 V")
                  .num(v)
                  .op("H")
                  .num(u)
                  .op("Z")
                  .str());
      break;
    }
    case T::arrow:
      width = W, height = H;
      // Points to the right, with the shaft centred on the height and the head as tall as the box.
      // For 100 by 60 with a shaft of 20 and a head of 20, the shaft lies between y 20 and 40 and
      // the head runs from x 80 to its tip at (100,30).
      el.path(PathData()
                  .op("M 0")
                  .num(H / 2 - a / 2)
                  .op("H")
                  .num(W - t)
                  .op("V 0 L")
                  .num(W)
                  .num(H / 2)
                  .op("L")
                  .num(W - t)
                  .num(H)
                  .op("V")
                  .num(a / 2 + H / 2)
                  .op("H 0 Z")
                  .str());
      break;
    case T::archPlaque:
      width = W, height = H;
      // The lower half of the box has straight sides, and the upper half is half an ellipse with
      // radii W / 2 and H / 2, which just touches the top edge.
      el.path(PathData()
                  .op("M 0")
                  .num(H)
                  .op("V")
                  .num(H / 2)
                  .op("A")
                  .num(W / 2)
                  .num(H / 2)
                  .op("0 0 1")
                  .num(W)
                  .num(H / 2)
                  .op("V")
                  .num(H)
                  .op("Z")
                  .str());
      break;
    case T::decorativeGear:
    case T::decorativeTimingPulley:
      // Two corners for each tooth, one at the full radius and one at q, make pointed teeth. The
      // count has to match the number of factors, as in the cases below.
      el.polygon(radial_polygon(2 * n, {1, q}, D));
      centre_bore();
      break;
    case T::decorativeSprocket:
      // The two full-radius corners in a row give each tooth a flat tip, and the q at the end
      // joins the q of the next tooth to form the gap.
      el.polygon(radial_polygon(4 * n, {q, 1, 1, q}, D));
      centre_bore();
      break;
    case T::fan:
      // Only the first corner of each blade follows the profile depth; the other three are fixed
      // parts of the radius and give the blade its lean.
      el.polygon(radial_polygon(4 * n, {q, 0.72, 1, 0.48}, D));
      centre_bore();
      break;
    case T::propeller:
      el.polygon(radial_polygon(4 * n, {q, 1, 0.58, q}, D));
      centre_bore();
      break;
    case T::cam: {
      std::vector<std::pair<double, double>> v;
      for (int i = 0; i < 96; ++i) {
        const double th = i * 2 * kPi / 96;
        // The radius falls smoothly from the full R at the right to q times R at the left and
        // rises again. With R = 50 and q = 0.45 it is 50, then 36.25 after a quarter turn, then
        // 22.5. As q stays below 1 and above 0, the outline keeps inside the box and clear of the
        // centre.
        const double rho = R * (q + (1 - q) * (1 + std::cos(th)) / 2);
        v.emplace_back(R + rho * std::cos(th), R + rho * std::sin(th));
      }
      el.polygon(v);
      centre_bore();
      break;
    }
    case T::genevaWheel:
      el.polygon(radial_polygon(4 * n, {1, 1, q, q}, D));
      centre_bore();
      break;
    case T::ratchetWheel:
      el.polygon(radial_polygon(3 * n, {q, 1, q}, D));
      centre_bore();
      break;
    case T::wrench: {
      width = W, height = H;
      // Half the height of the outer ends and the length of each flare. For a height of 60 the
      // ends run from y 4.8 to 55.2 and narrow to the shank within 19.2.
      const double hc = H / 2, he = 0.42 * H, sx = 0.32 * H;
      el.path(PathData()
                  .op("M 0")
                  .num(hc - he)
                  .op("L")
                  .num(sx)
                  .num(hc - a / 2)
                  .op("H")
                  .num(W - sx)
                  .op("L")
                  .num(W)
                  .num(hc - he)
                  .op("V")
                  .num(he + hc)
                  .op("L")
                  .num(W - sx)
                  .num(a / 2 + hc)
                  .op("H")
                  .num(sx)
                  .op("L 0")
                  .num(he + hc)
                  .op("Z")
                  .str());
      el.circle(hc, hc, B / 2);
      el.circle(W - hc, hc, B / 2);
      break;
    }
    case T::lobedKnob: {
      std::vector<double> lobe;
      lobe.reserve(12);
      // One lobe as a cosine wave in 12 steps, from the full radius at m = 0 down to q at m = 6
      // and back. It ends one step short of the full radius, which the next lobe's first point
      // supplies.
      for (int m = 0; m < 12; ++m) lobe.push_back((std::cos(m * 2 * kPi / 12) + 1) / 2 * (1 - q) + q);
      el.polygon(radial_polygon(12 * n, lobe, D));
      centre_bore();
      break;
    }
    case T::handwheel: {
      // The hub radius is half of what the percentage gives, so it stays below half the wheel's
      // radius and the spoke height further down stays positive. With 45 percent of a radius of 50
      // it is 11.25.
      const double h = (p.innerRatioPercent * R / 100) * 0.5;
      el.circle(R, R, R);
      el.circle(R, R, 0.76 * R);
      el.circle(R, R, h);
      centre_bore();
      for (std::int64_t i = 0; i < n; ++i) {
        // Every spoke is the same upright bar above the hub, turned about the centre. It begins at
        // 0.28 R, just inside the inner rim circle whose top is at 0.24 R, and its height ends it
        // at R - h, on the edge of the hub.
        el.raw("<rect x=\"" + _n(R - 0.015 * D) + "\" y=\"" + _n(0.28 * R) + "\" width=\"" + _n(0.03 * D) +
               "\" height=\"" + _n(0.72 * R - h) + "\" transform=\"rotate(" +
               _n(static_cast<double>(i * 360) / static_cast<double>(n)) + " " + _n(R) + " " + _n(R) + ")\"/>");
      }
      break;
    }
    case T::dialPlate: {
      el.circle(R, R, R);
      centre_bore();
      // The radius of the marks grows with the plate but not below 0.8: a diameter of 100 gives
      // 1.2, and one of 50 gives 0.8.
      const double mark = std::max(0.8, 0.012 * D);
      const double rr = p.innerRatioPercent * R / 100;
      for (std::int64_t i = 0; i < n; ++i) {
        const double th = static_cast<double>(i) * 2 * kPi / static_cast<double>(n) - kPi / 2;
        el.circle(R + rr * std::cos(th), R + rr * std::sin(th), mark);
      }
      break;
    }
  }
  std::string svg = document(width, height, el.text());
  // Checked only after the document is composed, since that step formats numbers as well. Finite
  // input can still end here: four holes at a spacing of 1e308 pass validation, but three gaps of
  // that size overflow to infinity.
  if (wroteNonFinite || !std::isfinite(width) || !std::isfinite(height)) {
    return fail("The shape is too large to draw: a dimension is not a finite number.");
  }
  return CncShapeGeometry{width, height, std::move(svg)};
}

}  // namespace carvolane::app
