#include "cam/pocket/adaptive/adaptive_stepping.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cam/pocket/adaptive/adaptive_links.hpp"
#include "common/cancellation.hpp"

namespace carvolane {
namespace {

constexpr int kHeadingSteps = 15;  // headings i = -15..15, 6 degrees apart

struct Turns {
  std::array<double, 2 * kHeadingSteps + 1> cos{};
  std::array<double, 2 * kHeadingSteps + 1> sin{};
  Turns() {
    for (int i = -kHeadingSteps; i <= kHeadingSteps; ++i) {
      const double angle = i * std::numbers::pi / 30;
      cos[i + kHeadingSteps] = std::cos(angle);
      sin[i + kHeadingSteps] = std::sin(angle);
    }
  }
};

const Turns& turns() {
  static const Turns t;
  return t;
}

struct Directions16 {
  std::array<Point2D, 16> unit{};
  Directions16() {
    for (unsigned m = 0; m < 16; ++m) {
      const double angle = m * 2 * std::numbers::pi / 16;
      unit[m] = {std::cos(angle), std::sin(angle)};
    }
  }
};

const Directions16& directions16() {
  static const Directions16 d;
  return d;
}

struct Start {
  Point2D c;
  Point2D u;
  std::optional<CellIndex> cell;
  // The link found while choosing this start, valid until the grid changes.
  std::optional<Link> link;
  // Its link search already failed on this grid: it is reached by a lift.
  bool link_failed = false;
};

double squared_distance(const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// Heading with the material S on the milling side.
Point2D heading_for(const AdaptiveGrid& grid, const Point2D& s) {
  const double length = std::sqrt(s.x * s.x + s.y * s.y);
  return grid.context.climb ? Point2D{-s.y / length, s.x / length} : Point2D{s.y / length, -s.x / length};
}

double length_of(const Point2D& s) { return std::sqrt(s.x * s.x + s.y * s.y); }

// Nearer first, then the lower direction or cell: the order of the pairs' own
// operator<, without its three-way comparison.
struct Nearer {
  template <class Index>
  bool operator()(const std::pair<double, Index>& a, const std::pair<double, Index>& b) const {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  }
};

// A start beside frontier cell F at radius rho: the usable direction nearest
// to `position` (ties to the lower direction). None, with `abandoned` set, if
// `abandon` says so first.
std::optional<Start> near_start_at(const AdaptiveGrid& grid, const Point2D& centre, double rho, const Point2D& position,
                                   CellIndex cell, const Abandon& abandon, bool& abandoned) {
  std::array<std::pair<double, unsigned>, 16> order{};
  std::array<Point2D, 16> points{};
  // The tests on the tool-centre area and its depth never change: directions
  // that fail them are left out before the rest are put in order.
  std::size_t count = 0;
  for (unsigned m = 0; m < 16; ++m) {
    const Point2D& d = directions16().unit[m];
    points[m] = {centre.x + rho * d.x, centre.y + rho * d.y};
    const auto c_cell = cell_of(grid, points[m]);
    if (!c_cell || !grid.centre_mask[*c_cell]) continue;
    if (!(grid.centre_depth[*c_cell] >= grid.min_start_depth)) continue;
    order[count++] = {squared_distance(points[m], position), m};
  }
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count));
  for (std::size_t n = 0; n < count; ++n) {
    if (abandon.now()) {
      abandoned = true;
      return std::nullopt;
    }
    const unsigned m = order[n].second;
    const Point2D& c = points[m];
    // The frontier cell lies just beyond the footprint, towards the centre.
    const Point2D& d = directions16().unit[m];
    if (footprint_touches_uncut(grid, c, {-d.x, -d.y})) continue;
    const Point2D s = material_vector(grid, c);
    if (!(length_of(s) > 1e-12)) continue;
    const Point2D u = heading_for(grid, s);
    if (!has_adaptive_step(grid, c, u)) continue;
    if (!point_keeps_clearance(grid, c)) continue;
    return Start{c, u, cell, std::nullopt};
  }
  return std::nullopt;
}

// The near start beside frontier cell f, at the first radius that has one.
std::optional<Start> near_start_of(const AdaptiveGrid& grid, CellIndex f, const Point2D& position,
                                   const Abandon& abandon, bool& abandoned) {
  const Point2D centre = cell_centre(grid, f);
  for (const double factor : {0.5, 1.5, 3.0}) {
    auto start =
        near_start_at(grid, centre, grid.context.radius + factor * grid.cell_size, position, f, abandon, abandoned);
    if (start || abandoned) return start;
  }
  return std::nullopt;
}

std::optional<Start> near_start_of(const AdaptiveGrid& grid, CellIndex f, const Point2D& position) {
  bool abandoned = false;
  return near_start_of(grid, f, position, Abandon{}, abandoned);
}

// A pause in a spin-wait, easing the core for its other thread.
void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Looks for the near starts of a cycle's nearest frontier cells on a second
// thread while the cycle takes them in order, so that the search for the
// first usable one, and its link searches, find most of them measured; and
// while the cycle searches a link it tests the link to the next start it
// finds, in scratch of its own: a cycle whose links fail spends most of its
// time in those searches, one after the other, each far longer than one
// that succeeds. Before the cycle opens, while its frontier is pruned and
// put in order, it marks the cells about the path's end that have no start.
// The grid is only read until the cycle ends (link searches write their own
// scratch alone), and every start and link is what the cycle alone would
// find, so the choice is the same as without the scout.
class StartScout {
 public:
  // Throws std::bad_alloc, before any thread starts, when its tables do not
  // fit, and std::system_error when no thread can be had.
  explicit StartScout(const AdaptiveGrid& grid)
      : grid_(grid),
        startless_(zeros(grid.material.size())),
        nearest_(nearest_offsets()),
        thread_([this](const std::stop_token& stop) { run(stop); }) {}

