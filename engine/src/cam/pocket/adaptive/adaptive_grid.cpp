#include "cam/pocket/adaptive/adaptive_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/segment_bvh.hpp"

namespace carvolane {
namespace {

constexpr std::uint32_t kChamferInside = 2147483647u;

// Index bound from a real: NaN and negatives give 0, values past `count` give count.
std::uint32_t clamp_bound(double v, std::uint32_t count) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(count)) return count;
  return static_cast<std::uint32_t>(v);
}

// Inclusive index from a floor, clamped to [0, count - 1].
std::uint32_t clamp_cell(double v, std::uint32_t count) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::uint32_t>(v);
}

double arc(double x) { return std::numbers::pi / 2 - std::asin(std::clamp(x, -1.0, 1.0)); }

RingOffsets ring_of(double radius) {
  RingOffsets ring{};
  for (std::size_t k = 0; k < kRingSamples; ++k) {
    const double theta = static_cast<double>(k) * 2 * std::numbers::pi / static_cast<double>(kRingSamples);
    ring[k] = {std::cos(theta) * radius, std::sin(theta) * radius};
  }
  return ring;
}

bool finite(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Sets `v` to `n` copies of `value` a slice at a time: a grid's arrays run to
// millions of cells, and touching their fresh pages is slow enough that a
// cancelled call must be able to stop between slices.
template <typename T>
void fill_in_slices(std::vector<T>& v, std::size_t n, const T& value) {
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  v.clear();
  v.reserve(n);
  while (v.size() < n) {
    check_cancelled();
    v.insert(v.end(), std::min(kSlice, n - v.size()), value);
  }
}

}  // namespace

void LinkSearchScratch::begin(std::size_t cells) {
  if (stamp.size() != cells) {
    // All emptied first and the stamps made last, so that an allocation that
    // fails half way leaves a size that differs from any grid's and the next
    // search makes them again.
    stamp.clear();
    cost.clear();
    parent.clear();
    footprint_stamp.clear();
    footprint_clear.clear();
    check_cancelled();
    cost.assign_zeros(cells);
    parent.assign_zeros(cells);
    footprint_stamp.assign_zeros(cells);
    footprint_clear.assign_zeros(cells);
    stamp.assign_zeros(cells);
    generation = 0;
  }
  if (++generation == 0) {
    stamp.zero();
    footprint_stamp.zero();
    generation = 1;
  }
}

double distance(const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

double clamp_adaptive_stepover(double stepover, double radius) {
  return std::min(2 * radius, std::max(stepover, 0.001));
}

double adaptive_cell_size(double w, double h, double radius, double stepover) {
  return std::max(std::sqrt(w * h / 4e6), std::max(std::min(radius / 12, stepover / 3), 0.005));
}

EngagementCounts engagement_counts(double radius, double stepover, double cell_size) {
  const double big_r = radius + cell_size;
  const double per_radian = static_cast<double>(kRingSamples) / (2 * std::numbers::pi);
  EngagementCounts out;
  out.target = static_cast<unsigned>(std::max(1.0, std::round(arc((radius - stepover) / big_r) * per_radian)));
  const double upper = std::floor(arc((radius - 1.25 * stepover) / big_r) * per_radian);
  out.max = std::max(static_cast<unsigned>(upper), out.target + 1);
  out.min = std::max(1u, out.target / 6);
  return out;
}

std::vector<std::uint8_t> scan_fill(const AdaptiveGrid& grid, const Rings& rings) {
  std::vector<std::uint8_t> marks;
  fill_in_slices(marks, grid.material.size(), std::uint8_t{0});
  std::vector<std::vector<double>> crossings(grid.rows);
  const double cs = grid.cell_size;
  for (const Ring& ring : rings) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      check_cancelled();
      const Point2D& pi = ring[i];
      const Point2D& pj = ring[(i + 1) % n];
      if (!finite(pi) || !finite(pj) || pi.y == pj.y) continue;
      const double y_lo = std::min(pi.y, pj.y);
      const double y_hi = std::max(pi.y, pj.y);
      const std::uint32_t first = clamp_bound(std::ceil((y_lo - grid.origin_y) / cs - 0.5), grid.rows);
      const std::uint32_t last = clamp_bound(std::ceil((y_hi - grid.origin_y) / cs - 0.5), grid.rows);
      for (std::uint32_t row = first; row < last; ++row) {
        const double yc = grid.origin_y + (row + 0.5) * cs;
        crossings[row].push_back(pi.x + (pj.x - pi.x) * (yc - pi.y) / (pj.y - pi.y));
      }
    }
  }
  for (std::uint32_t row = 0; row < grid.rows; ++row) {
    check_cancelled();
    std::vector<double>& xs = crossings[row];
    std::sort(xs.begin(), xs.end(), [](double a, double b) { return std::is_lt(std::strong_order(a, b)); });
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const std::uint32_t from = clamp_bound(std::ceil((xs[k] - grid.origin_x) / cs - 0.5), grid.columns);
      const std::uint32_t to = clamp_bound(std::ceil((xs[k + 1] - grid.origin_x) / cs - 0.5), grid.columns);
      const std::size_t base = static_cast<std::size_t>(row) * grid.columns;
      for (std::uint32_t column = from; column < to; ++column) marks[base + column] = 1;
    }
  }
  return marks;
}

