/*
 * Keeps the CPU side of the stock height atlas: packing of heights into pixels, a mirror with a
 * coarse maximum level, and a buffer that merges frames. HeightmapEncoding.update copies blocks
 * into the mirror and marks the cells they touch; encodeBounds later rescans just those cells and
 * returns the whole level. SimulationFrameBuffer gathers frames through add until take hands out
 * the merged one and empties the buffer. Nothing here locks, so callers must not change one object
 * from several threads at once.
 */
#include "domain/render_engine/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace carvolane::render {

std::string StockAtlasLayout::text() const {
  return "StockAtlasLayout(" + std::to_string(tilesAcross) + "x" + std::to_string(tilesDown) + " @ " +
         std::to_string(tileResolution) + ")";
}

std::size_t StockAtlasLayoutHash::operator()(const StockAtlasLayout& l) const {
  std::size_t h = std::hash<std::uint32_t>{}(l.tilesAcross);
  // Multiplying before each xor makes the order of the fields count, so that 8x4 and 4x8 layouts
  // are not bound to collide.
  h = h * 1000003u ^ std::hash<std::uint32_t>{}(l.tilesDown);
  h = h * 1000003u ^ std::hash<std::uint32_t>{}(l.tileResolution);
  return h;
}

// Needs four writable bytes at rgba. A height of 0x1234 becomes 0x12, 0x34, 0, 255.
void packHeight(std::uint16_t height, std::uint8_t* rgba) {
  rgba[0] = static_cast<std::uint8_t>(height >> 8);
  rgba[1] = static_cast<std::uint8_t>(height & 0xFF);
  rgba[2] = 0;
  rgba[3] = 255;
}

std::vector<std::uint8_t> packHeights(std::span<const std::uint16_t> heights) {
  std::vector<std::uint8_t> out(heights.size() * 4);
  for (std::size_t i = 0; i < heights.size(); ++i) packHeight(heights[i], out.data() + 4 * i);
  return out;
}

// Cell counts round up, so 100 texels need 115 / 16 = 7 cells, and the 64-bit sum keeps the + 15
// from wrapping. Later members are sized from earlier ones, so the declaration order in the class
// matters. The mirror starts uncut with no dirty cells, and bounds_ already holds the matching
// maximum.
HeightmapEncoding::HeightmapEncoding(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      boundsWidth_(static_cast<std::uint32_t>((std::uint64_t{width} + 15) / 16)),
      boundsHeight_(static_cast<std::uint32_t>((std::uint64_t{height} + 15) / 16)),
      heights_(std::size_t{width} * height, kUncutHeight),
      bounds_(std::size_t{boundsWidth_} * boundsHeight_, kUncutHeight),
      dirtyFlags_(bounds_.size(), 0) {}

bool HeightmapEncoding::isDirty(std::uint32_t cx, std::uint32_t cy) const {
  if (cx >= boundsWidth_ || cy >= boundsHeight_) return false;
  return dirtyFlags_[std::size_t{cy} * boundsWidth_ + cx] != 0;
}

Status HeightmapEncoding::update(std::int64_t x, std::int64_t y, std::uint32_t tileWidth, std::uint32_t tileHeight,
                                 std::span<const std::uint16_t> heights) {
  // Every bound is checked in size_t / int64 before a row is copied, so no
  // index arithmetic can wrap into the mirror.
  for (std::uint32_t r = 0; r < tileHeight; ++r) {
    const std::int64_t row = y + r;
    const std::size_t srcBegin = std::size_t{r} * tileWidth;
    if (x < 0 || row < 0 || static_cast<std::uint64_t>(x) + tileWidth > width_ ||
        static_cast<std::uint64_t>(row) >= height_) {
      return fail("Heightmap block row " + std::to_string(r) + " lies outside the " + std::to_string(width_) + " x " +
                  std::to_string(height_) + " mirror");
    }
    if (srcBegin + tileWidth > heights.size()) {
      return fail("Heightmap block has " + std::to_string(heights.size()) + " heights, fewer than " +
                  std::to_string(std::uint64_t{tileWidth} * tileHeight));
    }
    // An empty row is skipped because memcpy must not be given null pointers, even for zero bytes,
    // and empty vectors or spans may hold them.
    if (tileWidth > 0) {
      std::memcpy(heights_.data() + static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(x),
                  heights.data() + srcBegin, std::size_t{tileWidth} * sizeof(std::uint16_t));
    }
  }
  // Without cells the upper limit in cellRange would be -1, below the lower one, which std::clamp
  // does not allow.
  if (boundsWidth_ == 0 || boundsHeight_ == 0) return ok_status();
  auto cellRange = [](std::int64_t v, std::int64_t cells) {
    return std::clamp<std::int64_t>(v / 16, 0, cells - 1);  // division truncates toward zero
  };
  // The range is widened by one texel on each side because neighbouring cells read this block
  // through their aprons. A block at x = 16 of width 16 gives 15 / 16 = 0 to 32 / 16 = 2, so cells
  // 0, 1 and 2 are marked.
  const std::int64_t cx0 = cellRange(x - 1, boundsWidth_);
  const std::int64_t cx1 = cellRange(x + tileWidth, boundsWidth_);
  const std::int64_t cy0 = cellRange(y - 1, boundsHeight_);
  const std::int64_t cy1 = cellRange(y + tileHeight, boundsHeight_);
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      const std::size_t cell = static_cast<std::size_t>(cy) * boundsWidth_ + static_cast<std::size_t>(cx);
      // The flag keeps a cell from entering dirty_ twice when several blocks touch it before the
      // next encodeBounds.
      if (!dirtyFlags_[cell]) {
        dirtyFlags_[cell] = 1;
        dirty_.push_back(static_cast<std::uint32_t>(cell));
      }
    }
  }
  return ok_status();
}

