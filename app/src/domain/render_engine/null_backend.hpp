#pragma once

// A stock backend that keeps no images and draws nothing, for scenes built
// without a GPU: the viewport on a display without OpenGL, and the
// viewport's tests and benchmarks. It counts what it was asked to do when
// given a log.

#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>

#include "domain/render_engine/frame_upload.hpp"
#include "domain/render_engine/renderer.hpp"

namespace carvolane::render {

struct NullBackendLog {
  int initializeCalls = 0;
  int uploads = 0;
  int detailPatches = 0;
  int draws = 0;
  int disposals = 0;
};

class NullBackend final : public RenderBackend {
 public:
  NullBackend(StockAtlasLayout layout, NullBackendLog* log) : layout_(layout), log_(log ? log : &unlogged_) {}
  const StockAtlasLayout& layout() const override { return layout_; }
  void initialize(double, double, double) override { ++log_->initializeCalls; }
  QCoro::Task<Status> synchronizeRepresentation(StockTextureUpdate) override {
    ++log_->uploads;
    co_return ok_status();
  }
  QCoro::Task<bool> setDetailPatch(DetailRegion region, std::vector<std::uint16_t>) override {
    ++log_->detailPatches;
    region_ = region;
    co_return true;
  }
  void clearDetailPatch() override { region_.reset(); }
  std::optional<DetailRegion> detailRegion() const override { return region_; }
  void bindCanvas(RenderCanvas*) override {}
  void drawRepresentation(const RenderContext&) override { ++log_->draws; }
  void dispose() override { ++log_->disposals; }

 private:
  StockAtlasLayout layout_;
  NullBackendLog unlogged_;
  NullBackendLog* log_;
  std::optional<DetailRegion> region_;
};

// `log` may be null.
inline std::unique_ptr<RenderBackend> nullBackend(NullBackendLog* log, StockAtlasLayout layout = {}) {
  return std::make_unique<NullBackend>(layout, log);
}

inline BackendFactory nullBackendFactory(NullBackendLog* log = nullptr) {
  return [log](const StockAtlasLayout& layout) { return nullBackend(log, layout); };
}

namespace testing {

using render::NullBackend;
using render::nullBackend;
using render::nullBackendFactory;
using render::NullBackendLog;

// Runs the event loop until the upload has ended (bounded).
inline Status runUpload(const FrameUpload& upload) {
  for (int i = 0; i < 100000 && !upload->isFinished(); ++i) QCoreApplication::processEvents();
  if (!upload->isFinished()) throw std::runtime_error("the upload never finished");
  return upload->outcome();
}

}  // namespace testing
}  // namespace carvolane::render