std::vector<std::uint32_t> chamfer_field(const std::vector<std::uint8_t>& mask, std::uint32_t columns,
                                         std::uint32_t rows) {
  std::vector<std::uint32_t> v;
  fill_in_slices(v, mask.size(), std::uint32_t{0});
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (i % 4096 == 0) check_cancelled();
    v[i] = mask[i] ? kChamferInside : 0;
  }
  const auto at = [&](std::int64_t column, std::int64_t row) -> std::uint32_t {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return 0;
    return v[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
  };
  for (std::int64_t row = 0; row < rows; ++row) {
    check_cancelled();
    for (std::int64_t column = 0; column < columns; ++column) {
      std::uint32_t& value = v[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
      if (value == 0) continue;
      value = std::min({value, at(column - 1, row) + 3, at(column, row - 1) + 3, at(column - 1, row - 1) + 4,
                        at(column + 1, row - 1) + 4});
    }
  }
  for (std::int64_t row = static_cast<std::int64_t>(rows) - 1; row >= 0; --row) {
    check_cancelled();
    for (std::int64_t column = static_cast<std::int64_t>(columns) - 1; column >= 0; --column) {
      std::uint32_t& value = v[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
      if (value == 0) continue;
      value = std::min({value, at(column + 1, row) + 3, at(column, row + 1) + 3, at(column + 1, row + 1) + 4,
                        at(column - 1, row + 1) + 4});
    }
  }
  return v;
}

namespace {

// The seeds, deepest first and in cell order among equals: the order a stable
// sort by depth gives, made by two counting passes over 16-bit halves of the
// depth so that a cancelled call stops within it.
std::vector<CellIndex> deepest_first(std::vector<CellIndex> seeds, const std::vector<std::uint32_t>& field) {
  constexpr std::size_t kBuckets = std::size_t{1} << 16;
  std::vector<CellIndex> sorted(seeds.size());
  std::vector<std::size_t> start(kBuckets);
  for (const unsigned shift : {0u, 16u}) {
    const auto bucket = [&](CellIndex c) { return static_cast<std::size_t>((~field[c] >> shift) & 0xffffu); };
    std::fill(start.begin(), start.end(), 0);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      if (i % 4096 == 0) check_cancelled();
      ++start[bucket(seeds[i])];
    }
    std::size_t at = 0;
    for (std::size_t& b : start) {
      const std::size_t count = b;
      b = at;
      at += count;
    }
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      if (i % 4096 == 0) check_cancelled();
      sorted[start[bucket(seeds[i])]++] = seeds[i];
    }
    seeds.swap(sorted);
  }
  return seeds;
}

}  // namespace

Result<std::optional<AdaptiveGrid>> build_adaptive_grid(const AdaptiveContext& context, const Rings& to_clear,
                                                        const Rings& cleared, const Rings& centre) {
  const double r = context.radius;
  const double s = clamp_adaptive_stepover(context.stepover, r);
  if (to_clear.empty()) return std::optional<AdaptiveGrid>{};
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const Ring& ring : to_clear) {
    for (const Point2D& p : ring) {
      if (!std::isnan(p.x)) min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      if (!std::isnan(p.y)) min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
  }
  const double w = max_x - min_x;
  const double h = max_y - min_y;
  if (!(w > 0) || !(r > 1e-6) || !(h > 0) || !std::isfinite(s)) return std::optional<AdaptiveGrid>{};
  const double cs = adaptive_cell_size(w, h, r, s);
  const double columns = std::ceil((w + 4 * cs) / cs);
  const double rows = std::ceil((h + 4 * cs) / cs);
  if (!(columns * rows <= kMaxAdaptiveCells)) {
    return fail("This pocket region is too large for adaptive clearing: its cell grid would need " +
                text::fixed(columns * rows, 0) + " cells, more than the " + text::shortest(kMaxAdaptiveCells) +
                " allowed. Split the design or choose another pocket strategy.");
  }
  // Every step must clear the cells under the footprint samples it touched,
  // which only a cutter at least about 1.4 cells wide does; a coarser grid
  // could let a path wander without end.
  if (!(cs <= r / std::numbers::sqrt2)) {
    return fail("This pocket region is too large for adaptive clearing with a " + text::shortest(2 * r) +
                " mm cutter: its grid cells would be " + text::fixed_trimmed(cs, 3) +
                " mm, too coarse for the cutter. Split the design or choose another pocket strategy.");
  }
  AdaptiveGrid g;
  g.context = context;
  g.cell_size = cs;
  g.inverse_cell_size = 1.0 / cs;
  g.origin_x = min_x - 2 * cs;
  g.origin_y = min_y - 2 * cs;
  g.columns = static_cast<std::uint32_t>(columns);
  g.rows = static_cast<std::uint32_t>(rows);
  const std::size_t cells = static_cast<std::size_t>(g.columns) * g.rows;
  g.stepover = s;
  g.step_length = std::max(r / 4, 2 * cs);
  g.min_section_length = 2 * r;
  g.min_start_depth = 2 * r;
  const EngagementCounts counts = engagement_counts(r, s, cs);
  g.target_engagement = counts.target;
  g.min_engagement = counts.min;
  g.max_engagement = counts.max;

  check_cancelled();
  fill_in_slices(g.material, cells, CellState::Outside);
  {
    const std::vector<std::uint8_t> work = scan_fill(g, to_clear);
    for (std::size_t i = 0; i < cells; ++i) {
      if (i % 4096 == 0) check_cancelled();
      if (work[i]) g.material[i] = CellState::Uncut;
    }
  }
  if (!cleared.empty()) {
    const std::vector<std::uint8_t> done = scan_fill(g, cleared);
    for (std::size_t i = 0; i < cells; ++i) {
      if (i % 4096 == 0) check_cancelled();
      if (done[i] && g.material[i] == CellState::Uncut) g.material[i] = CellState::Cleared;
    }
  }
  g.centre_mask = scan_fill(g, centre);
  {
    const std::vector<std::uint32_t> field = chamfer_field(g.centre_mask, g.columns, g.rows);
    fill_in_slices(g.centre_depth, cells, 0.0f);
    for (std::size_t i = 0; i < cells; ++i) {
      if (i % 4096 == 0) check_cancelled();
      g.centre_depth[i] = static_cast<float>(field[i] * cs / 3);
    }
    for (std::size_t i = 0; i < cells; ++i) {
      if (i % 4096 == 0) check_cancelled();
      if (g.centre_mask[i]) g.seeds.push_back(static_cast<CellIndex>(i));
    }
    g.seeds = deepest_first(std::move(g.seeds), field);
  }
  g.footprint_ring = ring_of(std::max(r - cs, r / 2));
  g.engagement_ring = ring_of(r + cs);
  fill_in_slices(g.visited, cells, std::uint8_t{0});
  for (std::size_t i = 0; i < cells; ++i) {
    if (i % 4096 == 0) check_cancelled();
    if (is_frontier_cell(g, static_cast<CellIndex>(i))) g.frontier.push_back(static_cast<CellIndex>(i));
  }
  return std::optional<AdaptiveGrid>{std::move(g)};
}

