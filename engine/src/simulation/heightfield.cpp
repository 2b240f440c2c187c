#include "simulation/heightfield.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "common/cancellation.hpp"
#include "common/math_constants.hpp"
#include "parallel/worker_crew.hpp"

namespace carvolane {

namespace {

// floor/ceil results to an index in [0, last], NaN and negatives to 0.
std::int64_t saturate_index(double v, std::int64_t last) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(last)) return last;
  return static_cast<std::int64_t>(v);
}

// saturate_index(std::ceil(v), last) without the rounding call.
std::int64_t saturate_ceil_index(double v, std::int64_t last) {
  if (!(v > 0)) return 0;
  if (v > static_cast<double>(last - 1)) return last;
  const auto whole = static_cast<std::int64_t>(v);
  return whole + (static_cast<double>(whole) < v ? 1 : 0);
}

// std::ceil(v) and std::floor(w) clamped to [lo - 1, hi + 1], for v and w
// that are not NaN and lo >= 0.
std::int64_t clamped_ceil(double v, std::int64_t lo, std::int64_t hi) {
  if (!(v > static_cast<double>(lo - 1))) return lo - 1;
  if (v > static_cast<double>(hi)) return hi + 1;
  // v > -1 here, where truncation and ceil agree but for a fraction.
  const auto whole = static_cast<std::int64_t>(v);
  return whole + (static_cast<double>(whole) < v ? 1 : 0);
}
std::int64_t clamped_floor(double w, std::int64_t lo, std::int64_t hi) {
  if (!(w >= static_cast<double>(lo))) return lo - 1;
  if (w >= static_cast<double>(hi + 1)) return hi + 1;
  return static_cast<std::int64_t>(w);  // w >= lo >= 0: truncation is floor
}

bool finite_point(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The x interval where a horizontal line meets the capsule of radius g around
// a segment (the union of its two end disks and the rectangle between them).
// Exact up to rounding, so callers widen it before using it as a bound.
class CapsuleRows {
 public:
  // Meets no line.
  CapsuleRows() : x0_(0), y0_(0), x1_(0), y1_(0), g2_(-1) {}
  CapsuleRows(double x0, double y0, double x1, double y1, double g)
      : x0_(x0), y0_(y0), x1_(x1), y1_(y1), g2_(g * g), level_(y0 == y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len = std::sqrt(dx * dx + dy * dy);
    band_ = len > 0;
    if (band_) {
      const double nx = -dy / len * g, ny = dx / len * g;
      const double cx[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx};
      const double cy[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
      for (int k = 0; k < 4; ++k) {
        Edge& e = edges_[k];
        e.ax = cx[k];
        e.ay = cy[k];
        e.bx = cx[(k + 1) % 4];
        e.by = cy[(k + 1) % 4];
        e.ylo = std::min(e.ay, e.by);
        e.yhi = std::max(e.ay, e.by);
        e.flat = e.ay == e.by;
        e.slope = e.flat ? 0 : (e.bx - e.ax) / (e.by - e.ay);
      }
    }
  }

  // False when the line y = py misses the capsule.
  bool row(double py, double& lo, double& hi) const {
    if (level_) {
      // Along x both end disks meet the line over the same half width, and
      // the band's edges (the long ones at the disks' tops and bottoms, the
      // short ones through the centres) stay inside them: the general sum
      // below comes to the same bounds without them. Where rounding leaves
      // the disks missing a line the edges may still meet, it is asked.
      const double dy = py - y0_;
      const double h2 = g2_ - dy * dy;
      if (h2 >= 0) {
        const double h = std::sqrt(h2);
        lo = std::min(x0_ - h, x1_ - h);
        hi = std::max(x0_ + h, x1_ + h);
        return true;
      }
    }
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    disk(x0_, y0_, py, lo, hi);
    disk(x1_, y1_, py, lo, hi);
    if (band_) {
      for (const Edge& e : edges_) {
        if (py < e.ylo || py > e.yhi) continue;
        if (e.flat) {
          lo = std::min({lo, e.ax, e.bx});
          hi = std::max({hi, e.ax, e.bx});
        } else {
          const double x = e.ax + (py - e.ay) * e.slope;
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
    }
    return lo <= hi;
  }

 private:
  struct Edge {
    double ax, ay, bx, by, ylo, yhi, slope;
    bool flat;
  };
  void disk(double cx, double cy, double py, double& lo, double& hi) const {
    const double dy = py - cy;
    const double h2 = g2_ - dy * dy;
    if (h2 >= 0) {
      const double h = std::sqrt(h2);
      lo = std::min(lo, cx - h);
      hi = std::max(hi, cx + h);
    }
  }
  double x0_, y0_, x1_, y1_, g2_;
  bool level_ = false;  // a segment along x (or a point)
  bool band_ = false;
  Edge edges_[4] = {};
};

// The cut's inner loop calls this once per edge texel: kept inline there.
inline std::uint16_t encode_height_inline(double height, double thickness) {
  const double h = std::clamp(height, 0.0, thickness);
  if (!(h > 0)) return 0;
  const double x = h / thickness * 65535.0;
  if (!(x < 65535)) return kUncutHeight;
  // Halves away from zero; x is positive and small, so truncation is floor
  // and the fraction is exact.
  const auto whole = static_cast<std::uint32_t>(x);
  const std::uint32_t v = whole + (x - whole >= 0.5 ? 1 : 0);
  return static_cast<std::uint16_t>(v == 0 ? 1 : v);
}

// Lowers n values to at most `value` and returns by how many steps in all.
// Once a level is under way most of a flat cut's core is already at its
// depth: eight texels are checked at a time and only those above are written.
std::uint64_t lower_run_to(std::uint16_t* values, std::size_t n, std::uint16_t value) {
#if defined(__SSE2__)
  if (n >= 8) {
    // Per lane, the excess over `value` (saturating) is what is removed, and
    // the value less its excess is the lowered one. The last eight are done
    // again, overlapping, for the tail: lowered values have no excess left.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(value));
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;  // 32-bit lanes; a texel row is far too short to overflow them
    auto lower8 = [&](std::uint16_t* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i excess = _mm_subs_epu16(v, limit);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(excess, zero)) == 0xFFFF) return;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi16(v, excess));
      sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_unpacklo_epi16(excess, zero), _mm_unpackhi_epi16(excess, zero)));
    };
    for (std::size_t i = 0; i + 8 <= n; i += 8) lower8(values + i);
    if (n % 8 != 0) lower8(values + n - 8);
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return static_cast<std::uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  std::uint64_t removed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] > value) {
      removed += static_cast<std::uint64_t>(values[i] - value);
      values[i] = value;
    }
  }
  return removed;
}

