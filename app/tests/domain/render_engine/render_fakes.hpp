/*
 * Stands in for the drawing side of the render engine, so that a test can inspect what was drawn
 * and steer when an upload ends. The canvas turns each draw call into a record in call order.
 * Backends made by the factory write to one log owned by the test, which also carries the switches
 * that hold or fail their work. Holding relies on coroutines that wait for the gate's signal, so a
 * test starts the work, opens the gate and lets the event loop run.
 */
#pragma once

// A canvas that records every call and a backend whose uploads can be held,
// failed and counted, so scenes and layers run without a GPU.

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QObject>

#include "domain/render_engine/canvas.hpp"
#include "domain/render_engine/renderer.hpp"

namespace carvolane::render::testing {

// One record type serves every kind of call: only the fields that belong to its kind are filled,
// the others keep their defaults. A mesh is kept as its id and vertex count, not its triangles.
struct CanvasCall {
  enum class Kind { line, lines, circle, path, mesh };
  Kind kind;
  Paint paint;
  std::vector<float> points;  // line: 4 floats; lines: the segments
  Vec2 centre{};
  double radius = 0;
  std::vector<CanvasPath::Element> path;
  std::uint64_t meshId = 0;
  std::size_t meshVertices = 0;
};

class RecordingCanvas : public RenderCanvas {
 public:
  std::vector<CanvasCall> calls;

  void drawLine(Vec2 a, Vec2 b, const Paint& p) override {
    calls.push_back({CanvasCall::Kind::line, p, {float(a.x), float(a.y), float(b.x), float(b.y)}});
  }
  void drawLines(std::span<const float> s, const Paint& p) override {
    calls.push_back({CanvasCall::Kind::lines, p, std::vector<float>(s.begin(), s.end())});
  }
  void drawCircle(Vec2 c, double r, const Paint& p) override {
    CanvasCall call{CanvasCall::Kind::circle, p};
    call.centre = c;
    call.radius = r;
    calls.push_back(call);
  }
  void drawPath(const CanvasPath& path, const Paint& p) override {
    CanvasCall call{CanvasCall::Kind::path, p};
    call.path = path.elements();
    calls.push_back(call);
  }
  void drawMesh(const TriangleMesh& mesh, const Paint& p) override {
    CanvasCall call{CanvasCall::Kind::mesh, p};
    call.meshId = mesh.id();
    call.meshVertices = mesh.vertexCount();
    calls.push_back(call);
  }
  // Returns copies in call order, so the result stays valid when more calls are recorded.
  std::vector<CanvasCall> ofKind(CanvasCall::Kind k) const {
    std::vector<CanvasCall> out;
    for (const auto& c : calls)
      if (c.kind == k) out.push_back(c);
    return out;
  }
};

// Opens held uploads and detail builds.
class Gate : public QObject {
  Q_OBJECT
 public:
  void open() { emit opened(); }
 signals:
  void opened();
};

// Shared by pointer between the test and the backends, so it must outlive them and any upload
// still waiting at its gate.
struct BackendLog {
  std::vector<StockTextureUpdate> uploads;
  int initializeCalls = 0;
  int drawCalls = 0;
  int clearDetailCalls = 0;
  int disposeCalls = 0;
  bool holdUploads = false;
  bool holdDetail = false;
  std::deque<std::string> failures;  // the next uploads fail with these sentences
  Gate gate;
};

class FakeBackend : public RenderBackend {
 public:
  FakeBackend(StockAtlasLayout layout, BackendLog* log) : layout_(layout), log_(log) {}
  const StockAtlasLayout& layout() const override { return layout_; }
  void initialize(double, double, double) override { ++log_->initializeCalls; }
  QCoro::Task<Status> synchronizeRepresentation(StockTextureUpdate update) override {
    // The pointer is copied into the coroutine, so what follows the wait reads the log and not the
    // members of this backend.
    BackendLog* log = log_;
    // Recorded before the wait and the failure check, so held and failed uploads are counted too.
    log->uploads.push_back(update);
    if (log->holdUploads) co_await qCoro(&log->gate, &Gate::opened);
    // Looked at after the gate opens, so a failure queued while the upload was held still applies
    // to it. Each failure is used up by one upload.
    if (!log->failures.empty()) {
      std::string sentence = log->failures.front();
      log->failures.pop_front();
      co_return fail(sentence);
    }
    co_return ok_status();
  }
  QCoro::Task<bool> setDetailPatch(DetailRegion region, std::vector<std::uint16_t>) override {
    BackendLog* log = log_;
    if (log->holdDetail) co_await qCoro(&log->gate, &Gate::opened);
    // Set only once the gate has opened: while a build is held, detailRegion() still gives the
    // earlier answer.
    region_ = region;
    co_return true;
  }
  void clearDetailPatch() override {
    ++log_->clearDetailCalls;
    region_.reset();
  }
  std::optional<DetailRegion> detailRegion() const override { return region_; }
  void bindCanvas(RenderCanvas* canvas) override { canvas_ = canvas; }
  void drawRepresentation(const RenderContext&) override { ++log_->drawCalls; }
  void dispose() override { ++log_->disposeCalls; }

  RenderCanvas* boundCanvas() const { return canvas_; }

 private:
  StockAtlasLayout layout_;
  BackendLog* log_;
  std::optional<DetailRegion> region_;
  RenderCanvas* canvas_ = nullptr;
};

inline BackendFactory fakeFactory(BackendLog* log) {
  return [log](const StockAtlasLayout& layout) { return std::make_unique<FakeBackend>(layout, log); };
}

// Runs the event loop until the task ends, for a bounded number of rounds
// (QCoro::waitFor needs a default-constructible result).
template <class T>
T runTask(QCoro::Task<T> task) {
  std::optional<T> out;
  // The coroutine reaches its captures through the lambda object, so the lambda needs a name and
  // must live as long as the coroutine runs; calling a temporary would leave the captures
  // dangling.
  auto runner = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
  auto running = runner();
  for (int i = 0; i < 10000 && !out; ++i) QCoreApplication::processEvents();
  if (!out) throw std::runtime_error("the task never finished");
  return std::move(*out);
}

}  // namespace carvolane::render::testing