namespace {

RingRun box_of(const RingOffsets& ring, std::size_t from, std::size_t to) {
  RingRun box{ring[from].x, ring[from].x, ring[from].y, ring[from].y};
  for (std::size_t k = from + 1; k < to; ++k) {
    box.min_x = std::min(box.min_x, ring[k].x);
    box.max_x = std::max(box.max_x, ring[k].x);
    box.min_y = std::min(box.min_y, ring[k].y);
    box.max_y = std::max(box.max_y, ring[k].y);
  }
  return box;
}

RingRuns runs_of(const RingOffsets& ring) {
  RingRuns out;
  out.whole = box_of(ring, 0, kRingSamples);
  for (std::size_t k = 0; k < kRingRuns; ++k) out.runs[k] = box_of(ring, k * kRunSamples, (k + 1) * kRunSamples);
  return out;
}

// Past these no point is placed: the grid's coordinates in cells, and so the
// rounding of every lookup, stay far within what the reach's margin absorbs.
constexpr double kPlaceLimit = 16777216.0;  // 2^24 cells
constexpr double kPlaceScale = static_cast<double>(std::int64_t{1} << kPlaceBits);

// floor(v) for |v| well within an int64.
std::int64_t fixed_floor(double v) {
  const auto t = static_cast<std::int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}

// The bounds of what offset o adds to a point's place, in units of the place:
// a sample's cell coordinate is the floor of the point's coordinate plus the
// offset's, each in cells, to within about 2^-23 cells where points are
// placed; the place is floored, so the high bound adds one unit for its
// fraction, and two units more either side absorb the roundings.
CellReach reach_of(const Point2D& o, double inverse) {
  const double x = o.x * inverse * kPlaceScale;
  const double y = o.y * inverse * kPlaceScale;
  CellReach r;
  r.x_lo = static_cast<std::int64_t>(std::floor(x)) - 2;
  r.x_hi = static_cast<std::int64_t>(std::ceil(x)) + 3;
  r.y_lo = static_cast<std::int64_t>(std::floor(y)) - 2;
  r.y_hi = static_cast<std::int64_t>(std::ceil(y)) + 3;
  return r;
}

CellReach reach_union(const CellReach& a, const CellReach& b) {
  return {std::min(a.x_lo, b.x_lo), std::max(a.x_hi, b.x_hi), std::min(a.y_lo, b.y_lo), std::max(a.y_hi, b.y_hi)};
}

RingCells cells_of(const RingOffsets& ring, double inverse) {
  RingCells out;
  out.samples.reserve(kRingSamples);
  for (const Point2D& o : ring) out.samples.push_back(reach_of(o, inverse));
  out.whole = out.samples[0];
  for (std::size_t k = 0; k < kRingRuns; ++k) {
    CellReach run = out.samples[k * kRunSamples];
    for (std::size_t j = k * kRunSamples + 1; j < (k + 1) * kRunSamples; ++j) run = reach_union(run, out.samples[j]);
    out.runs[k] = run;
    out.whole = reach_union(out.whole, run);
  }
  return out;
}

// Whether points about the grid can be placed: its origin within the place
// limit, in cells, and the rings a small part of it.
bool can_place(const AdaptiveGrid& grid) {
  const double inverse = grid.inverse_cell_size;
  const double reach = (std::fabs(grid.context.radius) + grid.cell_size) * inverse;
  return std::isfinite(inverse) && inverse > 0 && std::fabs(grid.origin_x * inverse) <= kPlaceLimit &&
         std::fabs(grid.origin_y * inverse) <= kPlaceLimit && reach <= 65536.0;
}

}  // namespace

void build_uncut_index(AdaptiveGrid& grid) {
  UncutIndex& index = grid.uncut_index;
  index.words_per_row = 0;
  index.bits.clear();
  const std::uint32_t words = (grid.columns + 63) / 64;
  const std::size_t cells = static_cast<std::size_t>(grid.columns) * grid.rows;
  if (words == 0 || grid.rows == 0 || grid.material.size() != cells) return;
  fill_in_slices(index.bits, static_cast<std::size_t>(words) * grid.rows, std::uint64_t{0});
  for (std::uint32_t row = 0; row < grid.rows; ++row) {
    check_cancelled();
    const std::size_t base = static_cast<std::size_t>(row) * grid.columns;
    std::uint64_t* line = index.bits.data() + static_cast<std::size_t>(row) * words;
    for (std::uint32_t column = 0; column < grid.columns; ++column) {
      if (grid.material[base + column] == CellState::Uncut) line[column >> 6] |= std::uint64_t{1} << (column & 63);
    }
  }
  index.footprint = runs_of(grid.footprint_ring);
  index.engagement = runs_of(grid.engagement_ring);
  index.placed = can_place(grid);
  if (index.placed) {
    index.footprint_cells = cells_of(grid.footprint_ring, grid.inverse_cell_size);
    index.engagement_cells = cells_of(grid.engagement_ring, grid.inverse_cell_size);
  }
  index.words_per_row = words;
}

UncutIndexScope::UncutIndexScope(AdaptiveGrid& grid) : grid_(grid), owner_(!grid.uncut_index.active()) {
  if (owner_) build_uncut_index(grid_);
}

UncutIndexScope::~UncutIndexScope() {
  if (!owner_) return;
  grid_.uncut_index.words_per_row = 0;
  grid_.uncut_index.bits = {};
}

