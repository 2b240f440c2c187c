/*
 * Turns each layer's world coordinates into screen drawing through the Projector passed to paint.
 * The stock, the grid and the active chunk are drawn directly, while SvgLayer and
 * StaticToolpathLayer keep triangle meshes and rebuild them when the projector's revision or pixel
 * ratio changes. The two toolpath layers split one job: activeChunkIndex picks a chunk from the
 * frame's move index, the static layer leaves that chunk out and the active layer draws nothing
 * else. They need the same chunks and frame, or a chunk is drawn twice or missed.
 */
#include "domain/render_engine/layers.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "domain/render_engine/polyline_thinning.hpp"

namespace carvolane::render {

// Each corner is projected on its own, so a tilted view turns the stock into a general
// quadrilateral.
void StockLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState&) {
  renderer.drawQuad(projector.projectPoint(0, 0, 0), projector.projectPoint(width, 0, 0),
                    projector.projectPoint(width, height, 0), projector.projectPoint(0, height, 0), fill, outline);
}

void GridLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState&) {
  if (projector.projectLineSet(minor)) renderer.drawLines(minor.screen(), minorColor, 0.5);
  if (projector.projectLineSet(major)) renderer.drawLines(major.screen(), majorColor, 0.8);
  // The origin marker is sized in screen pixels after projection, so its 20-pixel cross keeps its
  // size at any zoom. It is drawn even when neither line set projects.
  const Vec2 p = projector.projectPoint(originX, originY, 0);
  renderer.drawLine({p.x - 10, p.y}, {p.x + 10, p.y}, originColor, 1.5);
  renderer.drawLine({p.x, p.y - 10}, {p.x, p.y + 10}, originColor, 1.5);
  renderer.drawCircle(p, 3, std::nullopt, originColor, 1.5);
}

namespace {

// Joined segments (each starting where the one before ended) form runs; each
// run is thinned to a quarter of a logical pixel, so a path far finer than
// the screen becomes the quads a pixel can show instead of one per segment.
std::span<const float> thinnedRuns(std::span<const float> screen, std::vector<float>& out) {
  out.clear();
  PolylineThinner thinner(0.25);
  auto flushRun = [&] {
    thinner.finish();
    const std::vector<double>& kept = thinner.points();
    for (std::size_t k = 0; k + 3 < kept.size(); k += 2) {
      out.insert(out.end(), {static_cast<float>(kept[k]), static_cast<float>(kept[k + 1]),
                             static_cast<float>(kept[k + 2]), static_cast<float>(kept[k + 3])});
    }
    thinner.clear();
  };
  bool inRun = false;
  float lastX = 0, lastY = 0;
  for (std::size_t k = 0; 4 * k + 3 < screen.size(); ++k) {
    const float* s = screen.data() + 4 * k;
    // A segment from (0, 0) to (1, 0) followed by one from (1, 0) to (2, 0) extends the run; one
    // starting at (5, 0) flushes it first, so no line bridges the gap.
    if (!inRun || s[0] != lastX || s[1] != lastY) {
      if (inRun) flushRun();
      thinner.start(s[0], s[1]);
      inRun = true;
    }
    thinner.add(s[2], s[3]);
    lastX = s[2];
    lastY = s[3];
  }
  if (inRun) flushRun();
  return out;
}

}  // namespace

SvgLayer::SvgLayer(Argb color, LineSet lines)
    : color_(color), whole_(LineSet::fromWorld({})), batches_{std::move(lines)} {}

SvgLayer::SvgLayer(Argb color, LineSet whole, std::vector<LineSet> batches)
    : color_(color), whole_(std::move(whole)), batches_(std::move(batches)) {}

