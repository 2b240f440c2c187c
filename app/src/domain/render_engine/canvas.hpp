#pragma once

// What the render engine draws on. The viewport provides the real canvas; tests
// record the calls. Coordinates are logical screen pixels.

#include <span>
#include <vector>

#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/color.hpp"
#include "domain/render_engine/line_mesh.hpp"

namespace carvolane::render {

struct Paint {
  enum class Style { fill, stroke };
  Style style = Style::fill;
  Argb color = kBlack;
  double strokeWidth = 1;
  bool antialias = true;
  bool operator==(const Paint&) const = default;
};

// A path of moves, lines, quadratic curves, circular arcs and closes.
class CanvasPath {
 public:
  enum class Verb { move, line, quadratic, arc, close };
  struct Element {
    Verb verb;
    double a = 0, b = 0, c = 0, d = 0, e = 0;  // see the builders below
  };

  void reset() { elements_.clear(); }
  void moveTo(double x, double y) { elements_.push_back({Verb::move, x, y}); }
  void lineTo(double x, double y) { elements_.push_back({Verb::line, x, y}); }
  // Control point (cx, cy), end point (x, y).
  void quadraticTo(double cx, double cy, double x, double y) { elements_.push_back({Verb::quadratic, cx, cy, x, y}); }
  // Arc of the circle around (cx, cy) from `start` radians over `sweep`.
  void arc(double cx, double cy, double radius, double start, double sweep) {
    elements_.push_back({Verb::arc, cx, cy, radius, start, sweep});
  }
  void close() { elements_.push_back({Verb::close}); }
  const std::vector<Element>& elements() const { return elements_; }

 private:
  std::vector<Element> elements_;
};

class RenderCanvas {
 public:
  virtual ~RenderCanvas() = default;
  virtual void drawLine(Vec2 from, Vec2 to, const Paint& paint) = 0;
  // Independent segments, four floats each.
  virtual void drawLines(std::span<const float> segments, const Paint& paint) = 0;
  virtual void drawCircle(Vec2 centre, double radius, const Paint& paint) = 0;
  virtual void drawPath(const CanvasPath& path, const Paint& paint) = 0;
  // The mesh's vertex colours replace the paint's colour.
  virtual void drawMesh(const TriangleMesh& mesh, const Paint& paint) = 0;
};

}  // namespace carvolane::render