  ~StartScout() {
    thread_.request_stop();
    prescan_.store(kIdle);
    job_.store(kStopped);
    bell_.fetch_add(1);
    bell_.notify_all();
  }

  StartScout(const StartScout&) = delete;
  StartScout& operator=(const StartScout&) = delete;

  // Tells the scout a cycle opens soon, its nearest cells ordered from
  // `position`: while the frontier is put in order the scout measures the
  // frontier cells about that point, nearest first, and marks those with no
  // start (which holds from any position), so that the cycle finds most of
  // its first cells already measured.
  void soon(const Point2D& position) {
    std::uint32_t upcoming = cycle_ + 1;
    if (upcoming == kStopped) upcoming = 1;
    // Past a wrap a mark could be an old cycle's: marks are no longer made.
    if (upcoming == 1 && cycle_ != kIdle) marking_.store(false);
    if (marking_.load()) {
      prescan_position_ = position;
      prescan_.store(upcoming);
    }
    soon_.store(true);
    ring();
  }

  // Opens a cycle over the first `count` cells of `ordered` from `position`,
  // where the current path ends when `links` is set (starts are then tested
  // for a link from there).
  void open(const std::vector<std::pair<double, CellIndex>>& ordered, std::size_t count, const Point2D& position,
            bool links) {
    ordered_ = &ordered;
    count_ = std::min(count, kNearStartCells);
    position_ = position;
    links_ = links;
    // The grid stands still until close(); a scan of it still under way may
    // go on as long, and its marks stay true, but it ends at its next look.
    prescan_.store(kIdle);
    linking_.store(kNotLinking);
    next_.store(0);
    if (++cycle_ == kStopped) cycle_ = 1;
    job_.store(cycle_);
    soon_.store(false);
    ring();
  }

  // The near start of the i-th cell. A cell the scout has not taken is
  // measured here. While the scout measures it, the next cells no one has
  // taken are measured here, kAhead at most: a scout held up by other work on
  // its core would have this thread measure the whole list ahead. Past those
  // the scout is waited for a few microseconds, about what a measurement
  // takes, and then the cell is measured here as well.
  std::optional<Start> take(std::size_t i) {
    Slot& slot = slots_[i];
    const auto ready = [&] { return slot.ready.load(std::memory_order_acquire) == cycle_; };
    if (!ready() && claim(slot, cycle_)) return start_of((*ordered_)[i].second, cycle_);
    while (!ready()) {
      const std::size_t j = next_.fetch_add(1);
      if (j < count_ && j <= i + kAhead) {
        if (claim(slots_[j], cycle_)) (void)measure(j, cycle_, Abandon{});
        continue;
      }
      for (unsigned n = 0; n < kSpins && !ready(); ++n) spin_pause();
      if (!ready()) return start_of((*ordered_)[i].second, cycle_);
    }
    if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
    return std::move(slot.start);
  }

  // While the cycle searches the link to the i-th cell's start itself.
  void linking(std::size_t i) { linking_.store(i); }
  void linked() { linking_.store(kNotLinking); }

  // The link test of the i-th cell's start when the scout has begun it,
  // waited for; none when it has not (the caller searches, and the scout
  // leaves it alone), when the scout seems held up, or when its search
  // failed with an error.
  std::optional<std::optional<Link>> link(std::size_t i) {
    Slot& slot = slots_[i];
    if (claim_link(slot, cycle_)) return std::nullopt;
    const auto ready = [&] { return slot.link_ready.load(std::memory_order_acquire) == cycle_; };
    // Spun for, not yielded: on a busy machine a yield can cost this thread
    // its processor for longer than the search. A scout whose search stops
    // counting its beat is held up (off its processor), and not waited for.
    std::uint32_t beat = beat_.load(std::memory_order_relaxed);
    auto moved = std::chrono::steady_clock::now();
    for (unsigned n = 1; !ready(); ++n) {
      spin_pause();
      if (n % 64 != 0) continue;
      const auto now = std::chrono::steady_clock::now();
      if (const std::uint32_t b = beat_.load(std::memory_order_relaxed); b != beat) {
        beat = b;
        moved = now;
      } else if (now - moved > kStalled && !ready()) {
        return std::nullopt;
      }
    }
    if (!slot.link_usable) return std::nullopt;
    return std::move(slot.link);
  }

  // Ends the cycle: once this returns the scout reads the grid no more. The
  // scout gives up its measurement at the next direction, so this is mostly
  // short; a scout held up longer (by other work on its core) is waited for
  // asleep, not spun for.
  void close() {
    prescan_.store(kIdle);
    job_.store(kIdle);
    for (unsigned n = 0; n < kSpins; ++n) {
      if (inside_.load() != cycle_) return;
      spin_pause();
    }
    // Either this sees the scout gone or the scout sees this waiting.
    closing_.store(true);
    for (std::uint32_t in = inside_.load(); in == cycle_; in = inside_.load()) inside_.wait(in);
    closing_.store(false);
  }