// Joins the batches end to end in one array and notes where each stops: batches of 8 and 12 floats
// give ends 8 and 20. overStorage then slices that array into views.
std::shared_ptr<SvgLayer> SvgLayer::batched(const std::vector<LineSet>& batches, Argb color) {
  if (batches.size() == 1) return std::make_shared<SvgLayer>(color, batches[0]);
  std::size_t total = 0;
  for (const auto& b : batches) total += b.world().size();
  auto storage = std::make_shared<std::vector<float>>();
  storage->reserve(total);
  std::vector<std::size_t> ends;
  ends.reserve(batches.size());
  for (const auto& b : batches) {
    storage->insert(storage->end(), b.world().begin(), b.world().end());
    ends.push_back(storage->size());
  }
  return overStorage(std::move(storage), ends, color);
}

// The new layer begins without meshes, because the colour is baked into their vertices. It calls
// new itself since make_shared cannot reach the private constructor.
std::shared_ptr<SvgLayer> SvgLayer::inColor(Argb color) const {
  return std::shared_ptr<SvgLayer>(new SvgLayer(color, whole_, batches_));
}

std::shared_ptr<SvgLayer> SvgLayer::overStorage(std::shared_ptr<const std::vector<float>> storage,
                                                const std::vector<std::size_t>& ends, Argb color) {
  // Read before storage is moved in the next line, where the order of evaluating the arguments is
  // not fixed.
  const std::size_t total = storage->size();
  if (ends.size() == 1) return std::make_shared<SvgLayer>(color, LineSet::overShared(std::move(storage), 0, total));
  std::vector<LineSet> parts;
  parts.reserve(ends.size());
  std::size_t offset = 0;
  for (const std::size_t end : ends) {
    parts.push_back(LineSet::overShared(storage, offset, end - offset));
    offset = end;
  }
  // The whole is only asked whether it is in view; its batches are drawn.
  return std::shared_ptr<SvgLayer>(new SvgLayer(color, LineSet::boundsOver(storage, 0, total), std::move(parts)));
}

std::size_t SvgLayer::heldBytes() const {
  std::size_t bytes = sizeof(float) * (batches_.size() == 1 ? batches_[0].world().size() : whole_.world().size());
  bytes += sizeof(float) * whole_.screen().size();
  for (const LineSet& batch : batches_) bytes += sizeof(float) * batch.screen().size();
  for (const TriangleMesh& mesh : meshes_) {
    bytes += sizeof(float) * mesh.positions.capacity() + sizeof(Argb) * mesh.colors.capacity();
  }
  return bytes;
}

void SvgLayer::clearMeshes() {
  meshes_.clear();
  cachedRevision_ = -1;
}

void SvgLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState&) {
  if (batches_.empty()) return;
  if (batches_.size() == 1) {
    if (batches_[0].isEmpty() || !projector.projectLineSet(batches_[0])) return;
  } else if (whole_.isEmpty() || !projector.isVisible(whole_)) {
    return;
  }
  if (cachedRevision_ != projector.revision || cachedPixelRatio_ != projector.devicePixelRatio) {
    LineMeshBuilder builder(projector.devicePixelRatio);
    // recycle has to come before clearMeshes, which would otherwise free the arrays the builder is
    // to reuse.
    builder.recycle(std::move(meshes_));
    clearMeshes();
    std::vector<float> thinned;
    for (LineSet& batch : batches_) {
      // thinnedRuns returns a view into thinned, which the next batch overwrites; add writes its
      // vertices out at once, so one buffer serves all the batches.
      if (projector.projectLineSet(batch)) builder.add(thinnedRuns(batch.screen(), thinned), color_, 1.2);
    }
    meshes_ = builder.finish();
    cachedRevision_ = projector.revision;
    cachedPixelRatio_ = projector.devicePixelRatio;
    ++meshBuilds_;
  }
  for (const TriangleMesh& mesh : meshes_) renderer.drawLineMesh(mesh);
}

void SvgLayer::dispose() {
  clearMeshes();
  clearListeners();
}