// True when none of the n values exceeds `top`.
bool all_at_most(const std::uint16_t* values, std::size_t n, std::uint16_t top) {
#if defined(__SSE2__)
  if (n >= 8) {
    // A lane's saturating excess over `top` is 0 exactly when it is at most
    // `top`; the last eight are looked at again, overlapping, for the tail.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(top));
    __m128i excess = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + n - 8)), limit);
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      excess =
          _mm_or_si128(excess, _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), limit));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(excess, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  for (std::size_t i = 0; i < n; ++i)
    if (values[i] > top) return false;
  return true;
}

// The largest of n values.
std::uint16_t row_max(const std::uint16_t* values, std::size_t n) {
  std::uint16_t most = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    // max(a, b) = b + (a - b saturating); a lane-wise maximum without SSE4.1.
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + n - 8));
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
      m = _mm_add_epi16(m, _mm_subs_epu16(v, m));
    }
    alignas(16) std::uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
    for (std::uint16_t v : lanes) most = std::max(most, v);
    return most;
  }
#endif
  for (; i < n; ++i) most = std::max(most, values[i]);
  return most;
}

// Checkpoint generations are unique across height fields, so a checkpoint
// saved by one field is never taken for the last save of another.
std::atomic<std::uint64_t> nextGeneration{1};

// The end of the run of equal values that starts at i, at most kMaxRun long.
constexpr std::size_t kMaxRun = 65535;
std::size_t run_end(const std::uint16_t* values, std::size_t i, std::size_t n) {
  const std::size_t stop = std::min(n, i + kMaxRun);
  const std::uint16_t first = values[i];
  std::size_t j = i + 1;
#if defined(__SSE2__)
  // Cleared tiles are mostly long runs: eight values are compared at a time.
  const __m128i same = _mm_set1_epi16(static_cast<short>(first));
  for (; j + 8 <= stop; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + j));
    const int equal = _mm_movemask_epi8(_mm_cmpeq_epi16(v, same));
    if (equal != 0xFFFF) return j + static_cast<std::size_t>(__builtin_ctz(~equal & 0xFFFF)) / 2;
  }
#endif
  while (j < stop && values[j] == first) ++j;
  return j;
}

// A tile's values for a checkpoint: as runs when that takes at most half the
// room, else as they are.
SavedTile save_tile(std::uint32_t index, const std::uint16_t* values, std::size_t n) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < n && 4 * runs <= n; i = run_end(values, i, n)) ++runs;
  if (4 * runs > n) return SavedTile{index, std::make_shared<const std::vector<std::uint16_t>>(values, values + n)};
  std::vector<std::uint16_t> out(2 * runs);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t j = run_end(values, i, n);
    out[k++] = static_cast<std::uint16_t>(j - i);
    out[k++] = values[i];
    i = j;
  }
  return SavedTile{index, std::make_shared<const std::vector<std::uint16_t>>(std::move(out)), true};
}

// Writes a saved tile's n values to `out`; a tile that does not hold exactly n
// values breaks the checkpoint's invariant, checked before anything is written
// past them.
void load_tile(const SavedTile& t, std::uint16_t* out, std::size_t n) {
  CARVOLANE_INVARIANT(t.values != nullptr);
  const std::vector<std::uint16_t>& v = *t.values;
  if (!t.runs) {
    CARVOLANE_INVARIANT(v.size() == n);
    std::copy(v.begin(), v.end(), out);
    return;
  }
  CARVOLANE_INVARIANT(v.size() % 2 == 0);
  std::size_t at = 0;
  for (std::size_t k = 0; k < v.size(); k += 2) {
    const std::size_t length = v[k];
    CARVOLANE_INVARIANT(length > 0 && length <= n - at);
    std::fill_n(out + at, length, v[k + 1]);
    at += length;
  }
  CARVOLANE_INVARIANT(at == n);
}

}  // namespace

std::uint16_t encode_height(double height, double thickness) { return encode_height_inline(height, thickness); }

double decode_height_z(std::uint16_t value, double thickness) { return value / 65535.0 * thickness - thickness; }

TileGrid stock_tile_grid(double width, double height, std::uint32_t tileRes) {
  const std::uint32_t cap = std::max<std::uint32_t>(1, 8192 / std::max<std::uint32_t>(tileRes, 1));
  const double aspect = width / height;
  if (!(std::isfinite(aspect) && aspect > 0)) {
    const std::uint32_t n = std::min<std::uint32_t>(8, cap);
    return TileGrid{n, n};
  }
  auto count = [cap](double v) -> std::uint32_t {
    const double r = std::round(v);
    std::uint32_t n;
    if (!(r > 0)) n = 0;
    else if (r >= 4294967295.0) n = 4294967295u;
    else n = static_cast<std::uint32_t>(r);
    if (n == 0) return 1;
    return std::min(n, cap);
  };
  const double s = std::sqrt(aspect);
  return TileGrid{count(8 * s), count(8 / s)};
}

Status check_stock_field(double width, double height, double thickness, std::uint32_t tileRes) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(width) || !positive(height) || !positive(thickness))
    return fail("Stock width, height and thickness must be finite and positive");
  if (tileRes < 1 || tileRes > kMaxTileResolution)
    return fail("Tile resolution must be between 1 and " + std::to_string(kMaxTileResolution));
  return ok_status();
}

std::uint64_t snapshot_bytes(const HeightSnapshot& snapshot) {
  std::uint64_t bytes = 64;
  for (const auto& t : snapshot.tiles) bytes += 16 + 2 * static_cast<std::uint64_t>(t.values.size());
  return bytes;
}

std::uint64_t saved_tile_bytes(const SavedTile& tile) {
  // The shared owner's control block with the vector inside it, then the values.
  constexpr std::uint64_t kOwner = 16 + sizeof(std::vector<std::uint16_t>);
  return kOwner + (tile.values ? 2 * static_cast<std::uint64_t>(tile.values->size()) : 0);
}