void set_cell_state(AdaptiveGrid& grid, CellIndex index, CellState state) {
  grid.material[index] = state;
  UncutIndex& uncut = grid.uncut_index;
  if (!uncut.active()) return;
  const std::uint32_t column = index % grid.columns;
  const std::uint32_t row = index / grid.columns;
  std::uint64_t& word = uncut.bits[static_cast<std::size_t>(row) * uncut.words_per_row + (column >> 6)];
  const std::uint64_t bit = std::uint64_t{1} << (column & 63);
  word = state == CellState::Uncut ? (word | bit) : (word & ~bit);
}

namespace {

// The cells, clamped to the grid, that points of a box can fall in.
struct CellSpan {
  std::uint32_t c0 = 0;
  std::uint32_t c1 = 0;
  std::uint32_t r0 = 0;
  std::uint32_t r1 = 0;
  // The box lies on the grid; past it are samples never uncut.
  bool inside = false;
};

enum class SpanOf : std::uint8_t { unknown, off_grid, on_grid };

// The span of columns [c_lo, c_hi] x rows [r_lo, r_hi], whole numbers.
SpanOf span_of_cells(const AdaptiveGrid& grid, std::int64_t c_lo, std::int64_t c_hi, std::int64_t r_lo,
                     std::int64_t r_hi, CellSpan& span) {
  const auto columns = static_cast<std::int64_t>(grid.columns);
  const auto rows = static_cast<std::int64_t>(grid.rows);
  if (c_hi < 0 || r_hi < 0 || c_lo >= columns || r_lo >= rows) return SpanOf::off_grid;
  span.inside = c_lo >= 0 && r_lo >= 0 && c_hi < columns && r_hi < rows;
  span.c0 = static_cast<std::uint32_t>(std::max<std::int64_t>(c_lo, 0));
  span.c1 = static_cast<std::uint32_t>(std::min(c_hi, columns - 1));
  span.r0 = static_cast<std::uint32_t>(std::max<std::int64_t>(r_lo, 0));
  span.r1 = static_cast<std::uint32_t>(std::min(r_hi, rows - 1));
  return SpanOf::on_grid;
}

SpanOf span_of_box(const AdaptiveGrid& grid, double x_lo, double x_hi, double y_lo, double y_hi, CellSpan& span) {
  // A sample's cell is the floor of its offset over the cell size; the bounds
  // are floored the same way, by a multiplication that may land one cell off
  // near a whole number, and widened by that one cell.
  const double inverse = grid.inverse_cell_size;
  const double c_lo = grid_floor((x_lo - grid.origin_x) * inverse) - 1;
  const double c_hi = grid_floor((x_hi - grid.origin_x) * inverse) + 1;
  const double r_lo = grid_floor((y_lo - grid.origin_y) * inverse) - 1;
  const double r_hi = grid_floor((y_hi - grid.origin_y) * inverse) + 1;
  if (!(c_lo <= c_hi) || !(r_lo <= r_hi)) return SpanOf::unknown;  // NaN: no claim
  if (c_hi < 0 || r_hi < 0 || c_lo >= grid.columns || r_lo >= grid.rows) return SpanOf::off_grid;
  span.inside = c_lo >= 0 && r_lo >= 0 && c_hi < grid.columns && r_hi < grid.rows;
  span.c0 = static_cast<std::uint32_t>(std::max(c_lo, 0.0));
  span.c1 = static_cast<std::uint32_t>(std::min(c_hi, static_cast<double>(grid.columns - 1)));
  span.r0 = static_cast<std::uint32_t>(std::max(r_lo, 0.0));
  span.r1 = static_cast<std::uint32_t>(std::min(r_hi, static_cast<double>(grid.rows - 1)));
  return SpanOf::on_grid;
}

// Where a span's bits lie: its first row's words, the row stride, the first
// and last word of a row and the masks of the span's bits in them.
struct SpanWords {
  std::size_t stride;
  const std::uint64_t* line;
  std::uint32_t w0, w1;
  std::uint64_t first, last;
};

SpanWords span_words(const UncutIndex& index, const CellSpan& span) {
  const std::size_t stride = index.words_per_row;
  return {stride,
          index.bits.data() + static_cast<std::size_t>(span.r0) * stride,
          span.c0 >> 6,
          span.c1 >> 6,
          ~std::uint64_t{0} << (span.c0 & 63),
          ~std::uint64_t{0} >> (63 - (span.c1 & 63))};
}

// Both scan the rows of the span without a branch per word: the boxes of the
// ring runs are a few rows of one or two words, where deciding early costs
// more than it saves.
BoxUncut span_uncut(const UncutIndex& index, const CellSpan& span) {
  const auto [stride, line0, w0, w1, first, last] = span_words(index, span);
  const std::uint64_t* line = line0;
  // Any bit of the span set, and every one: the bits outside it count as set.
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  if (w0 == w1) {
    const std::uint64_t mask = first & last;
    for (std::uint32_t row = span.r0; row <= span.r1; ++row, line += stride) {
      any |= line[w0] & mask;
      all &= line[w0] | ~mask;
    }
  } else {
    for (std::uint32_t row = span.r0; row <= span.r1; ++row, line += stride) {
      any |= (line[w0] & first) | (line[w1] & last);
      all &= (line[w0] | ~first) & (line[w1] | ~last);
      for (std::uint32_t w = w0 + 1; w < w1; ++w) {
        any |= line[w];
        all &= line[w];
      }
      if (any != 0 && all != ~std::uint64_t{0}) break;  // some: nothing more to learn
    }
  }
  if (any == 0) return BoxUncut::none;
  return span.inside && all == ~std::uint64_t{0} ? BoxUncut::all : BoxUncut::some;
}

bool span_holds_uncut(const UncutIndex& index, const CellSpan& span) {
  const auto [stride, line0, w0, w1, first, last] = span_words(index, span);
  const std::uint64_t* line = line0;
  std::uint64_t any = 0;
  if (w0 == w1) {
    const std::uint64_t mask = first & last;
    for (std::uint32_t row = span.r0; row <= span.r1; ++row, line += stride) any |= line[w0] & mask;
    return any != 0;
  }
  for (std::uint32_t row = span.r0; row <= span.r1; ++row, line += stride) {
    any |= (line[w0] & first) | (line[w1] & last);
    for (std::uint32_t w = w0 + 1; w < w1; ++w) any |= line[w];
  }
  return any != 0;
}

}  // namespace

