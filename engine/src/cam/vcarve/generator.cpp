/*
 * Carves the grooves of a design with a V-shaped tool: regions are carved to full depth in
 * parallel, then their moves are cut into depth passes, ordered to shorten travel and written out
 * again with plunges, limited feeds and lifts. Data goes from regions to moves, to runs of cutting
 * points, to pieces tagged with region and level, and back to moves. Pieces must reach the
 * ordering step grouped by region and level. A second entry point builds diagnostics from the same
 * prepared geometry, skeletons and graph, and skips what fails instead of reporting it.
 */
#include "cam/vcarve/generator.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>

#include "cam/vcarve/flats.hpp"
#include "cam/vcarve/graph.hpp"
#include "cam/vcarve/pipeline.hpp"
#include "common/cancellation.hpp"
#include "common/number_text.hpp"
#include "geometry/skeleton.hpp"
#include "geometry/tool_checks.hpp"
#include "parallel/parallel_map.hpp"
#include "routing/operation_contours.hpp"
#include "routing/routing_limits.hpp"

namespace carvolane {

namespace {

// Where a region lies on the stock, in the tenths of a millimetre a user
// reads off the view: its box's centre and size. The region's number alone
// is nothing the user can find on screen.
std::string region_place(const Region& region) {
  const Bounds& b = region.bounds;
  return "it lies at x " + text::fixed_trimmed((b.min_x + b.max_x) / 2, 1) + ", y " +
         text::fixed_trimmed((b.min_y + b.max_y) / 2, 1) + " mm, " + text::fixed_trimmed(b.max_x - b.min_x, 1) +
         " by " + text::fixed_trimmed(b.max_y - b.min_y, 1) + " mm";
}

// A reason that already ends in a full stop gets the place as a sentence of its own; other reasons
// get it after a semicolon. region_place starts with "it", so swapping the first letter is enough
// to open a sentence.
Failure region_message(const PreparedGeometry& geometry, std::uint64_t region, const std::string& reason) {
  std::string place = region_place(geometry.regions[region]);
  const bool sentence = !reason.empty() && reason.back() == '.';
  if (sentence) place.front() = 'I';
  return fail("V-Carve region " + std::to_string(region + 1) + " could not be carved: " + reason +
              (sentence ? " " + place + "." : "; " + place));
}

// A region too narrow to carve is no error: it yields an empty move list, which the caller treats
// as nothing to cut.
Result<std::vector<Move>> region_failure(const PreparedGeometry& geometry, std::uint64_t region,
                                         const std::string& reason) {
  const Region& r = geometry.regions[region];
  if (region_is_too_narrow(r.outer, r.holes, *geometry.bvhs[region])) return std::vector<Move>{};
  return region_message(geometry, region, reason);
}

double xy_distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The loops' round joins are chords inside the offset's arcs, nearer the
// boundary than the offset by up to the chord tolerance; at the floor's depth
// the groove would reach past the outline there.
std::vector<Move> flats_held_to_allowed_height(const std::vector<Move>& flats, const AllowedDepth& allowed) {
  std::vector<Move> out;
  out.reserve(flats.size());
  std::size_t i = 0;
  while (i < flats.size()) {
    check_cancelled();
    if (flats[i].is_rapid()) {
      out.push_back(flats[i++]);
      continue;
    }
    // The linear moves up to the next rapid are one loop of clear_vcarve_flats, which gives them
    // all the same feed, so the first one's feed serves for the points that come back.
    std::vector<CarvePoint> ring;
    const double feed = flats[i].feed;
    for (; i < flats.size() && !flats[i].is_rapid(); ++i) ring.push_back({flats[i].x, flats[i].y, flats[i].z});
    for (const CarvePoint& p : held_to_allowed_height(ring, allowed)) out.push_back(Move::linear(p.x, p.y, p.z, feed));
  }
  return out;
}

}  // namespace

// Skeleton, depths, graph, chains and centerline moves are built in that order, each from the one
// before, then the flat-floor loops are appended. The result is at full depth; passes are split
// later. When the centerline gives no moves, a region that is too narrow returns empty without a
// flag. Otherwise a non-null too_small is raised and the result is empty, while a null one makes
// it a failure.
Result<std::vector<Move>> carve_vcarve_region(const std::shared_ptr<const PreparedGeometry>& prepared,
                                              std::uint64_t region, const VcarveDepthParams& params,
                                              const GeneratorSettings& settings, const RouteCostRates& rates,
                                              bool* too_small) {
  // Shares by the usual cost of each step on a large region.
  ProgressPhases phases({18, 0.5, 1, 2, 3, 39});
  phases.enter(0);
  auto skeleton = region_skeleton(prepared, region, 0.5);
  if (!skeleton) return region_message(*prepared, region, skeleton.error());
  phases.enter(1);
  if (skeleton->edges.empty()) return region_failure(*prepared, region, "no centerline was found");
  // The vertex radius serves as the half-width and the depth is stored as a negative z: a radius
  // of 2 mm under a 90 degree V-bit with no tighter limit becomes -2.
  for (SkeletonVertex& v : skeleton->vertices) {
    check_cancelled();
    v.depth = -vcarve_depth_limit(v.radius, params).depth;
  }

  phases.enter(2);
  auto graph = build_centerline_graph(std::move(skeleton).value());
  if (!graph) return region_message(*prepared, region, graph.error());
  phases.enter(3);
  auto chains = order_centerline_chains(*graph, rates);
  if (!chains) return region_message(*prepared, region, chains.error());
  // The context holds a raw pointer into the prepared geometry and both callables below capture
  // the context by reference, so they must not outlive this call.
  const VcarveRegionContext context{prepared->bvhs[region].get(), params};
  const AllowedDepth allowed = [&context](double x, double y) { return vcarve_allowed_depth_at(context, x, y); };
  const FlatTip tip{params.tipDiameter / 2, [&context](double x, double y) { return vcarve_room_at(context, x, y); }};
  phases.enter(4);
  auto moves = centerline_chains_to_moves(*graph, *chains, settings, params.userDepthLimit, allowed, &tip);
  if (!moves) return region_message(*prepared, region, moves.error());
  if (moves->empty()) {
    // The cutter fits nowhere in it (a sliver narrower than a flat tip): the
    // region is left out and the others carved.
    const Region& r = prepared->regions[region];
    if (region_is_too_narrow(r.outer, r.holes, *prepared->bvhs[region])) return moves;
    if (too_small) {
      *too_small = true;
      return moves;
    }
    return region_message(*prepared, region, "no cutting moves were generated");
  }
  phases.enter(5);

  auto flats = clear_vcarve_flats(prepared->regions[region], params.includedAngle, params.tipDiameter,
                                  params.userDepthLimit, settings);
  if (!flats) return region_message(*prepared, region, flats.error());
  const std::vector<Move> held = flats_held_to_allowed_height(*flats, allowed);
  moves->insert(moves->end(), held.begin(), held.end());
  return moves;
}

// Levels are depths as positive numbers, the last one cut back to the deepest point: step 2,
// deepest 5 and n 3 give 2, 4, 5.
std::vector<double> vcarve_pass_levels(double step, double deepest, std::uint64_t n) {
  std::vector<double> levels;
  levels.reserve(n);
  for (std::uint64_t i = 1; i <= n; ++i) levels.push_back(std::min(static_cast<double>(i) * step, deepest));
  return levels;
}

// Splits the moves at each rapid, so the old travel is dropped and can be rebuilt once the final
// order is known.
std::vector<CutRun> moves_to_cut_runs(const std::vector<Move>& moves, double safe_z) {
  std::vector<CutRun> runs;
  CutRun current;
  auto end_run = [&] {
    // A closing lift to the safe height is no cut and would stretch the run up out of the
    // material. A run left with fewer than two points has no segment to cut and is dropped.
    if (!current.empty() && std::fabs(current.back().z - safe_z) < 1e-6) current.pop_back();
    if (current.size() >= 2) runs.push_back(std::move(current));
    current.clear();
  };
  for (const Move& m : moves) {
    check_cancelled();
    if (m.is_rapid()) {
      end_run();
    } else {
      current.push_back({m.x, m.y, m.z, m.isTab, m.isLead});
    }
  }
  end_run();
  return runs;
}

// Entries match pieces index for index. A filled one gives the box and also tells the ordering
// that the piece is a loop and may start at any of its points.
std::vector<std::optional<PieceBounds>> closed_piece_bounds(const std::vector<PassPiece>& pieces) {
  std::vector<std::optional<PieceBounds>> out;
  out.reserve(pieces.size());
  for (const PassPiece& piece : pieces) {
    check_cancelled();
    const auto& p = piece.points;
    // Height counts too: a loop whose ends meet in x and y but differ in z stays open, since
    // rotating it would lose one of the two end heights.
    const bool closed = p.size() > 2 && std::fabs(p.front().x - p.back().x) <= 1e-9 &&
                        std::fabs(p.front().y - p.back().y) <= 1e-9 && std::fabs(p.front().z - p.back().z) <= 1e-9;
    if (!closed) {
      out.emplace_back();
      continue;
    }
    PieceBounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const CutPoint& q : p) {
      b.min_x = std::min(b.min_x, q.x);
      b.min_y = std::min(b.min_y, q.y);
      b.max_x = std::max(b.max_x, q.x);
      b.max_y = std::max(b.max_y, q.y);
    }
    out.emplace_back(b);
  }
  return out;
}