// A binary search, so the chunks must be sorted by endMove, which is exclusive. With ends 10 and
// 20, move 9 gives 0, move 10 gives 1 and move 20 gives 2, the chunk count.
std::size_t activeChunkIndex(const std::vector<RenderChunk>& chunks, std::int64_t moveIndex) {
  const auto it = std::upper_bound(chunks.begin(), chunks.end(), moveIndex,
                                   [](std::int64_t move, const RenderChunk& chunk) { return chunk.endMove > move; });
  return static_cast<std::size_t>(it - chunks.begin());
}

void StaticToolpathLayer::clearMeshes() {
  meshes_.clear();
  cachedRevision_ = -1;
}

void StaticToolpathLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) {
  paintMeshes(renderer, projector, activeChunkIndex(*cutChunks_, frame.moveIndex));
}

void StaticToolpathLayer::paintMeshes(AppRenderer& renderer, const Projector& projector, std::size_t active) {
  // The key holds the active chunk and not the move, so stepping through the moves of one chunk
  // reuses the meshes.
  if (cachedRevision_ != projector.revision || cachedActive_ != static_cast<std::int64_t>(active) ||
      cachedPixelRatio_ != projector.devicePixelRatio) {
    LineMeshBuilder builder(projector.devicePixelRatio);
    builder.recycle(std::move(meshes_));
    clearMeshes();
    // Rapids go in first so that the cuts are painted over them.
    for (RenderChunk& chunk : *rapidChunks_) {
      if (projector.projectLineSet(chunk.lines)) builder.add(chunk.lines.screen(), chunk.color, 1);
    }
    auto& cuts = *cutChunks_;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      // With active equal to the chunk count nothing is skipped as active, and the cuts all get
      // their completed colour.
      if (i == active || !projector.projectLineSet(cuts[i].lines)) continue;
      if (i < active) {
        builder.add(cuts[i].lines.screen(), cuts[i].completedColor, 2.5);
      } else {
        builder.add(cuts[i].lines.screen(), cuts[i].color, 1.5);
      }
    }
    meshes_ = builder.finish();
    cachedRevision_ = projector.revision;
    cachedActive_ = static_cast<std::int64_t>(active);
    cachedPixelRatio_ = projector.devicePixelRatio;
    ++meshBuilds_;
  }
  for (const TriangleMesh& mesh : meshes_) renderer.drawLineMesh(mesh);
}

void StaticToolpathLayer::dispose() {
  clearMeshes();
  clearListeners();
}

void ActiveToolpathLayer::paint(AppRenderer& renderer, const Projector& projector, const FrameState& frame) {
  auto& cuts = *cutChunks_;
  const std::size_t active = activeChunkIndex(cuts, frame.moveIndex);
  if (active >= cuts.size()) return;
  RenderChunk& chunk = cuts[active];
  if (chunk.lines.isEmpty() || !projector.projectLineSet(chunk.lines)) return;
  const auto count = static_cast<std::int64_t>(chunk.segmentCount());
  // The search can pick a chunk before its first move, when the moves ahead of it belong to no cut
  // chunk; all of it is then still ahead.
  if (frame.moveIndex < chunk.startMove) {
    renderer.drawLines(chunk.lines.screen(), chunk.color, 1.5);
    return;
  }
  // The move in progress counts as done: with startMove 10, move 12 gives 3 finished segments. The
  // clamp keeps both slices within the chunk.
  const std::int64_t done = std::clamp<std::int64_t>(frame.moveIndex - chunk.startMove + 1, 0, count);
  if (done > 0) {
    renderer.drawLines(chunk.lines.screenPrefix(static_cast<std::size_t>(done)), chunk.completedColor,
                       is3D_ ? 1.8 : 2.5);
  }
  if (done < count) {
    renderer.drawLines(chunk.lines.screenSuffix(static_cast<std::size_t>(done)),
                       is3D_ ? withAlpha(chunk.color, 0.25) : chunk.color, 1.5);
  }
}

}  // namespace carvolane::render