std::uint64_t checkpoint_added_bytes(const TileCheckpoint& checkpoint, const TileCheckpoint* previous) {
  std::uint64_t bytes = 64 + sizeof(SavedTile) * static_cast<std::uint64_t>(checkpoint.tiles.size());
  std::size_t p = 0;
  for (const SavedTile& t : checkpoint.tiles) {
    if (previous) {
      while (p < previous->tiles.size() && previous->tiles[p].index < t.index) ++p;
      if (p < previous->tiles.size() && previous->tiles[p].index == t.index && previous->tiles[p].values == t.values)
        continue;
    }
    bytes += saved_tile_bytes(t);
  }
  return bytes;
}

StockHeightfield::StockHeightfield(double width, double height, double thickness, std::uint32_t tilesX,
                                   std::uint32_t tilesY, std::uint32_t tileRes)
    : width_(width), height_(height), thickness_(thickness), tilesX_(tilesX), tilesY_(tilesY), tileRes_(tileRes) {
  // Callers check sizes first; these guard the arithmetic below.
  CARVOLANE_INVARIANT(tilesX >= 1 && tilesY >= 1 && tileRes >= 1);
  CARVOLANE_INVARIANT(static_cast<std::uint64_t>(tilesX) * tilesY * tileRes * tileRes <= (std::uint64_t{1} << 28));
  tileW_ = width / tilesX;
  tileH_ = height / tilesY;
  texelW_ = tileW_ / tileRes;
  texelH_ = tileH_ / tileRes;
  const std::size_t count = static_cast<std::size_t>(tilesX) * tilesY;
  values_.assign(count * tileRes * tileRes, kUncutHeight);
  dirty_.assign(count, 0);
  cut_.assign(count, 0);
  unsaved_.assign(count, 0);
  rowBounds_.assign(count * tileRes, RowBound{});
}

double StockHeightfield::unit_volume() const { return thickness_ / 65535.0 * texelW_ * texelH_; }

void StockHeightfield::mark_all_dirty() {
  const std::uint32_t count = tile_count();
  dirtyList_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) dirtyList_[i] = i;
  std::fill(dirty_.begin(), dirty_.end(), std::uint8_t{1});
}

void StockHeightfield::clear_to_uncut() {
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  for (std::uint32_t i = 0; i < tile_count(); ++i) {
    if (cut_[i]) std::fill_n(values_.begin() + i * n, n, kUncutHeight);
    cut_[i] = 0;
  }
  std::fill(rowBounds_.begin(), rowBounds_.end(), RowBound{});
  savedGeneration_ = 0;
  held_.clear();
  holding_ = false;
}

void StockHeightfield::reset() {
  clear_to_uncut();
  removedSteps_ = 0;
  restoredVolume_ = 0;
  maxCutDepth_ = 0;
  mark_all_dirty();
}

std::vector<std::uint32_t> StockHeightfield::take_dirty_tiles() const { return dirtyList_; }

void StockHeightfield::clear_dirty_tiles() {
  for (auto i : dirtyList_) dirty_[i] = 0;
  dirtyList_.clear();
}

std::span<const std::uint16_t> StockHeightfield::tile_heights(std::uint32_t index) const {
  if (index >= tile_count()) return {};
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  return {values_.data() + index * n, n};
}

double StockHeightfield::removed_volume() const {
  return restoredVolume_ + static_cast<double>(removedSteps_) * unit_volume();
}

HeightSnapshot StockHeightfield::snapshot() const {
  HeightSnapshot s;
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  for (std::uint32_t i = 0; i < tile_count(); ++i) {
    if (!cut_[i]) continue;
    const auto begin = values_.begin() + i * n;
    if (std::all_of(begin, begin + n, [](std::uint16_t v) { return v == kUncutHeight; })) continue;
    s.tiles.push_back(SnapshotTile{i, std::vector<std::uint16_t>(begin, begin + n)});
  }
  s.removedVolume = removed_volume();
  s.maxCutDepth = maxCutDepth_;
  return s;
}

void StockHeightfield::restore(const HeightSnapshot& snapshot) {
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  clear_to_uncut();
  for (const auto& t : snapshot.tiles) {
    CARVOLANE_INVARIANT(t.values.size() == n);
    if (t.index >= tile_count()) continue;
    std::copy(t.values.begin(), t.values.end(), values_.begin() + t.index * n);
    cut_[t.index] = 1;
  }
  removedSteps_ = 0;
  restoredVolume_ = snapshot.removedVolume;
  maxCutDepth_ = snapshot.maxCutDepth;
  mark_all_dirty();
}

TileCheckpoint StockHeightfield::save_checkpoint(const TileCheckpoint* previous) {
  // A checkpoint holds whole moves only; a held cut is a frame's alone.
  CARVOLANE_INVARIANT(!holding_);
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  const bool share = previous && previous->generation != 0 && previous->generation == savedGeneration_;
  TileCheckpoint cp;
  std::size_t p = 0;
  for (std::uint32_t i = 0; i < tile_count(); ++i) {
    if (!cut_[i]) continue;
    if (share && !unsaved_[i]) {
      while (p < previous->tiles.size() && previous->tiles[p].index < i) ++p;
      if (p < previous->tiles.size() && previous->tiles[p].index == i) {
        cp.tiles.push_back(previous->tiles[p]);
        continue;
      }
    }
    // A tile is marked cut only once a value in it went below uncut, and
    // heights never rise, so it always belongs in the checkpoint.
    cp.tiles.push_back(save_tile(i, values_.data() + i * n, n));
  }
  cp.maxCutDepth = maxCutDepth_;
  cp.removedSteps = removedSteps_;
  cp.restoredVolume = restoredVolume_;
  cp.generation = nextGeneration.fetch_add(1, std::memory_order_relaxed);
  std::fill(unsaved_.begin(), unsaved_.end(), std::uint8_t{0});
  savedGeneration_ = cp.generation;
  return cp;
}

void StockHeightfield::restore_checkpoint(const TileCheckpoint& checkpoint) {
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  clear_to_uncut();
  for (const SavedTile& t : checkpoint.tiles) {
    if (t.index >= tile_count()) {
      CARVOLANE_INVARIANT(t.values != nullptr);
      continue;
    }
    load_tile(t, values_.data() + t.index * n, n);
    cut_[t.index] = 1;
  }
  removedSteps_ = checkpoint.removedSteps;
  restoredVolume_ = checkpoint.restoredVolume;
  maxCutDepth_ = checkpoint.maxCutDepth;
  // The field holds exactly what the checkpoint does: the next save may share
  // its tiles that are not cut again.
  std::fill(unsaved_.begin(), unsaved_.end(), std::uint8_t{0});
  savedGeneration_ = checkpoint.generation;
  mark_all_dirty();
}