 private:
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kStopped = ~std::uint32_t{0};
  // Pauses a waiting thread spins before it sleeps, a few microseconds: a
  // cycle's cutting lasts a hundred or more, and a spinning scout would take
  // them from whatever else the core has to run.
  static constexpr unsigned kSpins = 1u << 8;
  // Longer than a cycle takes to put its frontier in order.
  static constexpr std::chrono::microseconds kAwake{500};
  // Far longer than a link search goes between two beats; past it the scout
  // is taken to be held up, and the search is made here.
  static constexpr std::chrono::microseconds kStalled{100};
  static constexpr std::size_t kAhead = 16;
  static constexpr std::size_t kNotLinking = ~std::size_t{0};
  // How far about the position the prescan looks for frontier cells: well
  // past where a cycle's first usable start mostly lies.
  static constexpr std::int32_t kPrescanReach = 64;

  struct Slot {
    // The cycle whose measurement of this cell someone has begun.
    std::atomic<std::uint32_t> claimed{0};
    std::atomic<std::uint32_t> ready{0};
    std::optional<Start> start;
    std::exception_ptr failure;
    // The cycle whose link test of this start someone has begun, and the
    // cycle it is ready for.
    std::atomic<std::uint32_t> link_claimed{0};
    std::atomic<std::uint32_t> link_ready{0};
    std::optional<Link> link;
    bool link_usable = false;
  };

  // Whether this thread is the first to take the slot in this cycle.
  static bool claim(Slot& slot, std::uint32_t cycle) {
    std::uint32_t seen = slot.claimed.load(std::memory_order_relaxed);
    return seen != cycle && slot.claimed.compare_exchange_strong(seen, cycle);
  }

  static bool claim_link(Slot& slot, std::uint32_t cycle) {
    std::uint32_t seen = slot.link_claimed.load(std::memory_order_relaxed);
    return seen != cycle && slot.link_claimed.compare_exchange_strong(seen, cycle);
  }

  // The start found, if any: the slot's own may be taken as soon as it is
  // ready.
  std::optional<Point2D> measure(std::size_t j, std::uint32_t cycle, const Abandon& abandon) {
    Slot& slot = slots_[j];
    bool abandoned = false;
    slot.failure = nullptr;
    std::optional<Point2D> found;
    try {
      slot.start = start_of((*ordered_)[j].second, cycle, abandon, abandoned);
      if (slot.start) found = slot.start->c;
    } catch (...) {
      slot.failure = std::current_exception();
    }
    // An abandoned measurement is never taken: its cycle is over.
    if (!abandoned) slot.ready.store(cycle, std::memory_order_release);
    return abandoned ? std::nullopt : found;
  }

  void search_link(std::size_t j, std::uint32_t cycle, const Abandon& abandon, const Point2D& c) {
    Slot& slot = slots_[j];
    if (!claim_link(slot, cycle)) return;
    bool abandoned = false;
    try {
      slot.link = link_search_in(grid_, scratch_, position_, c, abandon, abandoned);
      slot.link_usable = true;
    } catch (...) {
      slot.link_usable = false;
    }
    if (!abandoned) slot.link_ready.store(cycle, std::memory_order_release);
  }

  static ZeroedArray<std::uint32_t> zeros(std::size_t n) {
    ZeroedArray<std::uint32_t> out;
    out.assign_zeros(n);
    return out;
  }

  // Cell offsets within kPrescanReach cells of a cell, nearest first (then
  // in row order): the order the nearest frontier cells come in, near enough.
  static std::vector<std::pair<std::int32_t, std::int32_t>> nearest_offsets() {
    constexpr std::int32_t reach = kPrescanReach;
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::int32_t dy = -reach; dy <= reach; ++dy) {
      for (std::int32_t dx = -reach; dx <= reach; ++dx) {
        if (dx * dx + dy * dy <= reach * reach) out.emplace_back(dx, dy);
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
    });
    return out;
  }

  // Whether cell w was found to have no start on this cycle's grid.
  bool startless(CellIndex w, std::uint32_t cycle) {
    return marking_.load(std::memory_order_relaxed) &&
           std::atomic_ref<std::uint32_t>(startless_[w]).load(std::memory_order_acquire) == cycle;
  }

  std::optional<Start> start_of(CellIndex w, std::uint32_t cycle, const Abandon& abandon, bool& abandoned) {
    if (startless(w, cycle)) return std::nullopt;
    return near_start_of(grid_, w, position_, abandon, abandoned);
  }

  std::optional<Start> start_of(CellIndex w, std::uint32_t cycle) {
    bool abandoned = false;
    return start_of(w, cycle, Abandon{}, abandoned);
  }

  // The frontier cells about the prescan's position, nearest first, each
  // measured and marked if it has no start, until the cycle opens. A cell
  // the cycle will not look at costs only the time. The grid is read as the
  // pruning reads it: nothing writes it until the cycle closes.
  void prescan(std::uint32_t cycle) {
    inside_.store(cycle);
    // After entering: either close() sees the scout inside or the scout sees
    // the request withdrawn.
    if (prescan_.load() == cycle) {
      const Abandon abandon{&prescan_, cycle, &beat_};
      const Point2D position = prescan_position_;
      const auto at = cell_of(grid_, position);
      std::size_t measured = 0;
      if (at) {
        const auto columns = static_cast<std::int64_t>(grid_.columns);
        const auto rows = static_cast<std::int64_t>(grid_.rows);
        const std::int64_t column = *at % grid_.columns;
        const std::int64_t row = *at / grid_.columns;
        for (const auto& [dx, dy] : nearest_) {
          if (measured == kNearStartCells) break;
          const std::int64_t c = column + dx;
          const std::int64_t r = row + dy;
          if (c < 0 || r < 0 || c >= columns || r >= rows) continue;
          const auto w = static_cast<CellIndex>(r * columns + c);
          if (grid_.visited[w] != 0 || !is_frontier_cell_in_row(grid_, w, static_cast<std::uint32_t>(r))) continue;
          if (abandon.now()) break;
          ++measured;
          bool abandoned = false;
          std::optional<Start> start;
          try {
            start = near_start_of(grid_, w, position, abandon, abandoned);
          } catch (...) {
            // The cycle measures the cell again and meets the failure there.
            break;
          }
          if (abandoned) break;
          if (!start) std::atomic_ref<std::uint32_t>(startless_[w]).store(cycle, std::memory_order_release);
        }
      }
    }
    inside_.store(kIdle);
    if (closing_.load()) inside_.notify_one();
  }