Result<std::vector<std::uint8_t>> HeightmapEncoding::encodeBounds() {
  // Also guards width_ - 1 and height_ - 1 below, which are unsigned and would wrap at zero.
  if (!dirty_.empty() && (width_ == 0 || height_ == 0)) {
    return fail("A height mirror without texels has no bounds to encode");
  }
  for (std::uint32_t cell : dirty_) {
    const std::int64_t cx = cell % boundsWidth_, cy = cell / boundsWidth_;
    // Cell 1 scans texels 15 to 32: its own 16 to 31 and one more on each side, cut off at the
    // mirror's edges. update marks cells by the same reach, and the two must change together.
    const std::int64_t x0 = std::max<std::int64_t>(16 * cx - 1, 0);
    const std::int64_t x1 = std::min<std::int64_t>(16 * cx + 16, width_ - 1);
    const std::int64_t y0 = std::max<std::int64_t>(16 * cy - 1, 0);
    const std::int64_t y1 = std::min<std::int64_t>(16 * cy + 16, height_ - 1);
    std::uint16_t m = 0;
    for (std::int64_t yy = y0; yy <= y1; ++yy) {
      const std::uint16_t* row = heights_.data() + static_cast<std::size_t>(yy) * width_;
      for (std::int64_t xx = x0; xx <= x1; ++xx) m = std::max(m, row[xx]);
    }
    bounds_[cell] = m;
    dirtyFlags_[cell] = 0;
  }
  dirty_.clear();
  return packHeights(bounds_);
}

void SimulationFrameBuffer::add(FrameData frame) {
  for (carvolane::TileUpdate& tile : frame.tiles) {
    // The map remembers the position of each index in tiles_. If tiles 5 and 9 arrive and then 5
    // again, the new 5 replaces slot 0 and the order stays 5, 9.
    const auto [it, inserted] = slotOf_.try_emplace(tile.tileIndex, tiles_.size());
    if (inserted) {
      tiles_.push_back(std::move(tile));
    } else {
      tiles_[it->second] = std::move(tile);
    }
  }
  // The tiles now live in tiles_, so latest_ keeps just the remaining fields; take and merged put
  // the list back.
  frame.tiles.clear();
  latest_ = std::move(frame);
}

std::optional<FrameData> SimulationFrameBuffer::take() {
  if (!latest_) return std::nullopt;
  FrameData out = std::move(*latest_);
  out.tiles = std::move(tiles_);
  // slotOf_ has to be emptied together with tiles_, or the next add would write to slots that no
  // longer exist.
  clear();
  return out;
}

std::optional<FrameData> SimulationFrameBuffer::merged() const {
  if (!latest_) return std::nullopt;
  FrameData out = *latest_;
  out.tiles = tiles_;
  return out;
}

void SimulationFrameBuffer::clear() {
  latest_.reset();
  tiles_.clear();
  slotOf_.clear();
}

}  // namespace carvolane::render
