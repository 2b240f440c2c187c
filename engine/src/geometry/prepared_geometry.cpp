/*
 * Places a design on the stock, turns its selected closed paths into shared region geometry and
 * keeps the results in one process-wide cache. A request is first reduced to a key; a match hands
 * out the stored pointer, otherwise the design is placed, filtered by selection, built into
 * regions and passed through the hairline fill before it is stored. One mutex guards the entry
 * list, whose order records use: the front is evicted first and the back is the most recent.
 * Callers share ownership of the geometry, so it outlives its entry while they hold it.
 */
#include "geometry/prepared_geometry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "geometry/coordinate_limit.hpp"
#include "geometry/regions.hpp"
#include "geometry/siphash.hpp"

namespace carvolane {
namespace {

// Doubles are kept as bit patterns so that keys compare exactly, with no tolerance. While a
// request is being looked up, the same struct serves as its key and `geometry` stays null.
struct CacheEntry {
  std::optional<std::vector<std::uint32_t>> selection;
  std::uint64_t design_hash = 0;
  std::uint64_t scale_bits = 0;
  std::uint64_t width_bits = 0;
  std::uint64_t height_bits = 0;
  bool origin_center = false;
  bool inlay_plug = false;
  std::shared_ptr<const PreparedGeometry> geometry;
};

struct PreparedGeometryCache {
  std::mutex lock;
  std::vector<CacheEntry> entries;  // least recently used first
};

// The function-local static is constructed on first use, and the language makes that construction
// thread-safe.
PreparedGeometryCache& cache() {
  static PreparedGeometryCache instance;
  return instance;
}

bool is_inlay_plug(const GeneratorSettings& settings) { return settings.profileType == ProfileType::inlayPlug; }

// Comparing bits means 0.0 and -0.0 are different keys, while a NaN matches a NaN of the same
// bits. The selections must already be sorted and free of duplicates, or equal sets would not
// match.
bool same_key(const CacheEntry& a, const CacheEntry& b) {
  return a.design_hash == b.design_hash && a.scale_bits == b.scale_bits && a.origin_center == b.origin_center &&
         a.width_bits == b.width_bits && a.height_bits == b.height_bits && a.inlay_plug == b.inlay_plug &&
         a.selection == b.selection;
}

// An absent list gives "None" and an empty one "Some([])", which keeps "all paths" apart from "no
// paths".
std::string selection_text(const std::optional<std::vector<std::uint32_t>>& selection) {
  if (!selection) return "None";
  std::string out = "Some([";
  for (std::size_t i = 0; i < selection->size(); ++i) {
    if (i > 0) out += ", ";
    out += text::shortest(static_cast<double>((*selection)[i]));
  }
  return out + "])";
}

// Goes into the stats as a label; lookups compare the fields themselves through same_key.
std::string cache_key_text(const CacheEntry& key) {
  return text::hex_padded(key.design_hash, 16) + "_" + text::hex_padded(key.scale_bits, 16) + "_" +
         text::hex_padded(key.width_bits, 16) + "_" + selection_text(key.selection);
}

bool finite_point(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Path order and point order both affect the result. The closed byte comes before a path's points,
// so opening or closing a path changes the hash even when its points stay the same.
std::uint64_t design_hash(const std::vector<SvgPath>& paths) {
  SipHasher13 hasher;
  for (const SvgPath& path : paths) {
    hasher.write_byte(path.closed ? 1 : 0);
    for (const Point2D& p : path.points) {
      hasher.write_u64_le(std::bit_cast<std::uint64_t>(p.x));
      hasher.write_u64_le(std::bit_cast<std::uint64_t>(p.y));
    }
  }
  return hasher.finish();
}

bool is_path_selected(const GeneratorSettings& settings, std::uint32_t index) {
  // An empty list is present, so it falls through to the search and selects nothing.
  if (!settings.selectedPocketIndices) return true;
  const auto& list = *settings.selectedPocketIndices;
  return std::find(list.begin(), list.end(), index) != list.end();
}

// The steps are: shift to the design's box, flip y, scale, centre, then mirror. With a box from
// (0, 0) to (10, 20), scale 2 and a 100 x 100 stock, point (0, 0) gives x1 = 0 and y1 = 40, then
// lands at (40, 70); as an inlay plug it lands at (60, 70).
Result<std::vector<SvgPath>> place_design_on_stock(const SvgGeometry& design, const GeneratorSettings& settings) {
  const double s = settings.scaleFactor;
  if (!std::isfinite(s)) return fail("Scale factor must be a finite number, not " + text::shortest(s));
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  // The box covers all paths, selected or not, so changing the selection does not shift the parts
  // that remain.
  for (const SvgPath& path : design.paths) {
    for (const Point2D& p : path.points) {
      if (!finite_point(p)) return fail("The design contains a coordinate that is not a finite number");
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
  }
  // An extent without span, as a vertical line has, counts as 1 design unit.
  const double w = min_x < max_x ? max_x - min_x : 1.0;
  const double h = min_y < max_y ? max_y - min_y : 1.0;
  const double stock_w = settings.material.width;
  const double stock_h = settings.material.height;
  const bool plug = is_inlay_plug(settings);
  // The stock size enters the placement only when the origin is not the centre, so it is checked
  // just for that case.
  if (!settings.originCenter && (!std::isfinite(stock_w) || !std::isfinite(stock_h))) {
    return fail("Stock width and height must be finite numbers to place the design");
  }

  std::vector<SvgPath> placed;
  placed.reserve(design.paths.size());
  for (const SvgPath& path : design.paths) {
    SvgPath out;
    out.closed = path.closed;
    out.points.reserve(path.points.size());
    for (const Point2D& p : path.points) {
      const double x1 = (p.x - min_x) * s;
      const double y1 = (max_y - p.y) * s;
      double x = 0.0;
      double y = 0.0;
      if (settings.originCenter) {
        x = x1 - w * s / 2;
        y = y1 - h * s / 2;
        // Mirroring happens about the centre of the placement: x = 0 here, the middle of the stock
        // in the other branch.
        if (plug) x = -x;
      } else {
        x = x1 + (stock_w - w * s) / 2;
        y = y1 + (stock_h - h * s) / 2;
        if (plug) x = stock_w - x;
      }
      // Written as a negated <= so that NaN is refused too; a finite but huge scale can overflow
      // to infinity and then produce NaN when the centring term is added.
      if (!(std::fabs(x) <= kMaxKernelCoordinate) || !(std::fabs(y) <= kMaxKernelCoordinate)) {
        return fail("The placed design reaches beyond " + text::shortest(kMaxKernelCoordinate) +
                    " mm from the origin; check the scale factor, the stock size and the design's units");
      }
      out.points.push_back(Point2D{x, y});
    }
    placed.push_back(std::move(out));
  }
  return placed;
}

// The key, including the hash over the design's points, is computed before the lock is taken, so
// that work does not hold up other callers.
Result<PreparedGeometryLookup> get_prepared_geometry(const SvgGeometry& design, const GeneratorSettings& settings) {
  CacheEntry key;
  key.design_hash = design_hash(design.paths);
  key.scale_bits = std::bit_cast<std::uint64_t>(settings.scaleFactor);
  key.width_bits = std::bit_cast<std::uint64_t>(settings.material.width);
  key.height_bits = std::bit_cast<std::uint64_t>(settings.material.height);
  key.origin_center = settings.originCenter;
  key.inlay_plug = is_inlay_plug(settings);
  if (settings.selectedPocketIndices) {
    std::vector<std::uint32_t> selection = *settings.selectedPocketIndices;
    // Order and repeats do not change what is selected: {3, 1, 3} becomes {1, 3} and shares its
    // entry. The binary search further down also relies on this order.
    std::sort(selection.begin(), selection.end());
    selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
    key.selection = std::move(selection);
  }

  PreparedGeometryCache& shared = cache();
  // Held over the whole build: concurrent callers with the same key wait and then hit.
  std::lock_guard guard(shared.lock);
  for (auto it = shared.entries.begin(); it != shared.entries.end(); ++it) {
    if (!same_key(*it, key)) continue;
    // The entry is moved out before the erase invalidates `it`, then appended to mark it as the
    // most recently used.
    CacheEntry entry = std::move(*it);
    shared.entries.erase(it);
    shared.entries.push_back(std::move(entry));
    return PreparedGeometryLookup{shared.entries.back().geometry, true};
  }

  // Nothing is added to the cache until the build has fully succeeded, so a
  // failure or an exception thrown by the build leaves it as it was.
  const auto start = std::chrono::steady_clock::now();
  // Counts the points of the whole design, including paths that are open or not selected.
  std::uint64_t raw_count = 0;
  for (const SvgPath& path : design.paths) raw_count += path.points.size();
  auto placed = place_design_on_stock(design, settings);
  if (!placed) return placed.failure();
  Rings rings;
  // Placement returns one path per design path in the same order, so `i` is the index the
  // selection refers to.
  for (std::size_t i = 0; i < placed->size(); ++i) {
    SvgPath& path = (*placed)[i];
    // The same test as is_path_selected, on the sorted key selection, so a
    // large selection costs a binary search per path rather than a scan.
    const bool selected = !key.selection || (i <= std::numeric_limits<std::uint32_t>::max() &&
                                             std::binary_search(key.selection->begin(), key.selection->end(),
                                                                static_cast<std::uint32_t>(i)));
    // Open paths and those of fewer than 3 points enclose no area and are left out. The points can
    // be moved because the placed copy is not read again.
    if (selected && path.closed && path.points.size() > 2) {
      rings.push_back(std::move(path.points));
    }
  }
  auto built = build_prepared_geometry(rings, raw_count, cache_key_text(key), start);
  if (!built) return built.failure();
  // An outline drawn twice a hair apart is one part to every operation: read
  // as a ring by some and as a solid by others, one would cut the material
  // another leaves.
  auto filled = fill_hairline_regions(*built);
  if (!filled) return filled.failure();
  if (*filled) {
    // Saved before the assignment below replaces them: the rebuild is given a raw count of 0, so
    // the raw count and key must come from the first build. The shape counts are then taken from
    // the rebuilt geometry, and the time is measured again from the original start to cover both
    // builds.
    KernelStats stats = built->stats;
    *built = std::move(**filled);
    stats.cleanVertexCount = built->stats.cleanVertexCount;
    stats.regionCount = built->stats.regionCount;
    stats.holeCount = built->stats.holeCount;
    stats.bvhNodeCount = built->stats.bvhNodeCount;
    stats.buildTimeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    built->stats = std::move(stats);
  }

  // Constness does not reach through the unique_ptr slots, so the triangulation and skeleton slots
  // can still be filled in shared geometry.
  key.geometry = std::make_shared<const PreparedGeometry>(std::move(*built));
  // Evicting before the append keeps the list within its capacity: a 17th distinct key drops the
  // front entry.
  if (shared.entries.size() >= kPreparedGeometryCacheSize) shared.entries.erase(shared.entries.begin());
  shared.entries.push_back(std::move(key));
  return PreparedGeometryLookup{shared.entries.back().geometry, false};
}

// Waits for a build in progress, since that holds the same lock. Geometry already handed out stays
// alive through its shared pointers.
void clear_prepared_geometry_cache() {
  PreparedGeometryCache& shared = cache();
  std::lock_guard guard(shared.lock);
  shared.entries.clear();
}

}  // namespace carvolane