BoxUncut box_uncut(const AdaptiveGrid& grid, double x_lo, double x_hi, double y_lo, double y_hi) {
  const UncutIndex& index = grid.uncut_index;
  if (!index.active()) return BoxUncut::some;
  CellSpan span;
  const SpanOf of = span_of_box(grid, x_lo, x_hi, y_lo, y_hi, span);
  if (of == SpanOf::unknown) return BoxUncut::some;
  if (of == SpanOf::off_grid) return BoxUncut::none;
  return span_uncut(index, span);
}

bool box_may_hold_uncut(const AdaptiveGrid& grid, double x_lo, double x_hi, double y_lo, double y_hi) {
  const UncutIndex& index = grid.uncut_index;
  if (!index.active()) return true;
  CellSpan span;
  const SpanOf of = span_of_box(grid, x_lo, x_hi, y_lo, y_hi, span);
  if (of == SpanOf::unknown) return true;
  if (of == SpanOf::off_grid) return false;
  return span_holds_uncut(index, span);
}

namespace {

// The samples of one ring about a point, over the uncut index: the state of
// the boxes of its runs and whether each sample is over an uncut cell. Where
// the point is placed (see place_of) the cells follow from whole numbers, and
// a sample lookup falls back on the cell lookup only for a sample within a
// few millionths of a cell of a cell edge; otherwise the boxes of the offsets
// and each sample's cell are looked up as without a place. The answers are
// the same either way.
class RingProbe {
 public:
  RingProbe(const AdaptiveGrid& grid, const RingOffsets& ring, const RingRuns& runs, const RingCells& cells,
            const Point2D& p)
      : grid_(grid), index_(grid.uncut_index), ring_(ring), runs_(runs), cells_(cells), p_(p) {
    placed_ = place_of(p);
  }

  BoxUncut run(std::size_t k) const {
    if (!placed_)
      return box_uncut(grid_, p_.x + runs_.runs[k].min_x, p_.x + runs_.runs[k].max_x, p_.y + runs_.runs[k].min_y,
                       p_.y + runs_.runs[k].max_y);
    CellSpan span;
    if (placed_span(cells_.runs[k], span) == SpanOf::off_grid) return BoxUncut::none;
    return span_uncut(index_, span);
  }

  bool whole_may_hold_uncut() const {
    if (!placed_)
      return box_may_hold_uncut(grid_, p_.x + runs_.whole.min_x, p_.x + runs_.whole.max_x, p_.y + runs_.whole.min_y,
                                p_.y + runs_.whole.max_y);
    CellSpan span;
    if (placed_span(cells_.whole, span) == SpanOf::off_grid) return false;
    return span_holds_uncut(index_, span);
  }

  bool sample(std::size_t j) const {
    if (placed_) {
      const CellReach& reach = cells_.samples[j];
      const std::int64_t column = (x_ + reach.x_lo) >> kPlaceBits;
      const std::int64_t row = (y_ + reach.y_lo) >> kPlaceBits;
      if (column == (x_ + reach.x_hi) >> kPlaceBits && row == (y_ + reach.y_hi) >> kPlaceBits) {
        if (static_cast<std::uint64_t>(column) >= grid_.columns || static_cast<std::uint64_t>(row) >= grid_.rows) {
          return false;
        }
        const auto c = static_cast<std::size_t>(column);
        const std::uint64_t word = index_.bits[static_cast<std::size_t>(row) * index_.words_per_row + (c >> 6)];
        return ((word >> (c & 63)) & 1) != 0;
      }
    }
    return is_uncut_at(grid_, {p_.x + ring_[j].x, p_.y + ring_[j].y});
  }

 private:
  // The point's cell coordinates floored to 2^-kPlaceBits of a cell, where
  // they are within kPlaceLimit of the origin on a grid that places points.
  bool place_of(const Point2D& p) {
    if (!index_.placed) return false;
    const double x = (p.x - grid_.origin_x) * grid_.inverse_cell_size;
    const double y = (p.y - grid_.origin_y) * grid_.inverse_cell_size;
    if (!(std::fabs(x) <= kPlaceLimit && std::fabs(y) <= kPlaceLimit)) return false;
    x_ = fixed_floor(x * kPlaceScale);
    y_ = fixed_floor(y * kPlaceScale);
    return true;
  }

  SpanOf placed_span(const CellReach& reach, CellSpan& span) const {
    return span_of_cells(grid_, (x_ + reach.x_lo) >> kPlaceBits, (x_ + reach.x_hi) >> kPlaceBits,
                         (y_ + reach.y_lo) >> kPlaceBits, (y_ + reach.y_hi) >> kPlaceBits, span);
  }

  const AdaptiveGrid& grid_;
  const UncutIndex& index_;
  const RingOffsets& ring_;
  const RingRuns& runs_;
  const RingCells& cells_;
  Point2D p_;
  bool placed_ = false;
  std::int64_t x_ = 0;
  std::int64_t y_ = 0;
};

RingProbe footprint_probe(const AdaptiveGrid& grid, const Point2D& p) {
  return {grid, grid.footprint_ring, grid.uncut_index.footprint, grid.uncut_index.footprint_cells, p};
}

RingProbe engagement_probe(const AdaptiveGrid& grid, const Point2D& p) {
  return {grid, grid.engagement_ring, grid.uncut_index.engagement, grid.uncut_index.engagement_cells, p};
}

}  // namespace

