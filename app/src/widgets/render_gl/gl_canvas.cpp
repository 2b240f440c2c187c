#include "widgets/render_gl/gl_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <QLineF>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPainterPath>

#include "widgets/render_gl/gl_shared.hpp"

namespace carvolane::render::gl {
namespace {

QOpenGLFunctions_3_3_Core* functions() {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context) : nullptr;
}

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

}  // namespace

WidgetFramebufferDevice::WidgetFramebufferDevice(QOpenGLWidget& widget)
    : QOpenGLPaintDevice(QSize(std::max(1, int(std::ceil(widget.width() * widget.devicePixelRatioF()))),
                               std::max(1, int(std::ceil(widget.height() * widget.devicePixelRatioF()))))),
      widget_(widget) {
  setDevicePixelRatio(widget.devicePixelRatioF());
  ensureActiveTarget();
}

void WidgetFramebufferDevice::ensureActiveTarget() {
  QOpenGLContext* context = widget_.context();
  if (!context || QOpenGLContext::currentContext() != context) return;
  context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, widget_.defaultFramebufferObject());
  context->functions()->glViewport(0, 0, size().width(), size().height());
}

LineMeshCache::~LineMeshCache() { release(); }

void LineMeshCache::free(Entry& e) {
  auto* f = functions();
  if (!f) return;
  if (e.vao) f->glDeleteVertexArrays(1, &e.vao);
  GLuint buffers[3] = {e.positions, e.colors, e.indices};
  f->glDeleteBuffers(3, buffers);
  e = {};
}

void LineMeshCache::release() {
  for (auto& [id, entry] : entries_) free(entry);
  entries_.clear();
}

void LineMeshCache::endFrame() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.frame != frame_) {
      free(it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  ++frame_;
}

void LineMeshCache::draw(const TriangleMesh& mesh, double width, double height) {
  auto* f = functions();
  // The 2D views need only the line mesh program; the 3D ones build theirs
  // when the render view first draws.
  SharedGl* shared = sharedGl(GlPrograms::lineMesh);
  const auto indices = mesh.indices();
  if (!f || !shared || indices.empty() || mesh.vertexCount() == 0 || mesh.positions.size() < 2 * mesh.vertexCount()) {
    return;
  }
  auto [it, fresh] = entries_.try_emplace(mesh.id());
  Entry& e = it->second;
  if (fresh) {
    f->glGenVertexArrays(1, &e.vao);
    f->glBindVertexArray(e.vao);
    GLuint buffers[3];
    f->glGenBuffers(3, buffers);
    e.positions = buffers[0];
    e.colors = buffers[1];
    e.indices = buffers[2];
    f->glBindBuffer(GL_ARRAY_BUFFER, e.positions);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertexCount() * 2 * sizeof(float)), mesh.positions.data(),
                    GL_STATIC_DRAW);
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // ARGB words are B, G, R, A bytes in memory.
    f->glBindBuffer(GL_ARRAY_BUFFER, e.colors);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertexCount() * sizeof(Argb)), mesh.colors.data(), GL_STATIC_DRAW);
    f->glEnableVertexAttribArray(1);
    f->glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.indices);
    // Indices past the vertices would read outside the buffer: draw only the
    // complete leading triangles that stay inside.
    std::size_t usable = 0;
    while (usable + 3 <= indices.size() && indices[usable] < mesh.vertexCount() &&
           indices[usable + 1] < mesh.vertexCount() && indices[usable + 2] < mesh.vertexCount()) {
      usable += 3;
    }
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(usable * sizeof(std::uint16_t)), indices.data(),
                    GL_STATIC_DRAW);
    e.indexCount = int(usable);
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  e.frame = frame_;
  shared->lineMesh->bind();
  shared->lineMesh->setUniformValue("uViewport", float(width), float(height));
  f->glEnable(GL_BLEND);
  // Alpha accumulates as "over" too, so a mesh drawn into a transparent
  // cached picture keeps the coverage of its soft edges.
  f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  f->glDisable(GL_DEPTH_TEST);
  f->glBindVertexArray(e.vao);
  f->glDrawElements(GL_TRIANGLES, e.indexCount, GL_UNSIGNED_SHORT, nullptr);
  f->glBindVertexArray(0);
  shared->lineMesh->release();
}