// Everything about one cut that does not depend on the stock it lowers,
// worked out once however many bands the cut is applied in.
struct StockHeightfield::CutPlan {
  double x0, y0, z0, x1, y1, z1;
  double R, R2, T, A, g2;
  std::uint8_t kind;
  double tanHalf, rb, cr, flatR, tipR;
  bool hasFlute;
  double flute;
  const CutterShape* shape;
  double zmin;
  std::uint16_t floorValue;
  bool exactTip;
  double inner2;
  double dx, dy, U;
  bool plunge;
  bool flatCore;
  double coreZ;
  std::uint16_t coreValue;
  CapsuleRows reach, core;
  std::int64_t c0, c1, r0, r1;
  double xlo, xhi, ylo, yhi;  // the segment's extent widened by the reach
  // Texel rows of the whole field the cut may touch, first and last.
  std::int64_t rowFirst, rowLast;
  // A depth no point the cut reaches goes below (mm, positive down; +inf
  // when the shape gives no such bound): a batch of cuts that all stay at or
  // above the deepest point so far leaves the maximum cut depth as it is.
  double deepest;
};

StockHeightfield::ShapeData StockHeightfield::shape_data(const CutterShape& shape) {
  ShapeData d;
  d.kind = shape.kind();
  // Flat and custom shapes need no parameters, which would cost a vector each.
  const std::vector<double> params = d.kind >= 1 && d.kind <= 4 ? shape.params() : std::vector<double>{};
  switch (d.kind) {
    case 0: break;
    case 1:
      CARVOLANE_INVARIANT(!params.empty());
      d.rb = params[0] / 2;
      break;
    case 2:
      CARVOLANE_INVARIANT(params.size() >= 2);
      d.tanHalf = std::tan(params[1] * 0.5 * kPi / 180.0);
      break;
    case 3:
      CARVOLANE_INVARIANT(params.size() >= 3);
      d.tanHalf = std::tan(params[1] * 0.5 * kPi / 180.0);
      d.tipR = params[2] / 2;
      break;
    case 4:
      CARVOLANE_INVARIANT(params.size() >= 2);
      d.cr = params[1];
      d.flatR = params[0] / 2 - d.cr;
      break;
    case 5: break;
    default: d.cuts = false;
  }
  return d;
}

std::optional<StockHeightfield::CutPlan> StockHeightfield::plan_cut(const Point3& from, const Point3& to,
                                                                    const Cutter& cutter,
                                                                    const ShapeData* known) const {
  const double x0 = from.x, y0 = from.y, z0 = from.z;
  const double x1 = to.x, y1 = to.y, z1 = to.z;
  if (z0 >= 0 && z1 >= 0) return std::nullopt;
  // Callers refuse non-finite moves and cutters; this keeps a stray NaN from
  // carving the whole stock.
  if (!finite_point(from) || !finite_point(to)) return std::nullopt;
  const double R = cutter.radius, R2 = cutter.radius_squared;
  if (!(std::isfinite(R) && R > 0) || !cutter.shape) return std::nullopt;
  CARVOLANE_INVARIANT(thickness_ >= 0);

  const double T = thickness_;
  const double res = tileRes_;
  const double A = std::fmin((tileW_ + tileH_) / 2 / res, 2 * R);
  const double g = R + A / 2;

  const ShapeData shapeData = known ? *known : shape_data(*cutter.shape);
  if (!shapeData.cuts) return std::nullopt;  // an unknown shape cuts nothing
  const std::uint8_t kind = shapeData.kind;
  const double tanHalf = shapeData.tanHalf, rb = shapeData.rb, cr = shapeData.cr, flatR = shapeData.flatR,
               tipR = shapeData.tipR;

  // Texels already at or below the lowest point the tip reaches cannot be
  // lowered; they still matter for the maximum cut depth, which the cheap
  // necessary condition in apply_cut rules out for almost all of them.
  const double zmin = std::min(z0, z1);
  const bool sane = (kind == 0) || (kind == 1 && rb > 0) || ((kind == 2 || kind == 3) && tanHalf > 0) ||
                    (kind == 4 && cr >= 0 && flatR >= 0) || kind == 5;
  // Below floorValue nothing can be lowered, whatever rounding does to the
  // tip height; at floorValue only when the tip height is exact (a level
  // move or a plunge) and the texel is fully covered. An edge texel at
  // floorValue >= 2 stays too: its old height is within half a step of the
  // tip's, so old minus target is exact and the blend never falls below the
  // target. At 1 a target near 0 could blend to 0.
  const std::uint16_t floorValue = sane ? encode_height(std::clamp(zmin + T, 0.0, T), T) : std::uint16_t{0};
  const bool exactTip = z0 == z1;
  // Inside this squared distance the edge coverage is 1 without a square root.
  const double inner = R - A / 2;
  const double inner2 = (A > 0 && inner > 0) ? inner * inner * (1 - 1e-12) : -1;

  const double dx = x1 - x0, dy = y1 - y0;
  const double U = dx * dx + dy * dy;
  const bool plunge = U < 1e-6;

  // Level flat cuts (and flat plunges) have one target height inside the
  // cutter, away from the edge band.
  const double coreRadius = inner - texelW_ * 0.01 - texelH_ * 0.01;
  const bool hasFlute = cutter.flute_length.has_value();
  const double flute = cutter.flute_length.value_or(0);
  const bool flatCore = kind == 0 && (exactTip || plunge) && inner2 > 0 && coreRadius > 0 && !(hasFlute && flute < 0);
  const double coreZ = plunge ? zmin : z0;
  const std::uint16_t coreValue = encode_height(std::clamp(coreZ + T, 0.0, T), T);

  // The built-in shapes rise from the tip (a surface height of at least 0,
  // the square roots of their round parts never above the radius they are
  // taken from), so no point goes below the lower end but for the rounding
  // of the tip height along a ramp: a few units in the last place of the
  // ends' sizes, or a few of the smallest steps near 0.
  const bool risesFromTip =
      (kind == 0) || (kind == 1 && rb > 0) || ((kind == 2 || kind == 3) && tanHalf > 0) || (kind == 4 && cr >= 0);
  const double deepest = !risesFromTip ? std::numeric_limits<double>::infinity()
                         : (exactTip || plunge)
                             ? -zmin
                             : -zmin + 1e-14 * (std::fabs(z0) + std::fabs(z1)) + std::numeric_limits<double>::min();

  const std::int64_t c0 = saturate_index(std::floor((std::min(x0, x1) - g) / tileW_), tilesX_ - 1);
  const std::int64_t c1 = saturate_index(std::floor((std::max(x0, x1) + g) / tileW_), tilesX_ - 1);
  const std::int64_t r0 = saturate_index(std::floor((std::min(y0, y1) - g) / tileH_), tilesY_ - 1);
  const std::int64_t r1 = saturate_index(std::floor((std::max(y0, y1) + g) / tileH_), tilesY_ - 1);
  const double xlo = std::min(x0, x1) - g, xhi = std::max(x0, x1) + g;
  const double ylo = std::min(y0, y1) - g, yhi = std::max(y0, y1) + g;
  const std::int64_t lastTexel = tileRes_ - 1;
  // The same bounds apply_cut works out per tile row, at the first and last.
  const std::int64_t firstJ =
      saturate_index(std::floor((ylo - static_cast<double>(r0) * tileH_) / texelH_ - 0.5), lastTexel);
  const std::int64_t lastJ = std::min<std::int64_t>(
      lastTexel, saturate_index(std::ceil((yhi - static_cast<double>(r1) * tileH_) / texelH_ - 0.5), lastTexel));

  return CutPlan{x0, y0, z0, x1, y1, z1, R, R2, T, A, g * g, kind, tanHalf, rb, cr, flatR, tipR, hasFlute, flute,
                 cutter.shape.get(), zmin, floorValue, exactTip, inner2, dx, dy, U, plunge, flatCore, coreZ, coreValue,
                 CapsuleRows(x0, y0, x1, y1, g),
                 // A plunge measures from its first point only; only a flat core is looked at.
                 flatCore ? CapsuleRows(x0, y0, plunge ? x0 : x1, plunge ? y0 : y1, coreRadius) : CapsuleRows(), c0, c1,
                 r0, r1, xlo, xhi, ylo, yhi, r0 * static_cast<std::int64_t>(tileRes_) + firstJ,
                 r1 * static_cast<std::int64_t>(tileRes_) + lastJ, deepest};
}

