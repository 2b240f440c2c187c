/*
 * Packs line segments into triangle batches for the renderer. add writes eight vertices per
 * segment into scratch arrays, flush turns them into a TriangleMesh once 8192 segments have
 * gathered, and finish flushes the rest and hands the list over. Indices come from one list built
 * once and shared. Arrays of dropped meshes return through recycle, which helps only the batches
 * flushed after it.
 */
#include "domain/render_engine/line_mesh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace carvolane::render {

namespace {

// Ids need only be unique across threads, so relaxed ordering is enough.
std::atomic<std::uint64_t> nextMeshId{1};

}  // namespace

TriangleMesh::TriangleMesh(std::span<const float> p, std::span<const Argb> c, std::span<const std::uint16_t> i)
    : positions(p.begin(), p.end()),
      colors(c.begin(), c.end()),
      indexStorage_(std::make_shared<const std::vector<std::uint16_t>>(i.begin(), i.end())),
      indexCount_(i.size()),
      id_(nextMeshId.fetch_add(1, std::memory_order_relaxed)) {}

// The storage must not be null, as its size caps indexCount; the member order in the struct has it
// set before it is read.
TriangleMesh::TriangleMesh(std::vector<float> p, std::vector<Argb> c,
                           std::shared_ptr<const std::vector<std::uint16_t>> storage, std::size_t indexCount)
    : positions(std::move(p)),
      colors(std::move(c)),
      indexStorage_(std::move(storage)),
      indexCount_(std::min(indexCount, indexStorage_->size())),
      id_(nextMeshId.fetch_add(1, std::memory_order_relaxed)) {}

const std::shared_ptr<const std::vector<std::uint16_t>>& LineMeshBuilder::sharedIndices() {
  static const std::shared_ptr<const std::vector<std::uint16_t>> indices = [] {
    // The last slot's highest index is 8 * 8191 + 7 = 65535, the largest a 16-bit index holds, so
    // kBatchSegments cannot grow without wider indices.
    auto v = std::make_shared<std::vector<std::uint16_t>>(kBatchSegments * 30);
    for (std::size_t i = 0; i < kBatchSegments; ++i) {
      for (std::size_t j = 0; j < 30; ++j) {
        (*v)[30 * i + j] = static_cast<std::uint16_t>(8 * i + kPattern[j]);
      }
    }
    return std::shared_ptr<const std::vector<std::uint16_t>>(std::move(v));
  }();
  return indices;
}

LineMeshBuilder::LineMeshBuilder(double devicePixelRatio)
    : devicePixelRatio_(devicePixelRatio), positions_(kBatchSegments * 16), colors_(kBatchSegments * 8) {}

void LineMeshBuilder::add(std::span<const float> segments, Argb color, double width) {
  const double h = width / 2;
  // Half a physical pixel in logical units. Width 1.5 at ratio 1 gives a core reaching 0.25 from
  // the centre line and a ring reaching 1.25; for widths under a physical pixel the core is
  // clamped to zero.
  const double f = 0.5 / devicePixelRatio_;
  const double inner = std::max(h - f, 0.0);
  const double outer = h + f;
  const double p = 2 * f;
  const std::uint32_t a = color >> 24;
  const Argb rgb = color & 0xFFFFFFu;
  for (std::size_t k = 0; 4 * k + 3 < segments.size(); ++k) {
    const double x0 = segments[4 * k], y0 = segments[4 * k + 1];
    const double x1 = segments[4 * k + 2], y1 = segments[4 * k + 3];
    const double dx = x1 - x0, dy = y1 - y0;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) continue;
    const double ux = dx / len, uy = dy / len;
    const double nx = -dy / len, ny = dx / len;
    // Capped at half the length so that the core's ends can meet but never cross.
    const double inset = std::min(f, len / 2);
    Argb c = color;
    // A line shorter than a physical pixel is dimmed to make up for the ring that widens it: alpha
    // 255 at length 0.25 with p = 1 becomes 102. At length p the factor is 1, so there is no jump.
    if (len < p) {
      const double scaled = std::round(2.0 * a * len / (len + p));
      c = (static_cast<Argb>(std::clamp(scaled, 0.0, 255.0)) << 24) | rgb;
    }
    const Argb faded = c & 0xFFFFFFu;
    float* pos = positions_.data() + 16 * count_;
    auto put = [&pos](double x, double y) {
      *pos++ = static_cast<float>(x);
      *pos++ = static_cast<float>(y);
    };
    // Corners 0 to 3 are the core and 4 to 7 the outer ring, in the order kPattern indexes them.
    put(x0 + inset * ux + inner * nx, y0 + inset * uy + inner * ny);
    put(x1 - inset * ux + inner * nx, y1 - inset * uy + inner * ny);
    put(x1 - inset * ux - inner * nx, y1 - inset * uy - inner * ny);
    put(x0 + inset * ux - inner * nx, y0 + inset * uy - inner * ny);
    put(x0 - f * ux + outer * nx, y0 - f * uy + outer * ny);
    put(x1 + f * ux + outer * nx, y1 + f * uy + outer * ny);
    put(x1 + f * ux - outer * nx, y1 + f * uy - outer * ny);
    put(x0 - f * ux - outer * nx, y0 - f * uy - outer * ny);
    Argb* col = colors_.data() + 8 * count_;
    std::fill(col, col + 4, c);
    std::fill(col + 4, col + 8, faded);
    if (++count_ == kBatchSegments) flush();
  }
}

void LineMeshBuilder::flush() {
  if (count_ == 0) return;
  // A full batch hands its scratch arrays to the mesh and starts new ones, which
  // saves copying a batch; a partial one is copied at its size. Either way the
  // mesh never sees later writes of the builder.
  if (count_ == kBatchSegments) {
    std::vector<float> nextPositions;
    std::vector<Argb> nextColors;
    // Spare arrays still hold old vertices. These never show, as a full batch has overwritten
    // every slot and a partial one copies just its first count_ segments.
    if (!sparePositions_.empty() && !spareColors_.empty()) {
      nextPositions = std::move(sparePositions_.back());
      nextColors = std::move(spareColors_.back());
      sparePositions_.pop_back();
      spareColors_.pop_back();
    } else {
      nextPositions.resize(kBatchSegments * 16);
      nextColors.resize(kBatchSegments * 8);
    }
    meshes_.emplace_back(std::exchange(positions_, std::move(nextPositions)),
                         std::exchange(colors_, std::move(nextColors)), sharedIndices(), 30 * count_);
  } else {
    meshes_.emplace_back(std::vector<float>(positions_.begin(), positions_.begin() + 16 * count_),
                         std::vector<Argb>(colors_.begin(), colors_.begin() + 8 * count_), sharedIndices(),
                         30 * count_);
  }
  count_ = 0;
}

void LineMeshBuilder::recycle(std::vector<TriangleMesh>&& old) {
  for (TriangleMesh& mesh : old) {
    // Only full batches have arrays of the scratch size.
    if (mesh.positions.size() == kBatchSegments * 16 && mesh.colors.size() == kBatchSegments * 8) {
      sparePositions_.push_back(std::move(mesh.positions));
      spareColors_.push_back(std::move(mesh.colors));
    }
  }
  old.clear();
}

std::vector<TriangleMesh> LineMeshBuilder::finish() {
  flush();
  return std::move(meshes_);
}

}  // namespace carvolane::render