// Greedy ordering: from the end of the last placed piece, starting at x 0, y 0, it takes the
// closest piece that the depth order allows. A piece may run backwards, and a closed one may start
// at another vertex. A region's next level opens once the level above is used up, so no piece is
// cut before the shallower pieces of its region.
std::vector<std::vector<CutPoint>> order_pass_pieces(const std::vector<PassPiece>& pieces, std::uint64_t regions,
                                                     std::uint64_t levels, DepthPassOrder order) {
  const auto bounds = closed_piece_bounds(pieces);
  // Pieces come region by region and level by level, so each (region, level)
  // bucket is a run of ascending piece numbers and scanning buckets in region
  // order visits candidates in piece order, as a scan over every piece would.
  // Only buckets that hold pieces exist: regions times levels may be huge.
  struct Bucket {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t remaining = 0;
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, Bucket> buckets;
  for (std::uint64_t i = 0; i < pieces.size(); ++i) {
    check_cancelled();
    auto [it, fresh] = buckets.try_emplace({pieces[i].region, pieces[i].level}, Bucket{i, i, 0});
    // A key met again after a gap would stretch its range over pieces of other buckets, so the
    // grouping is enforced here.
    if (!fresh && it->second.end != i) throw InvariantError("pieces are grouped by region and level");
    it->second.end = i + 1;
    ++it->second.remaining;
  }
  // Holds the lowest level of each region with pieces left; the value levels marks a finished
  // region. The ordered map lets advance jump over levels without pieces, for example from level 0
  // straight to level 3.
  std::vector<std::uint64_t> current(regions, levels);
  auto advance = [&](std::uint64_t r) {
    auto it = buckets.lower_bound({r, current[r] == levels ? 0 : current[r]});
    while (it != buckets.end() && it->first.first == r && it->second.remaining == 0) ++it;
    current[r] = it != buckets.end() && it->first.first == r ? it->first.second : levels;
  };
  for (std::uint64_t r = 0; r < regions; ++r) {
    current[r] = 0;
    advance(r);
  }
  std::vector<char> placed(pieces.size(), 0);
  std::uint64_t last_region = UINT64_MAX;
  bool last_has_pieces = false;
  double px = 0, py = 0;
  std::vector<std::vector<CutPoint>> out;
  out.reserve(pieces.size());

  for (std::size_t count = 0; count < pieces.size(); ++count) {
    check_cancelled();
    report_progress(count, pieces.size());
    std::uint64_t lowest = levels;
    for (std::uint64_t r = 0; r < regions; ++r) lowest = std::min(lowest, current[r]);
    // levelFirst admits just the regions standing at the lowest open level, so the whole job goes
    // down together. The other order stays with the last region until it is finished, then lets
    // every unfinished region compete again.
    std::vector<const Bucket*> scan;
    for (std::uint64_t r = 0; r < regions; ++r) {
      if (current[r] >= levels) continue;
      if (order == DepthPassOrder::levelFirst) {
        if (current[r] != lowest) continue;
      } else if (last_has_pieces && r != last_region) {
        continue;
      }
      scan.push_back(&buckets.at({r, current[r]}));
    }
    double best = INFINITY;
    std::uint64_t best_piece = UINT64_MAX;
    bool reversed = false;
    std::size_t rotate_at = SIZE_MAX;
    // The first pass looks at both ends of each candidate. The strict comparison leaves ties with
    // the earlier piece and with its forward direction.
    for (const Bucket* list : scan) {
      for (std::uint64_t i = list->begin; i < list->end; ++i) {
        check_cancelled();
        if (placed[i]) continue;
        const auto& p = pieces[i].points;
        const double d0 = xy_distance(px, py, p.front().x, p.front().y);
        if (d0 < best) {
          best = d0, best_piece = i, reversed = false;
        }
        const double d1 = xy_distance(px, py, p.back().x, p.back().y);
        if (d1 < best) {
          best = d1, best_piece = i, reversed = true;
        }
      }
    }
    for (const Bucket* list : scan) {
      for (std::uint64_t i = list->begin; i < list->end; ++i) {
        check_cancelled();
        if (placed[i] || !bounds[i]) continue;
        const PieceBounds& b = *bounds[i];
        // The distance to the box is a lower bound for the points in it, so a box no nearer than
        // the best so far skips the piece without walking its points. From (0, 0), a box from (3,
        // 4) to (9, 9) has dx 3 and dy 4, distance 5, and is skipped when the best is 4.
        const double dx = std::max({b.min_x - px, 0.0, px - b.max_x});
        const double dy = std::max({b.min_y - py, 0.0, py - b.max_y});
        if (!(std::hypot(dx, dy) < best)) continue;
        const auto& p = pieces[i].points;
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
          const double d = xy_distance(px, py, p[k].x, p[k].y);
          if (d < best) {
            best = d, best_piece = i, reversed = false, rotate_at = k;
          }
        }
      }
    }
    if (best_piece == UINT64_MAX) throw InvariantError("a piece is left to place");
    // rotate_at belongs to the winner only when the second pass chose it.
    const PassPiece& piece = pieces[best_piece];
    placed[best_piece] = 1;
    // The count must drop before advance reads it, or the region would stay on a used-up bucket
    // and last_has_pieces would be wrong.
    --buckets.at({piece.region, piece.level}).remaining;
    advance(piece.region);
    last_region = piece.region;
    last_has_pieces = current[piece.region] < levels;

    std::vector<CutPoint> oriented;
    const auto& p = piece.points;
    if (rotate_at != SIZE_MAX && bounds[best_piece]) {
      // Starts the loop at the chosen point and closes it there, dropping the repeated end point:
      // A B C D A with rotate_at 2 becomes C D A B C.
      oriented.assign(p.begin() + static_cast<std::ptrdiff_t>(rotate_at), p.end() - 1);
      oriented.insert(oriented.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(rotate_at) + 1);
    } else if (reversed) {
      oriented.assign(p.rbegin(), p.rend());
    } else {
      oriented = p;
    }
    px = oriented.back().x;
    py = oriented.back().y;
    out.push_back(std::move(oriented));
  }
  return out;
}