Point2D cell_centre(const AdaptiveGrid& grid, CellIndex index) {
  const std::uint32_t column = index % grid.columns;
  const std::uint32_t row = index / grid.columns;
  return {grid.origin_x + (column + 0.5) * grid.cell_size, grid.origin_y + (row + 0.5) * grid.cell_size};
}

bool in_centre_mask(const AdaptiveGrid& grid, const Point2D& p) {
  const auto cell = cell_of(grid, p);
  return cell && grid.centre_mask[*cell] != 0;
}

double centre_depth_at(const AdaptiveGrid& grid, const Point2D& p) {
  const auto cell = cell_of(grid, p);
  return cell ? static_cast<double>(grid.centre_depth[*cell]) : 0.0;
}

void clear_swept_segment(AdaptiveGrid& grid, const Point2D& a, const Point2D& b) {
  if (!finite(a) || !finite(b)) return;
  const double r = grid.context.radius;
  const double cs = grid.cell_size;
  const std::uint32_t c0 = clamp_cell(std::floor((std::min(a.x, b.x) - r - grid.origin_x) / cs), grid.columns);
  const std::uint32_t c1 = clamp_cell(std::floor((std::max(a.x, b.x) + r - grid.origin_x) / cs), grid.columns);
  const std::uint32_t r0 = clamp_cell(std::floor((std::min(a.y, b.y) - r - grid.origin_y) / cs), grid.rows);
  const std::uint32_t r1 = clamp_cell(std::floor((std::max(a.y, b.y) + r - grid.origin_y) / cs), grid.rows);
  const double ux = b.x - a.x;
  const double uy = b.y - a.y;
  const double length2 = ux * ux + uy * uy;
  const double r2 = r * r;
  grid.swept.clear();
  // Clears the uncut cell at (column, row) if its centre is within the
  // cutter's reach of the move.
  const auto sweep = [&](std::uint32_t column, std::uint32_t row, double py) {
    const std::size_t index = static_cast<std::size_t>(row) * grid.columns + column;
    const double px = grid.origin_x + (column + 0.5) * cs;
    const double t = length2 > 0 ? std::clamp(((px - a.x) * ux + (py - a.y) * uy) / length2, 0.0, 1.0) : 0.0;
    const double dx = px - a.x - t * ux;
    const double dy = py - a.y - t * uy;
    if (dx * dx + dy * dy <= r2) {
      set_cell_state(grid, static_cast<CellIndex>(index), CellState::Cleared);
      grid.swept.push_back(static_cast<CellIndex>(index));
    }
  };
  const UncutIndex& uncut = grid.uncut_index;
  if (uncut.active()) {
    // Only the uncut cells of the box, most of it being cut already, found
    // from the bitmap word by word in the order the cells run.
    const std::uint32_t w0 = c0 >> 6;
    const std::uint32_t w1 = c1 >> 6;
    const std::uint64_t first = ~std::uint64_t{0} << (c0 & 63);
    const std::uint64_t last = ~std::uint64_t{0} >> (63 - (c1 & 63));
    for (std::uint32_t row = r0; row <= r1; ++row) {
      const double py = grid.origin_y + (row + 0.5) * cs;
      const std::uint64_t* line = uncut.bits.data() + static_cast<std::size_t>(row) * uncut.words_per_row;
      for (std::uint32_t w = w0; w <= w1; ++w) {
        std::uint64_t bits = line[w];
        if (w == w0) bits &= first;
        if (w == w1) bits &= last;
        for (; bits != 0; bits &= bits - 1) {
          sweep(w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits)), row, py);
        }
      }
    }
  } else {
    for (std::uint32_t row = r0; row <= r1; ++row) {
      const double py = grid.origin_y + (row + 0.5) * cs;
      for (std::uint32_t column = c0; column <= c1; ++column) {
        if (grid.material[static_cast<std::size_t>(row) * grid.columns + column] != CellState::Uncut) continue;
        sweep(column, row, py);
      }
    }
  }
  grid.cleared_cells += grid.swept.size();
  if (grid.left_frontier != nullptr) {
    grid.left_frontier->insert(grid.left_frontier->end(), grid.swept.begin(), grid.swept.end());
  }
  if (grid.logging) grid.cleared_log.insert(grid.cleared_log.end(), grid.swept.begin(), grid.swept.end());
  for (const CellIndex index : grid.swept) {
    const std::uint32_t column = index % grid.columns;
    const std::uint32_t row = index / grid.columns;
    if (column > 0 && grid.material[index - 1] == CellState::Uncut) grid.frontier.push_back(index - 1);
    if (column + 1 < grid.columns && grid.material[index + 1] == CellState::Uncut) grid.frontier.push_back(index + 1);
    if (row > 0 && grid.material[index - grid.columns] == CellState::Uncut) {
      grid.frontier.push_back(index - grid.columns);
    }
    if (row + 1 < grid.rows && grid.material[index + grid.columns] == CellState::Uncut) {
      grid.frontier.push_back(index + grid.columns);
    }
  }
}

bool is_frontier_cell(const AdaptiveGrid& grid, CellIndex index) {
  if (grid.material[index] != CellState::Uncut) return false;
  return is_frontier_cell_in_row(grid, index, index / grid.columns);
}

unsigned footprint_uncut(const AdaptiveGrid& grid, const Point2D& p) {
  const RingOffsets& ring = grid.footprint_ring;
  unsigned n = 0;
  if (!grid.uncut_index.active()) {
    for (const Point2D& o : ring) n += is_uncut_at(grid, {p.x + o.x, p.y + o.y}) ? 1 : 0;
    return n;
  }
  const RingProbe probe = footprint_probe(grid, p);
  if (!probe.whole_may_hold_uncut()) return 0;
  for (std::size_t k = 0; k < kRingRuns; ++k) {
    const BoxUncut state = probe.run(k);
    if (state == BoxUncut::none) continue;
    if (state == BoxUncut::all) {
      n += static_cast<unsigned>(kRunSamples);
      continue;
    }
    for (std::size_t j = k * kRunSamples; j < (k + 1) * kRunSamples; ++j) n += probe.sample(j) ? 1 : 0;
  }
  return n;
}