  void ring() {
    bell_.fetch_add(1);
    // Either this sees the scout asleep or the scout sees what changed.
    if (sleeping_.load()) bell_.notify_one();
  }

  // Waits for the next cycle awake for a few microseconds, and while one is
  // said to open soon, giving the core to whatever else wants it. False when
  // none came by then.
  bool wait_awake(std::uint32_t cycle, std::uint32_t scanned) const {
    const auto woken = [&] {
      const std::uint32_t asked = prescan_.load(std::memory_order_relaxed);
      return job_.load(std::memory_order_relaxed) != cycle || (asked != kIdle && asked != scanned);
    };
    for (unsigned n = 0; n < kSpins; ++n) {
      if (woken()) return true;
      spin_pause();
    }
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (unsigned n = 1; soon_.load(std::memory_order_relaxed); ++n) {
      if (woken()) return true;
      std::this_thread::yield();
      if (n % 16 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    return woken();
  }

  void run(const std::stop_token& stop) {
    std::uint32_t done = kIdle;
    std::uint32_t scanned = kIdle;
    while (!stop.stop_requested()) {
      const std::uint32_t cycle = job_.load();
      if (cycle == kStopped) return;
      if (const std::uint32_t asked = prescan_.load(); cycle == kIdle && asked != kIdle && asked != scanned) {
        scanned = asked;
        prescan(asked);
        continue;
      }
      if (cycle == kIdle || cycle == done) {
        if (wait_awake(cycle, scanned)) continue;
        const std::uint32_t bell = bell_.load();
        sleeping_.store(true);
        if (job_.load() == cycle && !soon_.load()) bell_.wait(bell);
        sleeping_.store(false);
        continue;
      }
      // Entered before the cycle is looked at again, so that close() either
      // sees the scout inside or the scout sees the cycle closed.
      inside_.store(cycle);
      const Abandon abandon{&job_, cycle, &beat_};
      while (job_.load() == cycle) {
        const std::size_t j = next_.fetch_add(1);
        if (j >= count_) break;
        if (!claim(slots_[j], cycle)) continue;
        const std::optional<Point2D> found = measure(j, cycle, abandon);
        // Only a link the cycle may need after the one it is searching: one
        // it would wait for otherwise is better searched there.
        if (found && links_ && linking_.load() < j) search_link(j, cycle, abandon, *found);
      }
      done = cycle;
      inside_.store(kIdle);
      if (closing_.load()) inside_.notify_one();
    }
  }

  const AdaptiveGrid& grid_;
  const std::vector<std::pair<double, CellIndex>>* ordered_ = nullptr;
  std::size_t count_ = 0;
  Point2D position_;
  bool links_ = false;
  std::uint32_t cycle_ = kIdle;
  std::atomic<bool> marking_{true};
  Point2D prescan_position_;
  // Per cell, the cycle on whose grid it was found to have no start.
  ZeroedArray<std::uint32_t> startless_;
  std::vector<std::pair<std::int32_t, std::int32_t>> nearest_;
  LinkSearchScratch scratch_;
  std::array<Slot, kNearStartCells> slots_{};
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> linking_{kNotLinking};
  std::atomic<std::uint32_t> job_{kIdle};
  // The cycle whose prescan is asked for, until it opens.
  std::atomic<std::uint32_t> prescan_{kIdle};
  std::atomic<std::uint32_t> inside_{kIdle};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> soon_{false};
  std::atomic<std::uint32_t> bell_{0};
  std::atomic<std::uint32_t> beat_{0};
  std::atomic<bool> closing_{false};
  std::jthread thread_;
};

void mark_visited(AdaptiveGrid& grid, CellIndex cell) {
  grid.visited[cell] = 1;
  if (grid.left_frontier != nullptr) grid.left_frontier->push_back(cell);
}

std::optional<Start> scored_start(AdaptiveGrid& grid, const std::vector<CellIndex>& candidates) {
  const double rho = grid.context.radius - grid.cell_size;
  for (const CellIndex f : candidates) {
    check_cancelled();
    const Point2D centre = cell_centre(grid, f);
    bool reached = false;
    std::optional<Start> best;
    double best_score = 0.0;
    for (unsigned m = 0; m < 16; ++m) {
      const Point2D& d = directions16().unit[m];
      const Point2D c{centre.x + rho * d.x, centre.y + rho * d.y};
      const auto c_cell = cell_of(grid, c);
      if (!c_cell || !grid.centre_mask[*c_cell]) continue;
      reached = true;
      if (!(grid.centre_depth[*c_cell] >= grid.min_start_depth)) continue;
      const unsigned n = footprint_uncut(grid, c);
      if (n > grid.max_engagement) continue;
      const Point2D s = material_vector(grid, c);
      if (!(length_of(s) > 1e-12)) continue;
      const Point2D u = heading_for(grid, s);
      const unsigned k = forward_material_within(grid, c, u, grid.max_engagement).count;
      if (k < grid.min_engagement || k > grid.max_engagement) continue;
      const double score = static_cast<double>(n) + std::fabs(static_cast<double>(k) - grid.target_engagement);
      if ((!best || score < best_score) && point_keeps_clearance(grid, c)) {
        best = Start{c, u, f, std::nullopt};
        best_score = score;
      }
    }
    if (!reached) mark_visited(grid, f);
    if (best) return best;
  }
  return std::nullopt;
}

// The centres of a grid's columns and rows, and a cell's row by a
// multiplication rather than a division: every cycle looks at each frontier
// cell, a few thousand of them. The centres are cell_centre's, bit for bit.
class CellTable {
 public:
  explicit CellTable(const AdaptiveGrid& grid)
      : columns_(std::max(grid.columns, 1u)), inverse_columns_(1.0 / static_cast<double>(columns_)) {
    x_.resize(grid.columns);
    y_.resize(grid.rows);
    for (std::uint32_t column = 0; column < grid.columns; ++column) {
      x_[column] = grid.origin_x + (column + 0.5) * grid.cell_size;
    }
    for (std::uint32_t row = 0; row < grid.rows; ++row) y_[row] = grid.origin_y + (row + 0.5) * grid.cell_size;
  }

  // The quotient by the rounded inverse is within a millionth of the true
  // one for any 32-bit index, so its floor is off by at most one.
  std::uint32_t row(CellIndex i) const {
    auto r = static_cast<std::uint32_t>(static_cast<double>(i) * inverse_columns_);
    if (static_cast<std::uint64_t>(r) * columns_ > i) {
      --r;
    } else if (i - r * columns_ >= columns_) {
      ++r;
    }
    return r;
  }

  Point2D centre(CellIndex i) const {
    const std::uint32_t r = row(i);
    return {x_[i - r * columns_], y_[r]};
  }

  double row_centre(std::uint32_t row) const { return y_[row]; }
  double column_centre(std::uint32_t column) const { return x_[column]; }

 private:
  std::uint32_t columns_;
  double inverse_columns_;
  std::vector<double> x_;
  std::vector<double> y_;
};

// The first cell of the sorted [first, last) not below v, found by galloping
// from first: the runs looked for are mostly short.
template <class It>
It first_not_below(It first, It last, CellIndex v) {
  const std::ptrdiff_t n = last - first;
  std::ptrdiff_t lo = 0;
  std::ptrdiff_t step = 1;
  while (lo + step < n && first[lo + step] < v) {
    lo += step;
    step *= 2;
  }
  return std::lower_bound(first + lo, first + std::min(lo + step, n), v);
}

// The frontier sorted, each cell once, without the cells visited or no
// longer on the frontier. Its first `kept_before` cells are what the last
// pruning kept, in order; of those only the cells cleared or visited since
// (grid.left_frontier) can have left it, since a cell that stays uncut keeps
// the cleared neighbour it had (only the cells the last section cleared are
// ever made uncut again, and they are visited then), so only they and the
// cells added since are looked at. `kept` is the buffer the result is made
// in, kept by the caller from cycle to cycle. Returns the frontier's size.
std::size_t prune_frontier(AdaptiveGrid& grid, const CellTable& cells, std::vector<CellIndex>& kept,
                           std::size_t kept_before) {
  std::vector<CellIndex>& f = grid.frontier;
  std::vector<CellIndex>& left = *grid.left_frontier;
  const auto tail = f.begin() + static_cast<std::ptrdiff_t>(std::min(kept_before, f.size()));
  std::sort(tail, f.end());
  std::sort(left.begin(), left.end());
  kept.clear();
  kept.reserve(f.size());
  auto a = f.begin();
  auto b = tail;
  auto l = left.cbegin();
  bool any = false;
  CellIndex last = 0;
  while (a != tail || b != f.end()) {
    if (a != tail) {
      // The kept cells before the next one added or the next one that may
      // have left are kept as they are, found by galloping and copied whole.
      while (l != left.cend() && *l < *a) ++l;
      CellIndex stop = std::numeric_limits<CellIndex>::max();
      if (b != f.end()) stop = *b;
      if (l != left.cend()) stop = std::min(stop, *l);
      const auto run_end = first_not_below(a, tail, stop);
      if (run_end != a) {
        kept.insert(kept.end(), a, run_end);
        any = true;
        last = *(run_end - 1);
        a = run_end;
        continue;
      }
    }
    const bool earlier = b == f.end() || (a != tail && *a <= *b);
    const CellIndex i = earlier ? *a++ : *b++;
    if (any && i == last) continue;
    any = true;
    last = i;
    if (earlier) {
      while (l != left.cend() && *l < i) ++l;
      if (l == left.cend() || *l != i) {
        kept.push_back(i);
        continue;
      }
    }
    if (grid.visited[i] == 0 && is_frontier_cell_in_row(grid, i, cells.row(i))) kept.push_back(i);
  }
  f.swap(kept);
  left.clear();
  return f.size();
}

// Each cell of [first, last) with its squared distance from `position`,
// after what `out` holds.
void distances_from(const CellTable& cells, std::vector<CellIndex>::const_iterator first,
                    std::vector<CellIndex>::const_iterator last, const Point2D& position,
                    std::vector<std::pair<double, CellIndex>>& out) {
  for (auto it = first; it != last; ++it) out.emplace_back(squared_distance(cells.centre(*it), position), *it);
}

// The frontier cells nearest to `position`, `wanted` of them or all there
// are, in order at the head of `ordered`: the ones a selection from the
// whole frontier gives. Returns their count. The frontier is in cell
// order, so the cells of a box of the grid are a stretch of it in each of
// the box's rows; the box about the position is widened until it holds
// enough cells and every row and column outside it lies farther away than
// the last of them, so no cell outside can be among them.
std::size_t nearest_frontier(const AdaptiveGrid& grid, const CellTable& cells, const Point2D& position,
                             std::size_t wanted, std::vector<std::pair<double, CellIndex>>& ordered) {
  const std::vector<CellIndex>& f = grid.frontier;
  const std::size_t near = std::min(wanted, f.size());
  ordered.clear();
  if (near == 0) return 0;
  const auto rows = static_cast<std::int64_t>(grid.rows);
  const auto columns = static_cast<std::int64_t>(grid.columns);
  // Only where the box begins: any cell would do.
  const auto about = [&](double offset, std::int64_t count) {
    const double q = offset * grid.inverse_cell_size;
    return std::isfinite(q) ? static_cast<std::int64_t>(std::clamp(q, 0.0, static_cast<double>(count - 1))) : 0;
  };
  const std::int64_t centre_row = about(position.y - grid.origin_y, rows);
  const std::int64_t centre_column = about(position.x - grid.origin_x, columns);
  // A cell's squared distance is at least its row's or its column's part of
  // it, each rounded as the distance's own. Past the grid's edge there are
  // no cells.
  const auto row_beyond = [&](std::int64_t row, double bound) {
    if (row < 0 || row >= rows) return true;
    const double dy = position.y - cells.row_centre(static_cast<std::uint32_t>(row));
    return dy * dy > bound;
  };
  const auto column_beyond = [&](std::int64_t column, double bound) {
    if (column < 0 || column >= columns) return true;
    const double dx = position.x - cells.column_centre(static_cast<std::uint32_t>(column));
    return dx * dx > bound;
  };
  std::int64_t reach = 8;
  for (;;) {
    check_cancelled();
    const std::int64_t r0 = std::max<std::int64_t>(centre_row - reach, 0);
    const std::int64_t r1 = std::min<std::int64_t>(centre_row + reach, rows - 1);
    const std::int64_t c0 = std::max<std::int64_t>(centre_column - reach, 0);
    const std::int64_t c1 = std::min<std::int64_t>(centre_column + reach, columns - 1);
    const bool whole = r0 == 0 && r1 == rows - 1 && c0 == 0 && c1 == columns - 1;
    ordered.clear();
    auto from = std::lower_bound(f.begin(), f.end(), static_cast<CellIndex>(r0 * columns));
    for (std::int64_t row = r0; row <= r1 && from != f.end(); ++row) {
      const auto first = first_not_below(from, f.end(), static_cast<CellIndex>(row * columns + c0));
      const auto last = first_not_below(first, f.end(), static_cast<CellIndex>(row * columns + c1 + 1));
      distances_from(cells, first, last, position, ordered);
      from = last;
    }
    if (ordered.size() < near && !whole) {
      reach *= 2;
      continue;
    }
    // The entries are distinct (one per cell), so selecting the nearest and
    // sorting those gives the order a partial sort gives, in fewer steps.
    const auto near_end = ordered.begin() + static_cast<std::ptrdiff_t>(near);
    if (near_end != ordered.end()) std::nth_element(ordered.begin(), near_end, ordered.end(), Nearer{});
    std::sort(ordered.begin(), near_end, Nearer{});
    const double bound = ordered[near - 1].first;
    if (whole || (row_beyond(r0 - 1, bound) && row_beyond(r1 + 1, bound) && column_beyond(c0 - 1, bound) &&
                  column_beyond(c1 + 1, bound))) {
      return near;
    }
    // The box that surely holds every cell as near as the last found, and a
    // cell's width more than this one.
    const double needed = std::ceil(std::sqrt(bound) * grid.inverse_cell_size) + 2;
    reach = std::isfinite(needed) && needed < static_cast<double>(std::max(rows, columns))
                ? std::max(reach + 1, static_cast<std::int64_t>(needed))
                : std::max(rows, columns);
  }
}

void flush(AdaptiveGrid& grid, std::vector<Point2D>& path) {
  if (path.size() >= 2) grid.paths.push_back(std::move(path));
  path.clear();
}

void cut_to(AdaptiveGrid& grid, std::vector<Point2D>& path, const Point2D& q) {
  clear_swept_segment(grid, path.back(), q);
  path.push_back(q);
}

double section_length(const std::vector<Point2D>& path, std::size_t from) {
  double total = 0.0;
  for (std::size_t i = from; i + 1 < path.size(); ++i) total += distance(path[i], path[i + 1]);
  return total;
}

void frontier_section(AdaptiveGrid& grid, std::vector<Point2D>& path, Start start) {
  const std::size_t m = path.size();
  grid.logging = true;
  grid.cleared_log.clear();
  std::optional<Link> link;
  if (start.link) {
    link = std::move(start.link);
  } else if (!start.link_failed) {
    link = link_to_start(grid, path, start.c);
  }
  bool lifted = !link;
  if (link && link->empty() && path.empty()) lifted = true;
  if (lifted) {
    clear_swept_segment(grid, start.c, start.c);
    path.push_back(start.c);
  } else {
    for (const Point2D& q : *link) cut_to(grid, path, q);
  }
  const std::size_t ns = path.size() - 1;
  follow_adaptive_steps(grid, path, start.c, start.u);
  grid.logging = false;
  std::vector<CellIndex> log = std::move(grid.cleared_log);
  grid.cleared_log.clear();
  if (section_length(path, ns) < grid.min_section_length) {
    for (const CellIndex i : log) {
      set_cell_state(grid, i, CellState::Uncut);
      mark_visited(grid, i);
    }
    if (start.cell) mark_visited(grid, *start.cell);
    path.resize(m);
    return;
  }
  if (lifted) {
    std::vector<Point2D> before(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(ns));
    if (before.size() >= 2) grid.paths.push_back(std::move(before));
    path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(ns));
  }
}

void spiral_from(AdaptiveGrid& grid, std::vector<Point2D>& path, const Point2D& p) {
  flush(grid, path);
  path.push_back(p);
  clear_swept_segment(grid, p, p);
  const double s = grid.stepover;
  const double step = grid.step_length;
  double theta = 0.0;
  Point2D q_prev = p;
  Point2D heading{1, 0};
  for (;;) {
    check_cancelled();
    const double rho = theta * s / (2 * std::numbers::pi);
    const double next = theta + std::min(step / std::max(rho, step), std::numbers::pi / 8);
    const double phi = grid.context.climb ? next : -next;
    const double reach = s * next / (2 * std::numbers::pi);
    const Point2D q{p.x + reach * std::cos(phi), p.y + reach * std::sin(phi)};
    if (!in_centre_mask(grid, q)) break;
    const double moved = distance(q_prev, q);
    if (next > 2 * std::numbers::pi) {
      const double scale = std::max(moved, 1e-12);
      const unsigned k =
          forward_material_within(grid, q, {(q.x - q_prev.x) / scale, (q.y - q_prev.y) / scale}, grid.max_engagement)
              .count;
      if (k < grid.min_engagement || k > grid.max_engagement) break;
    }
    if (!move_keeps_clearance(grid, q_prev, q)) break;
    clear_swept_segment(grid, q_prev, q);
    path.push_back(q);
    heading = {(q.x - q_prev.x) / moved, (q.y - q_prev.y) / moved};
    q_prev = q;
    theta = next;
  }
  follow_adaptive_steps(grid, path, q_prev, heading);
}

bool seed_start(AdaptiveGrid& grid, std::vector<Point2D>& path) {
  while (grid.seed_cursor < grid.seeds.size()) {
    check_cancelled();
    const CellIndex w = grid.seeds[grid.seed_cursor];
    const Point2D p = cell_centre(grid, w);
    const bool accepted = grid.material[w] == CellState::Uncut && grid.centre_depth[w] >= grid.min_start_depth &&
                          footprint_uncut(grid, p) == kRingSamples && point_keeps_clearance(grid, p);
    if (!accepted) {
      ++grid.seed_cursor;
      continue;
    }
    spiral_from(grid, path, p);
    return true;
  }
  return false;
}

}  // namespace