Result<std::vector<Move>> generate_vcarve_toolpath_on_workers(const SvgGeometry& design,
                                                              const GeneratorSettings& settings, std::size_t worker_cap,
                                                              std::vector<JobNote>* notes) {
  auto params = make_vcarve_depth_params(settings);
  if (!params) return params.failure();
  // The regions' skeletons and carves are most of the work; the passes,
  // their order and the moves follow. Preparing the regions is a phase of its
  // own: its loops' reports must not stand for the whole carve.
  ProgressPhases phases({3, 63, 2, 26, 9});
  phases.enter(0);
  auto lookup = get_prepared_geometry(design, settings);
  if (!lookup) return fail("V-Carve geometry could not be prepared: " + lookup.error());
  const std::shared_ptr<const PreparedGeometry> geometry = lookup->geometry;
  if (geometry->regions.empty()) return fail("V-Carve requires at least one closed shape");
  const RouteCostRates rates{settings.tool.feedRate, settings.tool.plungeRate, kVcarveRapidRate,
                             settings.material.safeZ};

  std::vector<std::uint64_t> indices(geometry->regions.size());
  std::iota(indices.begin(), indices.end(), 0);
  phases.enter(1);
  // One flag per region, each written by its own worker only.
  std::vector<char> too_small(indices.size(), 0);
  auto results = parallel_map_capped(
      indices,
      [&](std::uint64_t region) {
        bool small = false;
        auto carved = carve_vcarve_region(geometry, region, *params, settings, rates, &small);
        too_small[region] = small ? 1 : 0;
        return carved;
      },
      worker_cap);
  bool any_moves = false;
  for (const auto& result : results) {
    if (!result) return result.failure();
    any_moves = any_moves || !result->empty();
  }
  // A job without any moves is an error. A region flagged as too small is named first; with no
  // flag raised, each region came back empty for being too narrow.
  if (!any_moves) {
    for (std::uint64_t r = 0; r < too_small.size(); ++r) {
      if (too_small[r]) {
        return region_message(*geometry, r, "it is too small for the tool");
      }
    }
    return fail("V-Carve shapes are narrower than 0.10 mm and cannot be carved");
  }
  if (notes) {
    // The regions' numbers are nowhere on screen: a note names the place.
    constexpr std::size_t kListed = 8;
    std::uint64_t rest = 0;
    Bounds rest_box;
    for (std::uint64_t r = 0; r < too_small.size(); ++r) {
      if (!too_small[r]) continue;
      const Bounds& b = geometry->regions[r].bounds;
      // The limit counts the whole list, including notes the caller had already put there. Further
      // shapes are counted and their boxes merged for one closing note: with an empty list and 11
      // shapes, eight are listed and the last note speaks of 3 more.
      if (notes->size() < kListed) {
        std::string place = region_place(geometry->regions[r]);
        place.front() = 'I';
        notes->push_back(JobNote{"A V-Carve shape is too small for the tool and is not carved. " + place + ".", b.min_x,
                                 b.min_y, b.max_x, b.max_y});
        continue;
      }
      if (rest == 0) rest_box = b;
      rest_box = Bounds{std::min(rest_box.min_x, b.min_x), std::min(rest_box.min_y, b.min_y),
                        std::max(rest_box.max_x, b.max_x), std::max(rest_box.max_y, b.max_y)};
      ++rest;
    }
    if (rest > 0) {
      notes->push_back(
          JobNote{std::to_string(rest) + " more V-Carve shapes are too small for the tool and are not carved.",
                  rest_box.min_x, rest_box.min_y, rest_box.max_x, rest_box.max_y});
    }
  }

  phases.enter(2);
  const double safe_z = settings.material.safeZ;
  std::vector<std::vector<CutRun>> runs;
  runs.reserve(results.size());
  double deepest = 0.0;
  for (const auto& result : results) {
    check_cancelled();
    runs.push_back(moves_to_cut_runs(*result, safe_z));
    for (const CutRun& run : runs.back()) {
      for (const CutPoint& p : run) deepest = std::max(deepest, -p.z);
    }
  }

  const double step = std::fabs(settings.maxDepthPerPass);
  // A step that is zero, not finite or deep enough to reach the bottom at once leaves this single
  // level at full depth.
  std::vector<double> levels{deepest};
  if (step != 0 && std::isfinite(step) && step < deepest - 1e-9) {
    // The small subtraction keeps rounding from adding an empty pass: a quotient of 3.0000000001
    // still gives 3. Depth 5 with step 2 gives 2.5 and so 3 levels.
    const double wanted = std::max(1.0, std::ceil(deepest / step - 1e-9));
    // Each level adds a pass over every run and the ordering scans per level,
    // so a step far below the depth is refused rather than ground through.
    if (wanted > static_cast<double>(kMaxDepthLevels)) {
      return fail("Depth per pass " + text::shortest(step) + " mm would need more than " +
                  std::to_string(kMaxDepthLevels) + " passes to reach " + text::shortest(deepest) +
                  " mm; use a larger depth per pass");
    }
    // The bound check must stay ahead of this cast, which is undefined for a value beyond the
    // integer's range.
    levels = vcarve_pass_levels(step, deepest, static_cast<std::uint64_t>(wanted));
  }

  std::vector<PassPiece> pieces;
  // Regions are the outer loop, then levels, then runs, which gives the grouping that
  // order_pass_pieces insists on. Moving the run loop outside the level loop would split the
  // buckets and trip its check.
  for (std::uint64_t r = 0; r < runs.size(); ++r) {
    check_cancelled();
    report_progress(r, runs.size());
    for (std::uint64_t j = 0; j < levels.size(); ++j) {
      // This pass cuts between depths P and D: points below -D are raised to -D, and what lies
      // above -P was taken by earlier passes.
      const double D = levels[j];
      const double P = j == 0 ? 0.0 : levels[j - 1];
      auto at_level = [D](CutPoint p) {
        p.z = std::max(p.z, -D);
        return p;
      };
      for (const CutRun& run : runs[r]) {
        check_cancelled();
        if (P <= 0) {
          PassPiece piece{{}, r, j};
          piece.points.reserve(run.size());
          for (const CutPoint& p : run) piece.points.push_back(at_level(p));
          pieces.push_back(std::move(piece));
          continue;
        }
        // Deeper passes keep just the stretches that go below the previous floor, where material
        // is left. A stretch of a single point is dropped.
        std::vector<CutPoint> current;
        auto close = [&] {
          if (current.size() >= 2) pieces.push_back(PassPiece{std::move(current), r, j});
          current.clear();
        };
        auto below = [P](const CutPoint& p) { return p.z < -P - 1e-6; };
        auto crossing = [P](const CutPoint& a, const CutPoint& b) {
          // With a.z = -1, b.z = -5 and P = 2, t = (-2 + 1) / (-5 + 1) = 0.25, a quarter of the
          // way along, so the flags come from a, the nearer end.
          const double t = (-P - a.z) / (b.z - a.z);
          const CutPoint& flags = t < 0.5 ? a : b;
          return CutPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), flags.isTab,
                          flags.isLead};
        };
        // Two deep ends extend the stretch, one deep end enters or leaves it at the crossing, and
        // none ends it. For P = 2 and D = 4, a run with heights 0, -5, 0 gives a piece with
        // heights -2, -4, -2.
        for (std::size_t i = 0; i + 1 < run.size(); ++i) {
          check_cancelled();
          const CutPoint& a = run[i];
          const CutPoint& b = run[i + 1];
          const bool ba = below(a), bb = below(b);
          if (ba && bb) {
            if (current.empty()) current.push_back(at_level(a));
            current.push_back(at_level(b));
          } else if (ba) {
            if (current.empty()) current.push_back(at_level(a));
            current.push_back(at_level(crossing(a, b)));
            close();
          } else if (bb) {
            close();
            current.push_back(at_level(crossing(a, b)));
            current.push_back(at_level(b));
          } else {
            close();
          }
        }
        close();
      }
    }
  }

  phases.enter(3);
  const auto ordered = order_pass_pieces(pieces, runs.size(), levels.size(), settings.depthPassOrder);
  phases.enter(4);
  const double feed = settings.tool.feedRate;
  const double plunge = settings.tool.plungeRate;
  std::vector<Move> moves;
  // Each piece becomes a rapid, a plunge, its cuts and a lift. The rapid is given x and y alone,
  // so the lift of the piece before must come ahead of it.
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    const auto& p = ordered[k];
    check_cancelled();
    report_progress(k, ordered.size());
    moves.push_back(Move::rapid(p.front().x, p.front().y));
    moves.push_back(Move::linear(p.front().x, p.front().y, p.front().z, plunge, p.front().isTab, p.front().isLead));
    for (std::size_t i = 1; i < p.size(); ++i) {
      const CutPoint& a = p[i - 1];
      const CutPoint& b = p[i];
      const double dz = a.z - b.z;
      double f = feed;
      // On a descending segment the vertical share of the feed must not exceed the plunge rate. A
      // segment 3 mm across and 4 mm down is 5 mm long, so a plunge rate of 300 holds the feed to
      // 5 * 300 / 4 = 375. Level and rising segments keep the full feed.
      if (dz > 1e-9) {
        const double L = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + dz * dz);
        const double limited = L * plunge / dz;
        f = std::isnan(limited) ? feed : std::min(feed, limited);
      }
      moves.push_back(Move::linear(b.x, b.y, b.z, f, b.isTab, b.isLead));
    }
    moves.push_back(Move::linear(p.back().x, p.back().y, safe_z, plunge));
  }
  return moves;
}