namespace {

// The run whose span of angles holds about the direction of `hint` (none for
// a zero or non-finite hint). It only orders the look at the runs, so a
// pseudo-angle, monotonic in the angle but not proportional to it, serves.
std::optional<std::size_t> run_towards(const Point2D& hint) {
  const double ax = std::fabs(hint.x);
  const double ay = std::fabs(hint.y);
  if (!(ax + ay > 0) || !std::isfinite(ax + ay)) return std::nullopt;
  // 0 to 4 round the circle, a quarter turn each.
  const double quarter = ay / (ax + ay);
  double turn = 0.0;
  if (hint.x >= 0 && hint.y >= 0) {
    turn = quarter;
  } else if (hint.x < 0 && hint.y >= 0) {
    turn = 2 - quarter;
  } else if (hint.x < 0) {
    turn = 2 + quarter;
  } else {
    turn = 4 - quarter;
  }
  const double k = std::floor(turn * static_cast<double>(kRingRuns) / 4);
  return std::min(static_cast<std::size_t>(std::max(k, 0.0)), kRingRuns - 1);
}

// Whether any sample of footprint run k is over an uncut cell.
bool run_touches_uncut(const RingProbe& probe, std::size_t k) {
  const BoxUncut state = probe.run(k);
  if (state == BoxUncut::none) return false;
  if (state == BoxUncut::all) return true;
  for (std::size_t j = k * kRunSamples; j < (k + 1) * kRunSamples; ++j) {
    if (probe.sample(j)) return true;
  }
  return false;
}

}  // namespace

bool footprint_touches_uncut(const AdaptiveGrid& grid, const Point2D& p, const Point2D& hint) {
  const RingOffsets& ring = grid.footprint_ring;
  if (!grid.uncut_index.active()) {
    for (const Point2D& o : ring) {
      if (is_uncut_at(grid, {p.x + o.x, p.y + o.y})) return true;
    }
    return false;
  }
  // Where material is expected the run towards it mostly settles the answer
  // before the box of the whole footprint is looked at.
  const RingProbe probe = footprint_probe(grid, p);
  const std::optional<std::size_t> aimed = run_towards(hint);
  if (aimed && run_touches_uncut(probe, *aimed)) return true;
  if (!probe.whole_may_hold_uncut()) return false;
  // The other runs outwards from the hint's, alternately on either side.
  const std::size_t first = aimed.value_or(0);
  for (std::size_t n = aimed ? 1 : 0; n < kRingRuns; ++n) {
    const std::size_t side = (n + 1) / 2;
    const std::size_t k = (n % 2 == 1 ? first + side : first + kRingRuns - side) % kRingRuns;
    if (run_touches_uncut(probe, k)) return true;
  }
  return false;
}

bool footprint_is_clear(const AdaptiveGrid& grid, const Point2D& anchor, const Point2D& p) {
  return distance(anchor, p) <= 3 * grid.cell_size || !footprint_touches_uncut(grid, p);
}

namespace {

// Which of a run's samples count: none, all, or only those `wanted(o)` picks.
enum class RunWanted : std::uint8_t { none, all, some };

// The engagement samples in ring order, uncut ones only, those of runs over no
// uncut cell left out and those of runs over uncut cells only taken without a
// look at their cells; `run_wanted(k)` tells which samples of run k count,
// where it says `some` `wanted(o)` picks them. Stops when `add` says so.
template <class RunWantedOf, class Wanted, class Add>
void for_uncut_engagement(const AdaptiveGrid& grid, const Point2D& p, RunWantedOf run_wanted, Wanted wanted, Add add) {
  const RingOffsets& ring = grid.engagement_ring;
  if (!grid.uncut_index.active()) {
    for (std::size_t k = 0; k < kRingRuns; ++k) {
      const RunWanted which = run_wanted(k);
      if (which == RunWanted::none) continue;
      for (std::size_t j = k * kRunSamples; j < (k + 1) * kRunSamples; ++j) {
        const Point2D& o = ring[j];
        if (which == RunWanted::some && !wanted(o)) continue;
        if (!is_uncut_at(grid, {p.x + o.x, p.y + o.y})) continue;
        if (!add(o)) return;
      }
    }
    return;
  }
  const RingProbe probe = engagement_probe(grid, p);
  for (std::size_t k = 0; k < kRingRuns; ++k) {
    const RunWanted which = run_wanted(k);
    if (which == RunWanted::none) continue;
    // Looked up at the run's first wanted sample: runs with none cost nothing.
    std::optional<BoxUncut> state;
    for (std::size_t j = k * kRunSamples; j < (k + 1) * kRunSamples; ++j) {
      const Point2D& o = ring[j];
      if (which == RunWanted::some && !wanted(o)) continue;
      if (!state) state = probe.run(k);
      if (*state == BoxUncut::none) break;
      if (*state == BoxUncut::some && !probe.sample(j)) continue;
      if (!add(o)) return;
    }
  }
}

// The unit directions of the runs' middles, and how far ahead of abeam a
// heading must point at a run's middle for every sample of the run to lie
// ahead of it (or behind it, for the reverse): the sine of half the run's
// span, with a margin far beyond the rounding of the offsets and headings.
struct RunAims {
  std::array<Point2D, kRingRuns> middle{};
  double clear = 0.0;
  RunAims() {
    const double sample = 2 * std::numbers::pi / static_cast<double>(kRingSamples);
    const double half_span = 0.5 * static_cast<double>(kRunSamples - 1) * sample;
    for (std::size_t k = 0; k < kRingRuns; ++k) {
      const double first = static_cast<double>(k * kRunSamples);
      const double angle = (first + 0.5 * static_cast<double>(kRunSamples - 1)) * sample;
      middle[k] = {std::cos(angle), std::sin(angle)};
    }
    clear = std::sin(half_span) + 1e-6;
  }
};

const RunAims& run_aims() {
  static const RunAims aims;
  return aims;
}

}  // namespace