void StockHeightfield::cut_segment(const Point3& from, const Point3& to, const Cutter& cutter) {
  if (const auto plan = plan_cut(from, to, cutter)) cut_whole(*plan);
}

void StockHeightfield::cut_segment_held(const Point3& from, const Point3& to, const Cutter& cutter) {
  take_back_cut();
  holding_ = true;
  heldRemovedSteps_ = removedSteps_;
  heldMaxCutDepth_ = maxCutDepth_;
  const auto plan = plan_cut(from, to, cutter);
  if (!plan) return;
  // Only the tiles the cut's capsule may reach are kept: a long diagonal
  // would otherwise keep every tile of its bounding box.
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  const double reach = std::sqrt(plan->g2) + std::hypot(tileW_, tileH_) / 2;
  for (std::int64_t tr = plan->r0; tr <= plan->r1; ++tr) {
    for (std::int64_t tc = plan->c0; tc <= plan->c1; ++tc) {
      const double cx = (static_cast<double>(tc) + 0.5) * tileW_, cy = (static_cast<double>(tr) + 0.5) * tileH_;
      const double t =
          plan->U > 0 ? std::clamp(((cx - plan->x0) * plan->dx + (cy - plan->y0) * plan->dy) / plan->U, 0.0, 1.0) : 0;
      if (std::hypot(cx - plan->x0 - t * plan->dx, cy - plan->y0 - t * plan->dy) > reach) continue;
      const auto index = static_cast<std::uint32_t>(tc + tilesX_ * tr);
      const auto values = values_.begin() + static_cast<std::ptrdiff_t>(index * n);
      const auto bounds = rowBounds_.begin() + static_cast<std::ptrdiff_t>(index) * tileRes_;
      held_.push_back(HeldTile{index, std::vector<std::uint16_t>(values, values + static_cast<std::ptrdiff_t>(n)),
                               std::vector<RowBound>(bounds, bounds + tileRes_), cut_[index], unsaved_[index]});
    }
  }
  cut_whole(*plan);
  // Tiles the cut left as they were need not be sent again when it is taken back.
  std::erase_if(held_, [&](const HeldTile& t) {
    return std::equal(t.values.begin(), t.values.end(), values_.begin() + static_cast<std::ptrdiff_t>(t.index * n));
  });
}

void StockHeightfield::take_back_cut() {
  if (!holding_) return;
  const std::size_t n = static_cast<std::size_t>(tileRes_) * tileRes_;
  for (const HeldTile& t : held_) {
    std::copy(t.values.begin(), t.values.end(), values_.begin() + static_cast<std::ptrdiff_t>(t.index * n));
    std::copy(t.bounds.begin(), t.bounds.end(), rowBounds_.begin() + static_cast<std::ptrdiff_t>(t.index) * tileRes_);
    cut_[t.index] = t.cut;
    unsaved_[t.index] = t.unsaved;
    if (!dirty_[t.index]) {
      dirty_[t.index] = 1;
      dirtyList_.push_back(t.index);
    }
  }
  removedSteps_ = heldRemovedSteps_;
  maxCutDepth_ = heldMaxCutDepth_;
  held_.clear();
  holding_ = false;
}

void StockHeightfield::cut_whole(const CutPlan& plan) {
  CutScratch scratch;
  scratch.maxDepth = maxCutDepth_;
  scratch.rows.swap(cutRows_);
  apply_cut(plan, 0, static_cast<std::int64_t>(tilesY_) * tileRes_, 0, tilesX_ - 1, scratch);
  scratch.rows.swap(cutRows_);
  maxCutDepth_ = scratch.maxDepth;
  removedSteps_ += scratch.removed;
}

void StockHeightfield::apply_cut(const CutPlan& p, std::int64_t rowBegin, std::int64_t rowEnd,
                                 std::int64_t tileColFirst, std::int64_t tileColLast, CutScratch& scratch) {
  // One loop per shape, so that the texel loop does not ask for the shape
  // at every texel.
  switch (p.kind) {
    case 0: return apply_cut_as<0>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
    case 1: return apply_cut_as<1>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
    case 2: return apply_cut_as<2>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
    case 3: return apply_cut_as<3>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
    case 4: return apply_cut_as<4>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
    default: return apply_cut_as<5>(p, rowBegin, rowEnd, tileColFirst, tileColLast, scratch);
  }
}