Result<std::vector<Move>> generate_vcarve_toolpath(const SvgGeometry& design, const GeneratorSettings& settings,
                                                   std::vector<JobNote>* notes) {
  return generate_vcarve_toolpath_on_workers(design, settings, MAX_WORKERS, notes);
}

}  // namespace carvolane

namespace carvolane {

// Fills in as much as it can: geometry that cannot be prepared gives an empty result, and a region
// whose skeleton or graph fails is left out of the nodes and edges while its outline and box stay.
GeometryDiagnostics vcarve_geometry_diagnostics(const SvgGeometry& design, const GeneratorSettings& settings) {
  GeometryDiagnostics out;
  auto lookup = get_prepared_geometry(design, settings);
  if (!lookup) return out;
  const std::shared_ptr<const PreparedGeometry> geometry = lookup->geometry;
  for (const Ring& loop : geometry->loops) out.cleanContours.push_back(Contour{loop});
  std::vector<DiagnosticRegion> boxes;
  for (const Region& region : geometry->regions) {
    DiagnosticRegion shown{region.outer, {}};
    for (const Ring& hole : region.holes) shown.holes.push_back(Contour{hole});
    out.regions.push_back(std::move(shown));
    const Bounds& b = region.bounds;
    boxes.push_back(
        DiagnosticRegion{{{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}, {}});
  }

  const Tool& tool = settings.tool;
  // Repeats the angle and tip rules of make_vcarve_depth_params without its checks, so settings
  // refused there still give diagnostics. Change the two together, or the depths shown will differ
  // from the depths carved.
  const double included = tool.angle ? std::clamp(std::fabs(*tool.angle), 1.0, 179.0) : 90.0;
  double tip = 0.0;
  if (tool.toolType == ToolType::chamfer) {
    double effective = std::fabs(tool.diameter) / 2;
    if (tool.maxCutDiameter) effective = std::min(effective, std::fabs(*tool.maxCutDiameter) / 2);
    tip = 2 * std::min(effective, tool.flatDiameter ? std::fabs(*tool.flatDiameter) / 2 : 0.0);
  }
  auto flute = validate_flute_and_shank(tool);
  // A refused flute gives a reach of 0, which brings each depth down to 0; a tool without a flute
  // length gives infinity and leaves the asked depth as the cap.
  const double reach = !flute ? 0.0 : (*flute ? **flute : INFINITY);
  const double asked = std::fabs(settings.engraveDepth);
  double cap = std::min(asked, reach);
  if (std::isnan(cap)) cap = asked;
  auto depth_at = [&](double radius) {
    return vcarve_depth_limit(radius, included, tip, tool.diameter, settings.material.thickness, cap);
  };

  std::vector<DiagnosticEdge> triangulation;
  if (settings.profileType == ProfileType::vCarve) {
    std::vector<std::uint64_t> indices(geometry->regions.size());
    std::iota(indices.begin(), indices.end(), 0);
    // Skeletons are the slow part; building them side by side fills the
    // geometry's cache, and the pass below reads them back in region order.
    parallel_map(indices, [&](std::uint64_t region) { return region_skeleton(geometry, region, 0.5).ok(); });
    const RouteCostRates rates{tool.feedRate, tool.plungeRate, kVcarveRapidRate, settings.material.safeZ};
    for (std::uint64_t region : indices) {
      auto skeleton = region_skeleton(geometry, region, 0.5);
      if (!skeleton || skeleton->vertices.empty()) continue;
      for (SkeletonVertex& v : skeleton->vertices) v.depth = -depth_at(v.radius).depth;
      auto graph = build_centerline_graph(std::move(skeleton).value());
      if (!graph) continue;
      for (std::uint64_t v = 0; v < graph->vertices.size(); ++v) {
        const SkeletonVertex& vertex = graph->vertices[v];
        // The flute and the asked depth go into the limit as one number, so they are told apart
        // afterwards: with 10 asked and a flute of 6, a node at depth 6 is relabelled as tool.
        DepthLimit limit = depth_at(vertex.radius);
        // The flute, not the asked depth, stopped the cutter.
        if (asked > reach && std::fabs(limit.depth - reach) < 1e-9) limit.limitingFactor = "tool";
        // The corner flag outranks the vertex's degree; a plain vertex of degree 2 keeps the name
        // branch.
        std::string kind = "branch";
        if (vertex.corner) {
          kind = "corner";
        } else if (graph->degree(v) >= 3) {
          kind = "junction";
        } else if (graph->degree(v) <= 1) {
          kind = "leaf";
        }
        out.nodes.push_back(
            DiagnosticNode{{vertex.x, vertex.y}, kind, vertex.radius, limit.depth, cap, limit.limitingFactor});
      }
      for (std::uint64_t v = 0; v < graph->vertices.size(); ++v) {
        for (std::uint64_t u : graph->adjacency[v]) {
          // An edge is taken from its lower-numbered end, so one listed under both ends is drawn
          // once.
          if (u <= v) continue;
          out.skeletonEdges.push_back(
              {{graph->vertices[v].x, graph->vertices[v].y}, {graph->vertices[u].x, graph->vertices[u].y}});
        }
      }
      // The ordering and rates are those of carve_vcarve_region, so these lines show the route
      // before it is split into passes.
      if (auto chains = order_centerline_chains(*graph, rates)) {
        for (const CenterlineChain& chain : *chains) {
          Contour line;
          for (std::uint64_t v : chain) line.points.push_back({graph->vertices[v].x, graph->vertices[v].y});
          out.operationContours.push_back(std::move(line));
        }
      }
      if (auto edges = region_triangulation_edges(geometry, region)) {
        for (const Segment& s : *edges) triangulation.push_back({s.start, s.end});
      }
    }
  }

  std::vector<Contour> loops;
  switch (settings.profileType) {
    case ProfileType::outside:
    case ProfileType::inside:
    case ProfileType::pocket:
    case ProfileType::inlayPocket:
    case ProfileType::inlayPlug:
    case ProfileType::prismCarve:
    case ProfileType::trochoidalPocket:
      if (auto contours = build_operation_contours(design, settings)) {
        for (const CutContour& c : *contours) {
          if (c.closed) loops.push_back(Contour{c.points});
        }
      }
      break;
    case ProfileType::onPath:
    case ProfileType::vCarve: break;
  }
  out.kernelStats = geometry->stats;
  // The last three parts are set only when they hold something; otherwise they keep their initial
  // state.
  if (!triangulation.empty()) out.triangulationEdges = std::move(triangulation);
  if (!boxes.empty()) out.boundingBoxes = std::move(boxes);
  if (!loops.empty()) out.offsetLoops = std::move(loops);
  return out;
}

}  // namespace carvolane
