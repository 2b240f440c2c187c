#include "cam/profile/open_path_chains.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>

#include "common/result.hpp"

namespace carvolane {
namespace {

bool ends_meet(const Point2D& a, const Point2D& b) {
  return std::hypot(a.x - b.x, a.y - b.y) <= kChainMeetDistance;  // false for NaN
}

// Square cells wider than the meeting distance: two ends that meet lie in the
// same or in neighbouring cells.
constexpr double kCellSize = 4 * kChainMeetDistance;

struct CellKey {
  std::int64_t x = 0;
  std::int64_t y = 0;
  // NOLINTNEXTLINE(modernize-use-nullptr): the check meets the 0 the defaulted comparison compares with
  auto operator<=>(const CellKey&) const = default;
};

std::int64_t cell_of(double v) {
  constexpr double limit = 4.0e18;
  return static_cast<std::int64_t>(std::clamp(std::floor(v / kCellSize), -limit, limit));
}

bool finite_point(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Every path end (2i the first point of path i, 2i + 1 its last), sorted by
// grid cell so the ends near a point are found by binary search.
class EndIndex {
 public:
  explicit EndIndex(const std::vector<OpenPath>& paths) : paths_(paths) {
    entries_.reserve(paths.size() * 2);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      add(paths[i].points.front(), 2 * i);
      add(paths[i].points.back(), 2 * i + 1);
    }
    std::sort(entries_.begin(), entries_.end());
  }

  Point2D end_point(std::size_t end) const {
    const std::vector<Point2D>& pts = paths_[end / 2].points;
    return end % 2 == 0 ? pts.front() : pts.back();
  }

  // Calls visit(end) for every path end that meets p; stops when visit returns false.
  template <class Visit>
  void for_each_meeting(const Point2D& p, Visit visit) const {
    if (!finite_point(p)) return;
    const std::int64_t cx = cell_of(p.x);
    const std::int64_t cy = cell_of(p.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      // The three cells of one column are adjacent in the sorted order.
      const Entry first{CellKey{cx + dx, cy - 1}, 0};
      auto it = std::lower_bound(entries_.begin(), entries_.end(), first);
      for (; it != entries_.end() && it->cell.x == cx + dx && it->cell.y <= cy + 1; ++it) {
        if (ends_meet(end_point(it->end), p) && !visit(it->end)) return;
      }
    }
  }

 private:
  struct Entry {
    CellKey cell;
    std::size_t end = 0;
    // NOLINTNEXTLINE(modernize-use-nullptr): as CellKey's
    auto operator<=>(const Entry&) const = default;
  };

  void add(const Point2D& p, std::size_t end) {
    if (finite_point(p)) entries_.push_back({CellKey{cell_of(p.x), cell_of(p.y)}, end});
  }

  const std::vector<OpenPath>& paths_;
  std::vector<Entry> entries_;
};

// Exact point identity for the naming rule; -0 and +0 are the same point.
struct ExactKey {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  bool operator==(const ExactKey&) const = default;
};
struct ExactKeyHash {
  std::size_t operator()(const ExactKey& k) const {
    const std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull ^ (k.y + 0x632BE59BD9B4E019ull + (k.x << 6));
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};
std::optional<ExactKey> exact_key(const Point2D& p) {
  if (std::isnan(p.x) || std::isnan(p.y)) return std::nullopt;  // equal to nothing
  return ExactKey{std::bit_cast<std::uint64_t>(p.x + 0.0), std::bit_cast<std::uint64_t>(p.y + 0.0)};
}

class Pool {
 public:
  explicit Pool(std::size_t n) : in_(n, true), count_(n), last_(n) {}
  bool empty() const { return count_ == 0; }
  bool contains(std::size_t i) const { return in_[i]; }
  void remove(std::size_t i) {
    in_[i] = false;
    --count_;
  }
  std::size_t take_last() {
    while (!in_[last_ - 1]) --last_;
    remove(last_ - 1);
    return last_ - 1;
  }

 private:
  std::vector<bool> in_;
  std::size_t count_;
  std::size_t last_;  // every path at or above it has left the pool
};

}  // namespace

std::vector<OpenPathChain> chain_open_paths(const std::vector<OpenPath>& paths) {
  for (const OpenPath& path : paths) {
    if (path.points.size() < 2) invariant_failed("open path has points", __FILE__, __LINE__);
  }
  const EndIndex index(paths);
  Pool pool(paths.size());

  // Ends meeting p, over every path (taken or not); only "exactly two" matters.
  const auto meeting_count = [&](const Point2D& p) {
    int count = 0;
    index.for_each_meeting(p, [&](std::size_t) { return ++count <= 2; });
    return count;
  };
  // The earliest path still in the pool with an end meeting p.
  const auto first_pool_match = [&](const Point2D& p) {
    std::optional<std::size_t> best;
    index.for_each_meeting(p, [&](std::size_t end) {
      const std::size_t path = end / 2;
      if (pool.contains(path) && (!best || path < *best)) best = path;
      return true;
    });
    return best;
  };
  const auto joins_at = [&](const Point2D& p) -> std::optional<std::size_t> {
    if (pool.empty() || meeting_count(p) != 2) return std::nullopt;
    return first_pool_match(p);
  };

  std::vector<OpenPathChain> chains;
  while (!pool.empty()) {
    const std::size_t seed = pool.take_last();
    std::deque<Point2D> chain(paths[seed].points.begin(), paths[seed].points.end());
    for (;;) {
      while (const auto next = joins_at(chain.back())) {
        pool.remove(*next);
        const std::vector<Point2D>& pts = paths[*next].points;
        if (ends_meet(pts.back(), chain.back())) {
          chain.insert(chain.end(), pts.rbegin() + 1, pts.rend());
        } else {
          chain.insert(chain.end(), pts.begin() + 1, pts.end());
        }
      }
      const auto before = joins_at(chain.front());
      if (!before) break;
      pool.remove(*before);
      const std::vector<Point2D>& pts = paths[*before].points;
      if (ends_meet(pts.front(), chain.front())) {
        chain.insert(chain.begin(), pts.rbegin(), pts.rend() - 1);
      } else {
        chain.insert(chain.begin(), pts.begin(), pts.end() - 1);
      }
    }
    chains.push_back({0, std::vector<Point2D>(chain.begin(), chain.end())});
  }

  // The earliest path whose first point is each exact point.
  std::unordered_map<ExactKey, std::size_t, ExactKeyHash> first_points;
  first_points.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const auto key = exact_key(paths[i].points.front())) first_points.try_emplace(*key, i);
  }
  for (OpenPathChain& chain : chains) {
    std::optional<std::size_t> best;  // position in design order
    for (const Point2D& p : chain.points) {
      const auto key = exact_key(p);
      if (!key) continue;
      const auto found = first_points.find(*key);
      if (found != first_points.end()) {
        if (!best || found->second < *best) best = found->second;
      }
    }
    CARVOLANE_INVARIANT(best.has_value());
    chain.source = paths[*best].source;
  }
  return chains;
}

}  // namespace carvolane