bool has_adaptive_step(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u) {
  const Turns& t = turns();
  // The material lies on the milling side of the heading.
  const Point2D side = grid.context.climb ? Point2D{u.y, -u.x} : Point2D{-u.y, u.x};
  for (double d = grid.step_length; d >= grid.cell_size; d *= 0.5) {
    for (int i = -kHeadingSteps; i <= kHeadingSteps; ++i) {
      const double cs = t.cos[i + kHeadingSteps];
      const double sn = t.sin[i + kHeadingSteps];
      const Point2D v{u.x * cs - u.y * sn, u.x * sn + u.y * cs};
      const Point2D c{p.x + d * v.x, p.y + d * v.y};
      if (!in_centre_mask(grid, c)) continue;
      // The step's tests in another order: beside a start the footprint
      // mostly misses the material, which settles a step the soonest.
      if (!footprint_touches_uncut(grid, c, {side.x + v.x, side.y + v.y})) continue;
      const ForwardMaterial k = forward_material_within(grid, c, v, grid.max_engagement);
      if (k.count < grid.min_engagement || k.count > grid.max_engagement) continue;
      const double cross = v.x * k.sum.y - v.y * k.sum.x;
      if (grid.context.climb ? !(cross <= 0) : !(cross >= 0)) continue;
      if (move_keeps_clearance(grid, p, c)) return true;
    }
  }
  return false;
}