void GlCanvas::apply(const Paint& paint) {
  painter_.setRenderHint(QPainter::Antialiasing, paint.antialias);
  const QColor color = QColor::fromRgba(paint.color);
  if (paint.style == Paint::Style::fill) {
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(color);
  } else {
    painter_.setPen(QPen(color, paint.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter_.setBrush(Qt::NoBrush);
  }
}

void GlCanvas::drawLine(Vec2 from, Vec2 to, const Paint& paint) {
  apply(paint);
  painter_.drawLine(QLineF(from.x, from.y, to.x, to.y));
}

void GlCanvas::drawLines(std::span<const float> s, const Paint& paint) {
  apply(paint);
  std::vector<QLineF> lines;
  lines.reserve(s.size() / 4);
  for (std::size_t i = 0; i + 3 < s.size(); i += 4) lines.emplace_back(s[i], s[i + 1], s[i + 2], s[i + 3]);
  painter_.drawLines(lines.data(), int(lines.size()));
}

void GlCanvas::drawCircle(Vec2 centre, double radius, const Paint& paint) {
  apply(paint);
  painter_.drawEllipse(QPointF(centre.x, centre.y), radius, radius);
}

QPainterPath painterPath(const CanvasPath& path) {
  QPainterPath out;
  for (const CanvasPath::Element& e : path.elements()) {
    switch (e.verb) {
      case CanvasPath::Verb::move: out.moveTo(e.a, e.b); break;
      case CanvasPath::Verb::line: out.lineTo(e.a, e.b); break;
      case CanvasPath::Verb::quadratic: out.quadTo(e.a, e.b, e.c, e.d); break;
      case CanvasPath::Verb::arc: {
        // Screen angles turn clockwise (y down); QPainterPath's turn the other way.
        const QRectF box(e.a - e.c, e.b - e.c, 2 * e.c, 2 * e.c);
        if (out.elementCount() == 0) out.arcMoveTo(box, -e.d * kDegrees);
        out.arcTo(box, -e.d * kDegrees, -e.e * kDegrees);
        break;
      }
      case CanvasPath::Verb::close: out.closeSubpath(); break;
    }
  }
  return out;
}

namespace {

// The corners of a path that is one closed rectangle with sides along the
// axes (the stock in the 2D view), or nothing. Filled as a convex polygon it
// is drawn directly, as rectangles are; as a general path the paint engine
// first counts its coverage in the stencil buffer, and a software driver
// compiles those extra pipeline states, for this and every later draw into
// the picture, in the first frame that shows the stock. Turned outlines keep
// the general fill: their edge pixels come out differently drawn directly.
std::optional<std::array<QPointF, 4>> axisAlignedRectangle(const CanvasPath& path) {
  const auto& elements = path.elements();
  if (elements.size() != 5 || elements[0].verb != CanvasPath::Verb::move ||
      elements[4].verb != CanvasPath::Verb::close) {
    return std::nullopt;
  }
  std::array<QPointF, 4> corners;
  for (std::size_t i = 0; i < 4; ++i) {
    const CanvasPath::Element& e = elements[i];
    if (i > 0 && e.verb != CanvasPath::Verb::line) return std::nullopt;
    if (!std::isfinite(e.a) || !std::isfinite(e.b)) return std::nullopt;
    corners[i] = QPointF(e.a, e.b);
  }
  // Sides alternately level and upright (either way round), none empty.
  for (const int first : {0, 1}) {
    bool fits = true;
    for (std::size_t i = 0; i < 4 && fits; ++i) {
      const QPointF& a = corners[i];
      const QPointF& b = corners[(i + 1) % 4];
      const bool level = (i + first) % 2 == 0;
      fits = level ? (a.y() == b.y() && a.x() != b.x()) : (a.x() == b.x() && a.y() != b.y());
    }
    if (fits) return corners;
  }
  return std::nullopt;
}

}  // namespace

void GlCanvas::drawPath(const CanvasPath& path, const Paint& paint) {
  apply(paint);
  if (paint.style == Paint::Style::fill) {
    if (const auto corners = axisAlignedRectangle(path)) {
      painter_.drawConvexPolygon(corners->data(), int(corners->size()));
      return;
    }
  }
  painter_.drawPath(painterPath(path));
}

void GlCanvas::drawMesh(const TriangleMesh& mesh, const Paint&) {
  painter_.beginNativePainting();
  meshes_.draw(mesh, width_, height_);
  painter_.endNativePainting();
}

}  // namespace carvolane::render::gl