template <std::uint8_t kind>
void StockHeightfield::apply_cut_as(const CutPlan& p, std::int64_t rowBegin, std::int64_t rowEnd,
                                    std::int64_t tileColFirst, std::int64_t tileColLast, CutScratch& scratch) {
  const double x0 = p.x0, y0 = p.y0, z0 = p.z0, z1 = p.z1;
  const double R = p.R, R2 = p.R2, T = p.T, A = p.A, g2 = p.g2;
  const double tanHalf = p.tanHalf, rb = p.rb, cr = p.cr, flatR = p.flatR, tipR = p.tipR;
  const bool hasFlute = p.hasFlute;
  const double flute = p.flute;
  const CutterShape& shape = *p.shape;
  const double zmin = p.zmin;
  const std::uint16_t floorValue = p.floorValue;
  const bool exactTip = p.exactTip;
  const double inner2 = p.inner2;
  const double dx = p.dx, dy = p.dy, U = p.U;
  const bool plunge = p.plunge, flatCore = p.flatCore;
  const double coreZ = p.coreZ;
  const std::uint16_t coreValue = p.coreValue;
  const CapsuleRows& reach = p.reach;
  const CapsuleRows& core = p.core;

  // Height of the cutting surface above the tip at radius r (r <= R); +inf
  // skips the texel.
  auto surface = [&](double r) -> double {
    switch (kind) {
      case 0: return 0;
      case 1: return rb - std::sqrt(std::max(rb * rb - r * r, 0.0));
      case 2: return r / tanHalf;
      case 3: return r <= tipR ? 0 : (r - tipR) / tanHalf;
      case 4: return r <= flatR ? 0 : cr - std::sqrt(std::max(cr * cr - (r - flatR) * (r - flatR), 0.0));
      default: return shape.height_at_radius(r);
    }
  };

  // The deepest point so far, kept in a local through the loops below.
  const double maxDepthBefore = scratch.maxDepth;
  double maxDepth = maxDepthBefore;
  // False only when a texel at squared distance d2 with tip height zc cannot
  // reach below the deepest point so far.
  // A deepening by less than 1e-12 mm may be missed; nothing smaller is.
  auto may_deepen = [&](double d2, double zc) {
    const double room = -maxDepth - zc;
    if (!(room > 1e-12)) return false;
    const double r2 = std::min(d2, R2);
    const double slack = room + 1e-12;
    if (kind == 1) return r2 / (2 * rb) < slack;
    if (kind == 2) return r2 < (slack * tanHalf) * (slack * tanHalf);
    return true;
  };

  // When even the lowest tip point cannot deepen the maximum cut depth (the
  // usual case once a level is under way), whether a texel is left alone
  // needs only its stored value: those below skipBelow are, before any
  // distance is worked out. The depth only grows during the cut, so this
  // stays true to its end.
  const bool noDeepen = !(-maxDepthBefore - zmin > 1e-12);
  const std::uint32_t skipBelow = !noDeepen ? 0u : floorValue + ((exactTip || plunge) && floorValue >= 2 ? 1u : 0u);

  // A texel row whose every value in the cut's column range is below
  // skipBelow is left as it is, so its capsule bounds need not be worked out.
  // The fully covered core would still raise the maximum cut depth to the
  // core's depth, which only rules this out while that is not reached yet.
  const bool skipRows = skipBelow > 0 && !(flatCore && maxDepthBefore < -coreZ);
  const auto skipTop = static_cast<std::uint16_t>(skipRows ? skipBelow - 1 : 0);

  // A flat tip at one height lowers every texel it fully covers to one value.
  // On a level move the tip height z0 + t * (z1 - z0) is z0 itself (z0 is
  // below the top, never -0).
  const bool flatTip = kind == 0 && (exactTip || plunge);
  const std::uint16_t tipValue =
      flatTip ? encode_height_inline(std::clamp((plunge ? zmin : z0) + T, 0.0, T), T) : std::uint16_t{0};

  // Locals, so that the loops below keep them in registers across their stores.
  const double texelW = texelW_, texelH = texelH_;
  const std::size_t rowLen = tileRes_;
  const std::int64_t res = tileRes_;
  const std::int64_t lastTexel = tileRes_ - 1;
  const std::size_t tileSize = rowLen * rowLen;
  std::uint64_t removed = 0;
  std::vector<CutRow>& cutRows = scratch.rows;

  const std::int64_t trFirst = std::max(p.r0, rowBegin / res);
  const std::int64_t trLast = std::min(p.r1, (rowEnd - 1) / res);
  for (std::int64_t tr = trFirst; tr <= trLast; ++tr) {
    const double oy = static_cast<double>(tr) * tileH_;
    const std::int64_t j0 =
        std::max(saturate_index(std::floor((p.ylo - oy) / texelH - 0.5), lastTexel), rowBegin - tr * res);
    const std::int64_t j1 =
        std::min({lastTexel, saturate_index(std::ceil((p.yhi - oy) / texelH - 0.5), lastTexel), rowEnd - 1 - tr * res});
    if (j0 > j1) continue;
    cutRows.resize(static_cast<std::size_t>(j1 - j0 + 1));
    for (CutRow& cut : cutRows) cut.known = false;
    for (std::int64_t tc = std::max(p.c0, tileColFirst), tcLast = std::min(p.c1, tileColLast); tc <= tcLast; ++tc) {
      const double ox = static_cast<double>(tc) * tileW_;
      std::int64_t i0 = saturate_index(std::floor((p.xlo - ox) / texelW - 0.5), lastTexel);
      std::int64_t i1 =
          std::min<std::int64_t>(lastTexel, saturate_index(std::ceil((p.xhi - ox) / texelW - 0.5), lastTexel));
      if (i0 > i1) continue;
      const std::uint32_t tileIndex = static_cast<std::uint32_t>(tc + tilesX_ * tr);
      std::uint16_t* tile = values_.data() + tileIndex * tileSize;
      bool lowered = false;
      for (std::int64_t j = j0; j <= j1; ++j) {
        // A cutter as wide as the stock sweeps millions of texels per move;
        // every 32 rows of a tile keeps the asking off the common short cut.
        if (((j - j0) & 31) == 0) check_cancelled();
        std::uint16_t* row = tile + j * rowLen;
        RowBound& bound = rowBounds_[static_cast<std::size_t>(tileIndex) * rowLen + static_cast<std::size_t>(j)];
        if (skipRows) {
          if (bound.max <= skipTop) continue;
          if (all_at_most(row + i0, static_cast<std::size_t>(i1 - i0 + 1), skipTop)) {
            // Measured once while nothing lowers the row, so that the next
            // cuts at this depth pass over it at the cost of one compare.
            if (!bound.exact) bound = RowBound{row_max(row, rowLen), true};
            continue;
          }
        }
        // Bands on other threads own the neighbouring rows' bounds, which
        // share this cache line: written only when it changes.
        if (bound.exact) bound.exact = false;
        CutRow& cut = cutRows[static_cast<std::size_t>(j - j0)];
        if (!cut.known) {
          cut.known = true;
          cut.py = oy + (static_cast<double>(j) + 0.5) * texelH;
          cut.reach = reach.row(cut.py, cut.lo, cut.hi);
          cut.core = cut.reach && flatCore && core.row(cut.py, cut.coreLo, cut.coreHi);
        }
        if (!cut.reach) continue;
        const double py = cut.py, lo = cut.lo, hi = cut.hi;
        // Only the columns whose centres lie within a quarter texel of the
        // capsule. Rounding moves its computed bounds by far less than that,
        // and a texel centre within rounding of the capsule's rim has a
        // coverage far too small to change its stored value.
        const std::int64_t a = std::max(i0, saturate_ceil_index((lo - ox) / texelW - 0.75, lastTexel));
        // saturate_index truncates, which for the positive values it keeps is floor.
        const std::int64_t b = std::min(i1, saturate_index((hi - ox) / texelW - 0.25, lastTexel));
        // The fully covered core of a level flat cut lowers every texel to one
        // value; found from the capsule shrunk by a hundredth of a texel and
        // texel centres a quarter texel inside it, so that its texels are
        // inside the edge band's inner radius for certain.
        std::int64_t fa = b + 1, fb = b;
        if (cut.core) {
          fa = std::max(a, clamped_ceil((cut.coreLo - ox) / texelW - 0.25, a, b));
          fb = std::min(b, clamped_floor((cut.coreHi - ox) / texelW - 0.75, a, b));
          if (fa > fb) {
            fa = b + 1;
            fb = b;
          }
        }
        if (fa <= fb) {
          maxDepth = std::max(maxDepth, -coreZ);
          const std::uint64_t part = lower_run_to(row + fa, static_cast<std::size_t>(fb - fa + 1), coreValue);
          removed += part;
          lowered = lowered || part != 0;
        }
        for (std::int64_t i = a; i <= b; ++i) {
          if (i == fa) {
            i = fb;
            continue;
          }
          if (row[i] < skipBelow) continue;
          const double px = ox + (static_cast<double>(i) + 0.5) * texelW;
          double t, zc;
          if (plunge) {
            t = 0;
            zc = zmin;
          } else {
            t = std::clamp(((px - x0) * dx + (py - y0) * dy) / U, 0.0, 1.0);
            zc = exactTip ? z0 : z0 + t * (z1 - z0);
          }
          const double ex = px - (x0 + t * dx);
          const double ey = py - (y0 + t * dy);
          const double d2 = ex * ex + ey * ey;
          if (d2 > g2) continue;
          const std::uint16_t stored = row[i];
          if ((stored < floorValue ||
               (stored == floorValue && (exactTip || plunge) && (d2 < inner2 || floorValue >= 2))) &&
              !(d2 <= R2 && may_deepen(d2, zc)))
            continue;
          double d, cov;
          if (d2 < inner2) {
            cov = 1;
            d = kind == 0 ? 0 : std::sqrt(d2);
          } else {
            d = std::sqrt(d2);
            if (A > 0) {
              cov = std::min(1.0, (R - d) / A + 0.5);
              if (cov <= 0) continue;
            } else {
              if (d2 > R2) continue;
              cov = 1;
            }
          }
          const double c = surface(std::min(d, R));
          if (kind != 0 && c >= std::numeric_limits<double>::infinity()) continue;
          if (hasFlute && c > flute) continue;
          const double e = zc + c;
          if (e >= 0) continue;
          if (d2 <= R2) maxDepth = std::max(maxDepth, -e);
          double target = std::clamp(e + T, 0.0, T);
          std::uint16_t v;
          if (cov < 1) {
            const double old = stored / 65535.0 * T;
            if (target >= old) continue;
            target = old + cov * (target - old);
            v = encode_height_inline(target, T);
          } else {
            v = flatTip ? tipValue : encode_height_inline(target, T);
          }
          if (v < stored) {
            removed += stored - v;
            row[i] = v;
            lowered = true;
          }
        }
      }
      if (lowered) {
        if (!scratch.firstLowered) {
          cut_[tileIndex] = 1;
          unsaved_[tileIndex] = 1;
          if (!dirty_[tileIndex]) {
            dirty_[tileIndex] = 1;
            dirtyList_.push_back(tileIndex);
          }
        } else if ((*scratch.firstLowered)[tileIndex] > scratch.step) {
          (*scratch.firstLowered)[tileIndex] = scratch.step;
        }
      }
    }
  }
  scratch.maxDepth = maxDepth;
  scratch.removed += removed;
}