std::optional<Point2D> next_adaptive_step(const AdaptiveGrid& grid, const Point2D& p, const Point2D& u) {
  const Turns& t = turns();
  struct Candidate {
    double key;
    int i;
    Point2D c;
  };
  // Keys are whole numbers and a turn of |i| has a key of at least |i|: after
  // the turns up to |i| = m are measured, no later turn can come before the
  // candidates of key m, so those are tested then, most clockwise first. This
  // gives the order of a sort of all 31 without measuring the wide turns that
  // are rarely needed.
  std::array<Candidate, 2 * kHeadingSteps + 1> pending{};
  const auto qualify = [&](int i, double d, std::size_t& count) {
    const double cs = t.cos[i + kHeadingSteps];
    const double sn = t.sin[i + kHeadingSteps];
    const Point2D v{u.x * cs - u.y * sn, u.x * sn + u.y * cs};
    const Point2D c{p.x + d * v.x, p.y + d * v.y};
    if (!in_centre_mask(grid, c)) return;
    // Past the maximum the count rules the turn out, whatever it is.
    const ForwardMaterial k = forward_material_within(grid, c, v, grid.max_engagement);
    if (k.count < grid.min_engagement || k.count > grid.max_engagement) return;
    const double cross = v.x * k.sum.y - v.y * k.sum.x;
    if (grid.context.climb ? !(cross <= 0) : !(cross >= 0)) return;
    if (!footprint_touches_uncut(grid, c, k.sum)) return;
    const double key = std::abs(i) + std::fabs(static_cast<double>(k.count) - grid.target_engagement);
    pending[count++] = {key, i, c};
  };
  const auto by_key_then_turn = [](const Candidate& a, const Candidate& b) {
    return a.key < b.key || (a.key == b.key && a.i < b.i);
  };
  for (double d = grid.step_length; d >= grid.cell_size; d *= 0.5) {
    std::size_t count = 0;
    for (int m = 0; m <= kHeadingSteps; ++m) {
      qualify(-m, d, count);
      if (m > 0) qualify(m, d, count);
      // Candidates of key m, then drop them from the pending list.
      std::sort(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count), by_key_then_turn);
      std::size_t settled = 0;
      while (settled < count && pending[settled].key <= m) {
        if (move_keeps_clearance(grid, p, pending[settled].c)) return pending[settled].c;
        ++settled;
      }
      std::move(pending.begin() + static_cast<std::ptrdiff_t>(settled),
                pending.begin() + static_cast<std::ptrdiff_t>(count), pending.begin());
      count -= settled;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (move_keeps_clearance(grid, p, pending[k].c)) return pending[k].c;
    }
  }
  return std::nullopt;
}