ForwardMaterial forward_material(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u) {
  return forward_material_within(grid, p, u, std::numeric_limits<unsigned>::max());
}

ForwardMaterial forward_material_within(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u, unsigned limit) {
  ForwardMaterial out;
  const RunAims& aims = run_aims();
  // Whole runs ahead of or behind the heading are decided without a look at
  // their samples; the samples of a run across abeam are each tested.
  const double margin = aims.clear * std::sqrt(u.x * u.x + u.y * u.y);
  const auto run_wanted = [&](std::size_t k) {
    const double aim = u.x * aims.middle[k].x + u.y * aims.middle[k].y;
    if (aim > margin) return RunWanted::all;
    if (aim < -margin) return RunWanted::none;
    return RunWanted::some;
  };
  const auto wanted = [&](const Point2D& o) { return u.x * o.x + u.y * o.y > 0; };
  const RingOffsets& ring = grid.engagement_ring;
  if (!grid.uncut_index.active()) {
    for_uncut_engagement(grid, p, run_wanted, wanted, [&](const Point2D& o) {
      ++out.count;
      out.sum.x += o.x;
      out.sum.y += o.y;
      return out.count <= limit;
    });
    return out;
  }
  // The samples counted are found first, run by run, a whole run over uncut
  // cells at once, and counting stops at the first run that takes it past
  // the limit; only a count within it is summed, sample by sample in ring
  // order, as the sum would be made one sample at a time.
  static_assert(kRunSamples <= 16);
  constexpr std::uint16_t kWholeRun = (1u << kRunSamples) - 1;
  const RingProbe probe = engagement_probe(grid, p);
  std::array<std::uint16_t, kRingRuns> counted{};
  for (std::size_t k = 0; k < kRingRuns; ++k) {
    const RunWanted which = run_wanted(k);
    if (which == RunWanted::none) continue;
    std::uint16_t bits = kWholeRun;
    if (which == RunWanted::some) {
      bits = 0;
      for (std::size_t j = 0; j < kRunSamples; ++j) {
        if (wanted(ring[k * kRunSamples + j])) bits |= static_cast<std::uint16_t>(1u << j);
      }
      if (bits == 0) continue;
    }
    const BoxUncut state = probe.run(k);
    if (state == BoxUncut::none) continue;
    if (state == BoxUncut::some) {
      for (std::uint32_t rest = bits; rest != 0; rest &= rest - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(rest));
        if (!probe.sample(k * kRunSamples + j)) bits &= static_cast<std::uint16_t>(~(1u << j));
      }
    }
    counted[k] = bits;
    out.count += static_cast<unsigned>(std::popcount(bits));
    if (out.count > limit) return out;
  }
  for (std::size_t k = 0; k < kRingRuns; ++k) {
    for (std::uint32_t rest = counted[k]; rest != 0; rest &= rest - 1) {
      const Point2D& o = ring[k * kRunSamples + static_cast<std::size_t>(std::countr_zero(rest))];
      out.sum.x += o.x;
      out.sum.y += o.y;
    }
  }
  return out;
}

unsigned forward_engagement(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u) {
  return forward_material(grid, p, u).count;
}

Point2D material_vector(const AdaptiveGrid& grid, const Point2D& p) {
  Point2D sum;
  for_uncut_engagement(
      grid, p, [](std::size_t) { return RunWanted::all; }, [](const Point2D&) { return true; },
      [&](const Point2D& o) {
        sum.x += o.x;
        sum.y += o.y;
        return true;
      });
  return sum;
}

bool keeps_clearance(const AdaptiveGrid& grid, const std::vector<Point2D>& points) {
  return path_keeps_clearance(*grid.context.boundary_index, points, grid.context.clearance);
}

bool point_keeps_clearance(const AdaptiveGrid& grid, const Point2D& p) { return keeps_clearance(grid, {p}); }

bool move_keeps_clearance(const AdaptiveGrid& grid, const Point2D& a, const Point2D& b) {
  return keeps_clearance(grid, {a, b});
}

bool segment_is_clear(const AdaptiveGrid& grid, const Point2D& anchor, const Point2D& a, const Point2D& b) {
  const double length = distance(a, b);
  // A move longer than the grid leaves the tool-centre area, which the grid
  // covers; refusing it here keeps the sampling bounded.
  const double extent = (grid.columns + grid.rows) * grid.cell_size;
  if (!(length <= extent)) return false;
  const auto n = static_cast<std::uint64_t>(std::ceil(length / grid.cell_size));
  // No uncut cell under any footprint along the move: every sample is clear.
  const RingRun& reach = grid.uncut_index.footprint.whole;
  if (!box_may_hold_uncut(grid, std::min(a.x, b.x) + reach.min_x, std::max(a.x, b.x) + reach.max_x,
                          std::min(a.y, b.y) + reach.min_y, std::max(a.y, b.y) + reach.max_y)) {
    return move_keeps_clearance(grid, a, b);
  }
  for (std::uint64_t i = 1; i <= n; ++i) {
    check_cancelled();
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const Point2D p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    if (!footprint_is_clear(grid, anchor, p)) return false;
  }
  return move_keeps_clearance(grid, a, b);
}

bool direct_link_ok(const AdaptiveGrid& grid, const Point2D& a, const Point2D& b) {
  const double length = distance(a, b);
  if (length <= 1e-9) return true;
  if (!(length <= 8 * grid.context.radius)) return false;
  const Point2D u{(b.x - a.x) / length, (b.y - a.y) / length};
  const auto n = static_cast<std::uint64_t>(std::ceil(length / grid.cell_size));
  for (std::uint64_t i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const Point2D p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    if (forward_material_within(grid, p, u, grid.max_engagement).count > grid.max_engagement) return false;
  }
  return move_keeps_clearance(grid, a, b);
}

}  // namespace carvolane
