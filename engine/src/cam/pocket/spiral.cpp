/*
 * Turns levels of offset rings into continuous tool paths in two stages. chain_offset_rings walks
 * the levels in order, rotates each ring it links so that it starts near the end of the chain it
 * joins, and closes every ring on its first point. morph_ring_chain takes the rings of one such
 * chain and relies on both properties: a lap ends where it began, and the step to the next ring is
 * the link already tested.
 */
#include "cam/pocket/spiral.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cam/pocket/raster.hpp"

namespace carvolane {
namespace {

double distance(const Point2D& a, const Point2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Rotating a ring that still held its closing point would leave that point doubled in the middle
// of the lap.
void drop_closing_point(Ring& ring) {
  if (ring.size() >= 2 && distance(ring.back(), ring.front()) < 1e-6) ring.pop_back();
}

struct Candidate {
  double gap = 0.0;
  std::size_t chain = 0;
  std::size_t vertex = 0;
};

}  // namespace

std::vector<RingChain> chain_offset_rings(std::vector<RingLevel> levels, double link_distance, const BvhNode& boundary,
                                          double clearance) {
  std::vector<RingChain> chains;
  std::vector<std::size_t> previous_level_chains;  // chains whose last ring came from level t - 1
  for (std::size_t t = 0; t < levels.size(); ++t) {
    std::vector<std::size_t> this_level_chains;
    for (Ring& ring : levels[t]) {
      if (ring.size() < 2) continue;
      // Candidates by gap, then by creation; the first one whose link keeps
      // the clearance is the nearest eligible chain, so the costly clearance
      // test runs only until the choice is made.
      std::vector<Candidate> candidates;
      for (const std::size_t c : previous_level_chains) {
        // A chain extended earlier in this level already has level t and is passed over, so two
        // rings of one level never join the same chain.
        if (t == 0 || chains[c].level != t - 1) continue;
        const Point2D& end = chains[c].rings.back().back();
        std::size_t nearest = 0;
        double gap = distance(ring[0], end);
        for (std::size_t v = 1; v < ring.size(); ++v) {
          const double d = distance(ring[v], end);
          if (d < gap) {
            gap = d;
            nearest = v;
          }
        }
        if (gap <= link_distance) candidates.push_back({gap, c, nearest});
      }
      std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.gap < b.gap || (a.gap == b.gap && a.chain < b.chain);
      });
      std::optional<Candidate> chosen;
      for (const Candidate& candidate : candidates) {
        const Point2D& end = chains[candidate.chain].rings.back().back();
        if (segment_keeps_clearance(boundary, end, ring[candidate.vertex], clearance)) {
          chosen = candidate;
          break;
        }
      }
      drop_closing_point(ring);
      if (chosen) {
        // The vertex was chosen before the closing point was dropped; if it was that point, its
        // index equals the new size and the start falls back to 0, the same place to within 1e-6.
        const std::size_t start = chosen->vertex < ring.size() ? chosen->vertex : 0;
        std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(start), ring.end());
        ring.push_back(ring.front());
        chains[chosen->chain].rings.push_back(std::move(ring));
        chains[chosen->chain].level = t;
        this_level_chains.push_back(chosen->chain);
      } else {
        ring.push_back(ring.front());
        chains.push_back(RingChain{{std::move(ring)}, t});
        this_level_chains.push_back(chains.size() - 1);
      }
    }
    std::sort(this_level_chains.begin(), this_level_chains.end());
    previous_level_chains = std::move(this_level_chains);
  }
  return chains;
}

Result<std::vector<Point2D>> morph_ring_chain(const Rings& rings, double width, double spacing, const BvhNode& boundary,
                                              double clearance) {
  std::vector<Point2D> path;
  if (rings.empty()) return path;
  path = rings.front();
  // True when the path has gone fully round rings[k]. A blend ends on the next ring without a full
  // lap of it, so that lap is still owed: with rings A, B, C and both blends good, the path is A,
  // A to B, B to C, then C.
  bool completed = true;
  for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
    const Ring& a = rings[k];
    const Ring& b = rings[k + 1];
    auto sa = resample_polyline(a, spacing);
    if (!sa) return sa.failure();
    auto sb = resample_polyline(b, spacing);
    if (!sb) return sb.failure();
    std::vector<Point2D> blend;
    bool ok = sa->points.size() >= 2 && sb->points.size() >= 2;
    const double la = ok ? sa->distances.back() : 0.0;
    const double lb = ok ? sb->distances.back() : 0.0;
    ok = ok && la >= 1e-9 && lb >= 1e-9;
    if (ok) {
      const std::vector<Point2D>& pa = sa->points;
      const std::vector<Point2D>& pb = sb->points;
      const std::size_t p = pa.size() - 1;
      const std::size_t q = pb.size() - 1;
      blend.reserve(p + q + 1);
      std::size_t w = 0;
      std::size_t i = 0;
      while (true) {
        if (distance(pa[w], pb[i]) > width) {
          ok = false;
          break;
        }
        // Mean of the fractions walked on both rings: half of a and a quarter of b give s = 0.375.
        // The blend so leaves a at 0 and arrives on b at 1.
        const double s = std::clamp((sa->distances[w] / la + sb->distances[i] / lb) * 0.5, 0.0, 1.0);
        blend.push_back({pa[w].x + s * (pb[i].x - pa[w].x), pa[w].y + s * (pb[i].y - pa[w].y)});
        if (w == p && i == q) break;
        if (w == p) {
          ++i;
        } else if (i == q) {
          ++w;
        } else {
          // Moves to whichever next pair lies closest together, which keeps rings of unequal
          // length matched; every round raises w or i, so the loop ends after at most p + q + 1
          // points.
          const double both = distance(pa[w + 1], pb[i + 1]);
          const double only_a = distance(pa[w + 1], pb[i]);
          const double only_b = distance(pa[w], pb[i + 1]);
          if (both <= only_a && both <= only_b) {
            ++w;
            ++i;
          } else if (only_a <= only_b) {
            ++w;
          } else {
            ++i;
          }
        }
      }
      ok = ok && path_keeps_clearance(boundary, blend, clearance);
    }
    if (ok) {
      path.insert(path.end(), blend.begin(), blend.end());
      completed = false;
    } else {
      // The path already stands on a's closing point, which is also its first, so the owed lap
      // starts from the second point.
      if (!completed) path.insert(path.end(), a.begin() + 1, a.end());
      path.insert(path.end(), b.begin(), b.end());
      completed = true;
    }
  }
  if (!completed && rings.back().size() > 1) path.insert(path.end(), rings.back().begin() + 1, rings.back().end());
  return path;
}

}  // namespace carvolane