std::vector<CellIndex> nearest_frontier_cells(const AdaptiveGrid& grid, const Point2D& position, std::size_t count) {
  const CellTable cells(grid);
  std::vector<std::pair<double, CellIndex>> ordered;
  const std::size_t near = nearest_frontier(grid, cells, position, count, ordered);
  std::vector<CellIndex> out;
  out.reserve(near);
  for (std::size_t k = 0; k < near; ++k) out.push_back(ordered[k].second);
  return out;
}

void follow_adaptive_steps(AdaptiveGrid& grid, std::vector<Point2D>& path, Point2D p, Point2D u) {
  while (const auto q = next_adaptive_step(grid, p, u)) {
    check_cancelled();
    report_progress(grid.cleared_cells, grid.uncut_cells);
    clear_swept_segment(grid, p, *q);
    path.push_back(*q);
    const double length = distance(p, *q);
    u = {(q->x - p.x) / length, (q->y - p.y) / length};
    p = *q;
  }
}

void clear_cycles(AdaptiveGrid& grid) {
  const UncutIndexScope index(grid);
  const CellTable cells(grid);
  std::vector<Point2D> path;
  std::vector<std::pair<double, CellIndex>> ordered;
  std::vector<CellIndex> candidates;
  std::vector<CellIndex> pruned;
  // After `ordered`, which the scout reads: a cancel or a failure that leaves
  // a cycle open stops and joins the scout before the list goes.
  std::optional<StartScout> scout;
  if (grid.context.workers >= 2) {
    try {
      scout.emplace(grid);
    } catch (const std::system_error&) {
      // No thread to be had: the cycles find their starts alone.
    } catch (const std::bad_alloc&) {
      // No room for the scout's tables: the same.
    }
  }
  // The cells that may have left the frontier, while the cycles prune it.
  std::vector<CellIndex> left;
  struct Tracking {
    AdaptiveGrid& grid;
    Tracking(AdaptiveGrid& g, std::vector<CellIndex>& cells) : grid(g) { grid.left_frontier = &cells; }
    ~Tracking() { grid.left_frontier = nullptr; }
    Tracking(const Tracking&) = delete;
    Tracking& operator=(const Tracking&) = delete;
  } tracking(grid, left);
  // None of the frontier is known to hold before the first pruning.
  std::size_t settled = 0;
  grid.cleared_cells = 0;
  grid.uncut_cells = static_cast<std::size_t>(std::count(grid.material.begin(), grid.material.end(), CellState::Uncut));
  for (;;) {
    check_cancelled();
    report_progress(grid.cleared_cells, grid.uncut_cells);
    const Point2D position = path.empty() ? cell_centre(grid, 0) : path.back();
    if (scout) scout->soon(position);
    settled = prune_frontier(grid, cells, pruned, settled);
    check_cancelled();
    const std::size_t near = nearest_frontier(grid, cells, position, kNearStartCells, ordered);

    std::optional<Start> chosen;
    std::optional<Start> remembered;
    unsigned failed = 0;
    if (scout) scout->open(ordered, near, position, !path.empty());
    for (std::size_t i = 0; i < near && !chosen; ++i) {
      check_cancelled();
      std::optional<Start> start = scout ? scout->take(i) : near_start_of(grid, ordered[i].second, position);
      if (!start) continue;
      if (path.empty() || failed >= kMaxFailedLinkTests) {
        // No more links are tested: the first start whose link failed is
        // taken below, or this one when none failed.
        if (!remembered) remembered = std::move(start);
        break;
      }
      std::optional<std::optional<Link>> ahead;
      if (scout) ahead = scout->link(i);
      std::optional<Link> link;
      if (ahead) {
        link = std::move(*ahead);
      } else {
        if (scout) scout->linking(i);
        link = link_search(grid, path.back(), start->c);
        if (scout) scout->linked();
      }
      if (link) {
        start->link = std::move(link);
        chosen = std::move(start);
        break;
      }
      ++failed;
      if (!remembered) {
        start->link_failed = true;
        remembered = std::move(start);
      }
    }
    if (scout) scout->close();
    if (!chosen && remembered) chosen = std::move(remembered);
    if (!chosen && !grid.frontier.empty()) {
      // Every frontier cell, nearest first.
      ordered.clear();
      distances_from(cells, grid.frontier.begin(), grid.frontier.end(), position, ordered);
      std::sort(ordered.begin(), ordered.end(), Nearer{});
      candidates.clear();
      for (const auto& entry : ordered) candidates.push_back(entry.second);
      chosen = scored_start(grid, candidates);
    }
    if (chosen) {
      frontier_section(grid, path, std::move(*chosen));
      continue;
    }
    if (!seed_start(grid, path)) break;
  }
  flush(grid, path);
}

}  // namespace carvolane