void StockHeightfield::cut_segments(std::span<const CutStep> steps, WorkerCrew* crew) {
  constexpr std::size_t kBandedSteps = 16, kPlanChunk = 64;
  constexpr std::int64_t kBandRows = 8, kMaxBands = 256;
  if (steps.size() < kBandedSteps) {
    for (const CutStep& s : steps) cut_segment(s.from, s.to, *s.cutter);
    return;
  }
  // Each step is planned on its own, in chunks of steps fixed by the batch,
  // so the crew can share out the planning too.
  std::vector<std::optional<CutPlan>> planned(steps.size());
  const std::function<void(std::size_t)> plan_chunk = [&](std::size_t c) {
    // A batch is mostly one cutter: its shape is read once while it lasts.
    const Cutter* shapeOf = nullptr;
    ShapeData shape;
    for (std::size_t k = c * kPlanChunk, end = std::min(steps.size(), k + kPlanChunk); k < end; ++k) {
      const Cutter& cutter = *steps[k].cutter;
      if (&cutter != shapeOf && cutter.shape) {
        shape = shape_data(*cutter.shape);
        shapeOf = &cutter;
      }
      planned[k] = plan_cut(steps[k].from, steps[k].to, cutter, &cutter == shapeOf ? &shape : nullptr);
    }
  };
  const std::size_t chunks = (steps.size() + kPlanChunk - 1) / kPlanChunk;
  if (crew) {
    crew->run(chunks, plan_chunk);
  } else {
    for (std::size_t c = 0; c < chunks; ++c) plan_chunk(c);
  }
  std::vector<const CutPlan*> plans;
  std::vector<std::uint32_t> ordinals;
  plans.reserve(steps.size());
  ordinals.reserve(steps.size());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (!planned[k]) continue;
    plans.push_back(&*planned[k]);
    ordinals.push_back(static_cast<std::uint32_t>(k));
  }
  if (plans.empty()) return;

  // No cut of the batch reaching below the deepest point so far leaves the
  // maximum cut depth as it is however the field is shared out, and the
  // heights never depend on it: the steps are then cut one by one over the
  // whole field on a single thread.
  const bool keepsDepth =
      std::all_of(plans.begin(), plans.end(), [&](const CutPlan* p) { return p->deepest <= maxCutDepth_; });
  if (keepsDepth && (!crew || crew->workers() < 2)) {
    for (const CutPlan* p : plans) cut_whole(*p);
    return;
  }

  // Otherwise the field is cut in blocks one tile column wide, fixed by its
  // size alone, each cut by the steps that reach it. A batch of nearby moves
  // reaches only a small patch of the field, which must still hold blocks
  // enough to share out evenly: a band across the whole field would leave a
  // worker idle for a batch along one raster pass. A batch that may deepen
  // the stock takes blocks of eight texel rows (more on a field of over 2048
  // rows), where the deepest point each block sees depends on the field
  // alone; one that cannot takes whole tiles, where each step meets fewer
  // blocks.
  const std::int64_t rows = static_cast<std::int64_t>(tilesY_) * tileRes_;
  const std::int64_t res = tileRes_;
  const std::int64_t bandRows =
      keepsDepth ? res : std::max<std::int64_t>(kBandRows, (rows + kMaxBands - 1) / kMaxBands);
  const auto bands = static_cast<std::size_t>((rows + bandRows - 1) / bandRows);
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // Each block's plans in batch order (block = band * tile columns + column),
  // laid out one block after another: counted, then placed.
  auto each_block = [&](const CutPlan& p, auto&& f) {
    const auto first = static_cast<std::size_t>(std::max<std::int64_t>(p.rowFirst, 0) / bandRows);
    const auto last = std::min(bands - 1, static_cast<std::size_t>(std::max<std::int64_t>(p.rowLast, 0) / bandRows));
    for (std::size_t b = first; b <= last; ++b)
      for (std::int64_t tc = p.c0; tc <= p.c1; ++tc) f(b * tilesX_ + static_cast<std::size_t>(tc));
  };
  std::vector<std::uint32_t> start(bands * tilesX_ + 1, 0);
  for (const CutPlan* p : plans) each_block(*p, [&](std::size_t block) { ++start[block + 1]; });
  std::vector<std::size_t> busy;
  for (std::size_t block = 0; block + 1 < start.size(); ++block) {
    if (start[block + 1] > 0) busy.push_back(block);
    start[block + 1] += start[block];
  }
  std::vector<std::uint32_t> reaching(start.back());
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::uint32_t k = 0; k < plans.size(); ++k)
      each_block(*plans[k], [&](std::size_t block) { reaching[at[block]++] = k; });
  }
  // The tiles a block lies in: its column, in one tile row or two.
  auto block_tiles = [&](std::size_t block, auto&& f) {
    const auto col = static_cast<std::uint32_t>(block % tilesX_);
    const std::int64_t lo = static_cast<std::int64_t>(block / tilesX_) * bandRows;
    const std::int64_t hi = std::min(rows, lo + bandRows);
    for (std::int64_t tr = lo / res; tr <= (hi - 1) / res; ++tr) f(static_cast<std::uint32_t>(tr) * tilesX_ + col);
  };
  if (bands_.size() < busy.size()) bands_.resize(busy.size());
  for (std::size_t u = 0; u < busy.size(); ++u) {
    CutScratch& band = bands_[u];
    band.maxDepth = maxCutDepth_;
    band.removed = 0;
    // Only the entries of the block's own tiles are written and read.
    band.lowest.resize(tile_count(), kNone);
    block_tiles(busy[u], [&](std::uint32_t t) { band.lowest[t] = kNone; });
    band.firstLowered = &band.lowest;
  }
  const std::function<void(std::size_t)> stamp = [&](std::size_t u) {
    CutScratch& band = bands_[u];
    const std::size_t block = busy[u];
    const auto col = static_cast<std::int64_t>(block % tilesX_);
    const std::int64_t lo = static_cast<std::int64_t>(block / tilesX_) * bandRows;
    const std::int64_t hi = std::min(rows, lo + bandRows);
    for (std::uint32_t j = start[block]; j < start[block + 1]; ++j) {
      const std::uint32_t k = reaching[j];
      band.step = ordinals[k];
      apply_cut(*plans[k], lo, hi, col, col, band);
    }
  };
  if (crew) {
    crew->run(busy.size(), stamp);
  } else {
    for (std::size_t u = 0; u < busy.size(); ++u) stamp(u);
  }

  // Tiles newly dirty in the order cutting step by step would have listed
  // them: by the first step that lowered them, and within a step by index.
  std::vector<std::uint32_t> first(tile_count(), kNone);
  for (std::size_t u = 0; u < busy.size(); ++u)
    block_tiles(busy[u], [&](std::uint32_t t) { first[t] = std::min(first[t], bands_[u].lowest[t]); });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fresh;
  for (std::uint32_t t = 0; t < tile_count(); ++t) {
    if (first[t] == kNone) continue;
    cut_[t] = 1;
    unsaved_[t] = 1;
    if (!dirty_[t]) fresh.emplace_back(first[t], t);
  }
  std::sort(fresh.begin(), fresh.end());
  for (const auto& [step, t] : fresh) {
    dirty_[t] = 1;
    dirtyList_.push_back(t);
  }
  for (std::size_t u = 0; u < busy.size(); ++u) {
    maxCutDepth_ = std::max(maxCutDepth_, bands_[u].maxDepth);
    removedSteps_ += bands_[u].removed;
  }
}

}  // namespace carvolane
