/*
 * Turns a toolpath, a design's outlines and the material into the layers, chunks and positions a
 * Scene is made from. The colour functions map depth, level and kind of move to a colour, by which
 * toolpath segments are grouped into chunks. Outlines are placed on the stock, thinned to a budget
 * and split into faint, dim and active layers; when only the selection or theme differs, finished
 * layers can often be recoloured instead. build then puts everything into paint order. Stock
 * coordinates run from 0 to the material's width and height, so a toolpath with a centred origin
 * is shifted by half of each.
 */
#include "domain/render_engine/scene_builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "domain/render_engine/camera.hpp"
#include "domain/render_engine/chunking.hpp"
#include "domain/render_engine/diagnostic_layer.hpp"
#include "domain/render_engine/layers.hpp"
#include "domain/render_engine/polyline_thinning.hpp"
#include "domain/render_engine/tool_layer.hpp"

namespace carvolane::render {

// Blends by the share of the full depth reached, ignoring signs: depth -1.5 of -3 gives 0.5. A
// full depth of zero or NaN fails both comparisons and is replaced by 1, so the division stays
// defined. Cuts still to be made look the same in both themes; completed ones depend on the theme.
Argb getDepthColor(bool isCompleted, bool darkTheme, double depth, double fullDepth) {
  const double m = fullDepth > 0 || fullDepth < 0 ? std::fabs(fullDepth) : 1.0;
  double t = std::fabs(depth) / m;
  // Must come before the clamp, which passes NaN through.
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  if (!isCompleted) return lerpColor(0xFFFFB74D, 0xFFE65100, t);
  return darkTheme ? lerpColor(0xFFFF5252, 0xFFC62828, t) : lerpColor(0xFFE53935, 0xFF3E2723, t);
}

// Rounds the depth to one of 25 steps, so that nearly equal depths share a colour and can share a
// chunk. With a full depth of 3, z -1.05 gives 0.35 * 24 = 8.4, rounded to 8, which is the colour
// of depth -1.
Argb quantizedDepthColor(bool isCompleted, bool darkTheme, double z, double fullDepth) {
  const double d = std::fabs(fullDepth) == 0 ? 1.0 : std::fabs(fullDepth);
  double t = std::fabs(z) / d;
  if (std::isnan(t)) t = 0;
  const double k = std::round(std::clamp(t, 0.0, 1.0) * 24);
  return getDepthColor(isCompleted, darkTheme, -(k / 24) * d, fullDepth);
}

Argb rapidColor(bool darkTheme, bool is3D) {
  return darkTheme ? withAlpha(0xFF18FFFF, is3D ? 0.15 : 0.5) : withAlpha(0xFF0097A7, is3D ? 0.18 : 0.6);
}

// Spreads the levels over hues 0 to 270; going on to 360 would bring the last level back to the
// first one's hue. With 4 levels, index 1 gets 90 and index 3 gets 270. Fewer than two levels
// would divide by zero, so they take hue 0. A negative index means no level and has a fixed
// colour.
Argb levelColor(std::int64_t index, std::size_t count, bool darkTheme) {
  if (index < 0) return darkTheme ? 0xFFFF9800 : 0xFFEF6C00;
  const double hue = count < 2 ? 0.0 : static_cast<double>(index) * 270.0 / static_cast<double>(count - 1);
  return hslColor(hue, 0.85, darkTheme ? 0.6 : 0.45);
}

Argb toolColor(bool darkTheme) { return darkTheme ? 0xFF69F0AE : 0xFF2E7D32; }

namespace {

// Holds the settings by reference, so it must not outlive them. Where colours go by Z level,
// levels must be filled and finished before colorForZ looks anything up.
struct DocumentColors {
  const GeneratorSettings& settings;
  bool dark;
  bool is3D;
  ZLevels levels;

  // In 3D the colour of a depth: V-carving by its share of the engrave depth,
  // everything else by its Z level.
  Argb colorForZ(double z) const {
    if (settings.profileType == ProfileType::vCarve) {
      const double d = std::fabs(settings.engraveDepth);
      if (d >= 0.0001) {
        double t = std::fabs(z) / d;
        if (std::isnan(t)) t = 0;
        // Ten colour steps of 30 degrees: half the engrave depth gives 4.5, which rounds to 5 and
        // so to hue 150.
        const double k = std::round(std::clamp(t, 0.0, 1.0) * 9);
        return hslColor(k * 270.0 / 9.0, 0.85, dark ? 0.6 : 0.45);
      }
      return levelColor(-1, 0, dark);
    }
    return levelColor(levels.indexOf(z), levels.values().size(), dark);
  }

  // Returns the colour before and after completion. Tab goes before lead, and lead before depth,
  // so a tab keeps its colour at whatever depth it lies.
  std::pair<Argb, Argb> planColors(bool tab, bool lead, double depth) const {
    if (tab)
      return dark ? std::pair<Argb, Argb>{0xFF69F0AE, 0xFF69F0AE} : std::pair<Argb, Argb>{0xFF2E7D32, 0xFF1B5E20};
    if (lead) return {0xFFFF9800, 0xFFFF5722};
    return {quantizedDepthColor(false, dark, depth, settings.engraveDepth),
            quantizedDepthColor(true, dark, depth, settings.engraveDepth)};
  }
};

}  // namespace

// Walks the moves once while px, py and pz hold the tool's place, starting above the origin at
// safe height. Cuts go into chunks with their move index. Positions get three floats for every
// move, rapids included, so move i ends at 3 * i. On a centred 200 wide stock a move to x -20
// lands at 80.
SceneBuilder::Chunks SceneBuilder::buildToolpathChunks(const Toolpath& toolpath, const GeneratorSettings& settings,
                                                       bool darkTheme, bool is3D) {
  const Material& material = settings.material;
  const double xOff = settings.originCenter ? material.width / 2 : 0.0;
  const double yOff = settings.originCenter ? material.height / 2 : 0.0;
  const double safeZ = material.safeZ;
  DocumentColors colors{settings, darkTheme, is3D, {}};
  if (is3D && settings.profileType != ProfileType::vCarve) {
    // Rapids count as safeZ here because that is the height they are drawn at below, whatever z
    // the move itself holds.
    for (const Move& m : toolpath.moves) colors.levels.add(m.is_rapid() ? safeZ : m.z);
    colors.levels.finish();
  }
  ChunkAssembler chunks(rapidColor(darkTheme, is3D));
  auto positions = std::make_shared<std::vector<float>>(3 * toolpath.moves.size());
  double px = xOff, py = yOff, pz = safeZ;
  const auto count = static_cast<std::int64_t>(toolpath.moves.size());
  for (std::int64_t i = 0; i < count; ++i) {
    const Move& m = toolpath.moves[static_cast<std::size_t>(i)];
    const double x = m.x + xOff, y = m.y + yOff;
    if (m.is_rapid()) {
      // The run of cuts ended with the move before this one. Closing it here keeps a chunk's moves
      // consecutive, as the rule that segment k is move startMove + k requires.
      chunks.closeRun(i - 1);
      chunks.addRapid(px, py, pz, x, y, safeZ);
      px = x;
      py = y;
      pz = safeZ;
    } else {
      const float segment[6] = {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz),
                                static_cast<float>(x),  static_cast<float>(y),  static_cast<float>(m.z)};
      // In 3D both colours are the same, as they show depth and not progress.
      const auto [color, completed] = is3D ? std::pair<Argb, Argb>{colors.colorForZ(m.z), colors.colorForZ(m.z)}
                                           : colors.planColors(m.isTab, m.isLead && !m.isTab, m.z);
      // Each cut move hands over one segment, even one without length; skipping any would shift
      // the segment numbers against the move numbers.
      chunks.addCut(i, segment, color, completed);
      px = x;
      py = y;
      pz = m.z;
    }
    float* out = positions->data() + 3 * i;
    out[0] = static_cast<float>(px);
    out[1] = static_cast<float>(py);
    out[2] = static_cast<float>(pz);
  }
  chunks.finish(count - 1);
  return {chunks.cuts, chunks.rapids, positions};
}

// Up to 8192 segments stay one range in their given order. Larger outlines are sorted into a 16 by
// 16 grid over the stock, so that each range of the layer covers segments that lie close together.
std::shared_ptr<SvgLayer> SceneBuilder::svgLayer(std::vector<float> segments, const Material& material, Argb color) {
  const std::size_t count = segments.size() / 6;
  if (count <= 8192) {
    // Read before the vector is moved from, since the order in which call arguments are evaluated
    // is not fixed.
    const std::size_t size = segments.size();
    return SvgLayer::overStorage(std::make_shared<const std::vector<float>>(std::move(segments)), {size}, color);
  }
  // The lower limit keeps a material without width or height from causing a division by zero.
  const double cellW = std::max(material.width / 16, 0.001);
  const double cellH = std::max(material.height / 16, 0.001);
  // On a 160 wide stock the cells are 10 wide: a midpoint at 37 falls in cell 3, and one at 200,
  // beyond the edge, in cell 15.
  auto cellOf = [](double mid, double size) {
    const double c = std::floor(mid / size);
    if (!(c > 0)) return 0;  // NaN and negatives go to the first cell
    return c >= 15 ? 15 : static_cast<int>(c);
  };
  // A segment belongs wholly to the cell of its midpoint, even when it crosses into others. Its
  // six floats are x, y, z of each end.
  auto cellOfSegment = [&](const float* s) {
    const int col = cellOf((static_cast<double>(s[0]) + s[3]) / 2, cellW);
    const int row = cellOf((static_cast<double>(s[1]) + s[4]) / 2, cellH);
    return row * 16 + col;
  };
  // Counted first, so that each cell's place in the one buffer is known
  // before a float is written.
  std::array<std::size_t, 256> sizes{};
  // Cells in the order in which their first segment appears; cells without segments get no range.
  std::vector<int> order;
  for (std::size_t k = 0; k < count; ++k) {
    const int cell = cellOfSegment(segments.data() + 6 * k);
    if (sizes[static_cast<std::size_t>(cell)]++ == 0) order.push_back(cell);
  }
  // Where the next segment of each cell is to be written. Cells of 3 and 2 segments start at
  // floats 0 and 18, and their ends are 18 and 30.
  std::array<std::size_t, 256> next{};
  std::vector<std::size_t> ends;
  ends.reserve(order.size());
  std::size_t offset = 0;
  for (const int cell : order) {
    next[static_cast<std::size_t>(cell)] = offset;
    offset += 6 * sizes[static_cast<std::size_t>(cell)];
    ends.push_back(offset);
  }
  auto storage = std::make_shared<std::vector<float>>(offset);
  // Must assign cells by the same function as the count, or a cell would run into its neighbour.
  // Segments keep their relative order within a cell.
  for (std::size_t k = 0; k < count; ++k) {
    const float* s = segments.data() + 6 * k;
    std::size_t& at = next[static_cast<std::size_t>(cellOfSegment(s))];
    std::copy_n(s, 6, storage->data() + at);
    at += 6;
  }
  std::vector<float>().swap(segments);  // gone before the screen copies are made
  return SvgLayer::overStorage(std::move(storage), ends, color);
}

namespace {

// An absent selection and an empty one both give an empty set, so outlineKind also tests the
// optional itself.
std::unordered_set<std::uint32_t> selectedSet(const GeneratorSettings& settings) {
  std::unordered_set<std::uint32_t> selected;
  if (settings.selectedPocketIndices) {
    selected.insert(settings.selectedPocketIndices->begin(), settings.selectedPocketIndices->end());
  }
  return selected;
}

// In 2D a closed path, or any path in the onPath profile, is active unless a selection exists that
// leaves it out. Otherwise closed paths are dim and open ones faint.
OutlineKind outlineKind(const SvgPath& path, std::size_t index, const GeneratorSettings& settings,
                        const std::unordered_set<std::uint32_t>& selected, bool is2D) {
  const bool machinable = path.closed || settings.profileType == ProfileType::onPath;
  if (is2D && machinable) {
    return settings.selectedPocketIndices && !selected.contains(static_cast<std::uint32_t>(index))
               ? OutlineKind::dim
               : OutlineKind::active;
  }
  return path.closed ? OutlineKind::dim : OutlineKind::faint;
}

Argb outlineColor(OutlineKind kind, bool darkTheme) {
  const Argb ink = darkTheme ? kWhite : kBlack;
  switch (kind) {
    case OutlineKind::faint: return withAlpha(ink, 0.15);
    case OutlineKind::dim: return withAlpha(ink, 0.25);
    case OutlineKind::active: break;
  }
  return withAlpha(darkTheme ? 0xFF00E5FF : 0xFF2196F3, 0.8);
}

// Background faint then dim, foreground active, as they are drawn.
void arrangeByKind(SvgOutlineLayers& layers) {
  for (OutlineKind kind : {OutlineKind::faint, OutlineKind::dim}) {
    if (const auto& layer = layers.byKind[static_cast<std::size_t>(kind)]) layers.background.push_back(layer);
  }
  if (const auto& layer = layers.byKind[static_cast<std::size_t>(OutlineKind::active)]) {
    layers.foreground.push_back(layer);
  }
}

}  // namespace

// Reuses finished outlines when the settings differ at most in the selection, and gives nullopt
// when a rebuild is needed. Changing the selection from path 0 to path 1 of two closed paths swaps
// active and dim, which works. Going from no selection to path 0 splits the active layer in two,
// which does not.
std::optional<SceneBuilder::SvgLayers> SceneBuilder::recolouredSvgLayers(const SvgLayers& built,
                                                                         const SvgGeometry& geometry,
                                                                         const GeneratorSettings& builtWith,
                                                                         const GeneratorSettings& now, bool darkTheme,
                                                                         bool is2D) {
  // With the old selection put in, the comparison covers the other render settings alone. The
  // theme needs no test, since colours are set anew below.
  GeneratorSettings sameSelection = now;
  sameSelection.selectedPocketIndices = builtWith.selectedPocketIndices;
  if (!sameRenderSettings(sameSelection, builtWith)) return std::nullopt;
  // Each kind of the build goes wholly to one kind now, and no two to the
  // same: the paths of each layer, in their order, are those of one layer now.
  constexpr std::size_t kNone = kOutlineKinds;
  std::array<std::size_t, kOutlineKinds> to{kNone, kNone, kNone}, from{kNone, kNone, kNone};
  const std::unordered_set<std::uint32_t> before = selectedSet(builtWith), after = selectedSet(now);
  for (std::size_t i = 0; i < geometry.paths.size(); ++i) {
    const SvgPath& path = geometry.paths[i];
    // Paths without points added nothing to the layers, so their kind must not count against the
    // mapping.
    if (path.points.empty()) continue;
    const auto a = static_cast<std::size_t>(outlineKind(path, i, builtWith, before, is2D));
    const auto b = static_cast<std::size_t>(outlineKind(path, i, now, after, is2D));
    // The first path of a kind fixes the pairing in both directions; each later path must agree
    // with it.
    if (to[a] == kNone && from[b] == kNone) {
      to[a] = b;
      from[b] = a;
    } else if (to[a] != b || from[b] != a) {
      return std::nullopt;
    }
  }
  SvgLayers layers;
  for (std::size_t a = 0; a < kOutlineKinds; ++a) {
    const std::shared_ptr<SvgLayer>& layer = built.byKind[a];
    if (!layer) continue;
    if (to[a] == kNone) return std::nullopt;  // a layer no path of the design is in: not this design's
    layers.byKind[to[a]] = layer->inColor(outlineColor(static_cast<OutlineKind>(to[a]), darkTheme));
  }
  arrangeByKind(layers);
  return layers;
}

// Centres the scaled design on the stock, flips y and mirrors x for an inlay plug. Thinning then
// repeats with coarser tolerances until the outline fits the budgets. When stop is set the result
// is empty, just as for a design without points, so the caller must check the flag to tell them
// apart.
SceneBuilder::SvgLayers SceneBuilder::buildSvgLayers(const SvgGeometry& geometry, const GeneratorSettings& settings,
                                                     const Material& material, bool darkTheme, bool is2D,
                                                     const std::atomic<bool>* stop) {
  SvgLayers layers;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  bool any = false;
  for (const SvgPath& path : geometry.paths) {
    for (const Point2D& p : path.points) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
      any = true;
    }
  }
  if (!any) return layers;
  const double designW = maxX - minX > 0 ? maxX - minX : 1.0;
  const double designH = maxY - minY > 0 ? maxY - minY : 1.0;
  const double s = settings.scaleFactor;
  const double offX = (material.width - designW * s) / 2;
  const double offY = (material.height - designH * s) / 2;
  const bool mirror = settings.profileType == ProfileType::inlayPlug;
  // For a 50 wide design at scale 2 on a 200 wide stock, offX is 50. A point 10 from the left edge
  // lands at 70, or at 130 when mirrored.
  auto placedX = [&](const Point2D& p) {
    const double x = (p.x - minX) * s + offX;
    return mirror ? material.width - x : x;
  };
  // Design y runs opposite to stock y: the largest y lands at offY.
  auto placedY = [&](const Point2D& p) { return (maxY - p.y) * s + offY; };
  const std::unordered_set<std::uint32_t> selected = selectedSet(settings);
  std::vector<float> active, dim, faint;
  // A quarter of a logical pixel at the deepest zoom: what is dropped can
  // never be seen, and a path of millions of points below that detail draws
  // with the vertices its shape needs. Detail that would still take more than
  // the outline's budget is drawn coarser, four times per pass, so that no
  // design holds more for its display than the budget allows. An outline
  // longer than its budget is not made shorter by coarser passes: it goes to
  // the coarsest at once, and there, as for too many segments, an even share
  // of the segments is drawn (every second, every fourth, ...).
  constexpr double kFinest = 0.25 / Camera::kMaxZoom;
  constexpr double kCoarsest = 4096 * kFinest;
  const double lengthBudget = kOutlineLengthBudget * std::hypot(material.width, material.height);
  // What one pass may hold, reserved where it is first needed: grown by
  // doubling instead, the outline of a design at the budget left its smaller
  // arrays freed but resident beside it, about twice its size again.
  std::size_t offeredPoints = 0;
  // One more than the points of each path leaves room for the edge that closes it.
  for (const SvgPath& path : geometry.paths) offeredPoints += path.points.size() + 1;
  // Six floats per segment. The margin above the budget is one batch, since the budget is checked
  // after up to 65536 points. A design of 10 paths with 1000 points together needs at most 1010
  // segments, or 6060 floats.
  const std::size_t mostFloats = 6 * std::min(offeredPoints, kOutlineSegmentBudget + 65536 + 1);
  // 4096 is four to the sixth power, so there are at most seven passes. Scaling by powers of two
  // is exact, so the comparison with kCoarsest meets its value precisely.
  for (double tolerance = kFinest;; tolerance *= 4) {
    active.clear();
    dim.clear();
    faint.clear();
    PolylineThinner thinner(tolerance);
    const bool coarsest = tolerance >= kCoarsest;
    // The count of offered segments runs on across paths and kinds, so the share kept stays even
    // over the whole design.
    std::size_t stride = 1, offered = 0;  // of the segments offered, every stride-th is kept
    double length = 0;
    auto segments = [&] { return (active.size() + dim.size() + faint.size()) / 6; };
    // Written as a negation so that a NaN on either side counts as too long.
    auto tooLong = [&] { return !(length <= lengthBudget); };
    auto overBudget = [&] { return segments() > kOutlineSegmentBudget || tooLong(); };
    // A length that is not finite counts as 0, or a single bad point would spoil the sum for the
    // rest of the pass.
    auto segmentLength = [](const float* ends) {
      const double l = std::hypot(static_cast<double>(ends[3]) - ends[0], static_cast<double>(ends[4]) - ends[1]);
      return std::isfinite(l) ? l : 0.0;
    };
    // Halves what is kept until it fits: every other segment of each kind.
    auto thinOut = [&] {
      while (overBudget() && segments() > 1) {
        // Doubled together with the halving below, so that segments still to come are kept as
        // sparsely as those already held. Of five segments, numbers 0, 2 and 4 stay.
        stride *= 2;
        // Summed again from the segments that remain.
        length = 0;
        for (std::vector<float>* kind : {&active, &dim, &faint}) {
          std::size_t out = 0;
          for (std::size_t k = 0; 6 * k < kind->size(); k += 2, ++out) {
            std::copy_n(kind->data() + 6 * k, 6, kind->data() + 6 * out);
            length += segmentLength(kind->data() + 6 * out);
          }
          kind->resize(6 * out);
        }
      }
    };
    // Moves the thinner's kept vertices into `target` as segments, keeping
    // the last as the start of what follows.
    auto take = [&](std::vector<float>& target) {
      const std::vector<double>& kept = thinner.points();
      // Four values make two vertices, the least that gives a segment; a kind that stays empty
      // reserves nothing. Clearing between passes keeps the capacity.
      if (target.capacity() == 0 && kept.size() > 3) target.reserve(mostFloats);
      // The points are x, y pairs and neighbours share a vertex: three vertices, six values, give
      // two segments.
      for (std::size_t k = 0; k + 3 < kept.size(); k += 2) {
        if (offered++ % stride != 0) continue;
        target.insert(target.end(), {static_cast<float>(kept[k]), static_cast<float>(kept[k + 1]), 0.0f,
                                     static_cast<float>(kept[k + 2]), static_cast<float>(kept[k + 3]), 0.0f});
        length += segmentLength(target.data() + target.size() - 6);
      }
      thinner.keepOnlyLast();
      // Earlier passes give up when over budget; the coarsest has none after it and thins what it
      // holds instead.
      if (coarsest) thinOut();
    };
    // A pass that cannot fit stops at the first excess, before it holds more.
    bool over = false;
    for (std::size_t i = 0; i < geometry.paths.size() && !over; ++i) {
      if (stop && stop->load(std::memory_order_relaxed)) return layers;
      const SvgPath& path = geometry.paths[i];
      if (path.points.empty()) continue;
      const OutlineKind kind = outlineKind(path, i, settings, selected, is2D);
      std::vector<float>* target = kind == OutlineKind::active ? &active : (kind == OutlineKind::dim ? &dim : &faint);
      thinner.clear();
      thinner.start(placedX(path.points.front()), placedY(path.points.front()));
      for (std::size_t k = 1; k < path.points.size() && !over; ++k) {
        thinner.add(placedX(path.points[k]), placedY(path.points[k]));
        // Long paths are handled in batches, which limits both what is held beyond the budget and
        // how long a stop request waits.
        if (k % 65536 == 0) {
          if (stop && stop->load(std::memory_order_relaxed)) return layers;
          take(*target);
          over = !coarsest && overBudget();
        }
      }
      // Added before finish, so that the closing edge is thinned with the rest of the path.
      if (path.closed) thinner.add(placedX(path.points.front()), placedY(path.points.front()));
      thinner.finish();
      take(*target);
      thinner.clear();
      // Paths shorter than a batch are checked here, since the test inside the loop does not reach
      // them.
      over = over || (!coarsest && overBudget());
    }
    if (!over) break;
    // The loop step multiplies by four, which makes the next pass the coarsest one.
    if (tooLong()) tolerance = kCoarsest / 4;
  }
  for (auto [kind, segments] : {std::pair{OutlineKind::faint, &faint}, std::pair{OutlineKind::dim, &dim},
                                std::pair{OutlineKind::active, &active}}) {
    // A kind without segments keeps a null entry in byKind, which arrangeByKind and
    // recolouredSvgLayers test for.
    if (segments->empty()) continue;
    layers.byKind[static_cast<std::size_t>(kind)] =
        svgLayer(std::move(*segments), material, outlineColor(kind, darkTheme));
  }
  arrangeByKind(layers);
  return layers;
}

// The grid lines are built over the whole stock from 0; ox and oy separately say where the origin
// lies, in the middle of the stock when it is centred.
std::shared_ptr<SceneLayer> SceneBuilder::buildGridLayer(const Material& material, const GeneratorSettings& settings,
                                                         bool darkTheme) {
  GridLines lines = buildGridLines(material.width, material.height);
  const Argb ink = darkTheme ? kWhite : kBlack;
  const double ox = settings.originCenter ? material.width / 2 : 0.0;
  const double oy = settings.originCenter ? material.height / 2 : 0.0;
  return std::make_shared<GridLayer>(LineSet::fromWorld(std::move(lines.minor)),
                                     LineSet::fromWorld(std::move(lines.major)), ox, oy, withAlpha(ink, 0.04),
                                     withAlpha(ink, 0.08), withAlpha(darkTheme ? 0xFFFF5252 : 0xFFF44336, 0.5));
}

// The order of push_back is the paint order: stock, grid, relief, outlines, toolpath. The render
// view gets the stock layer alone, but its chunks and positions are still built for the scene.
std::shared_ptr<Scene> SceneBuilder::build(const SceneInputs& in, const BackendFactory& makeBackend) {
  using app::ViewMode;
  const bool render3D = in.viewMode == ViewMode::view3DRender;
  const bool only3D = in.viewMode == ViewMode::view3D;
  const bool is2D = in.viewMode == ViewMode::view2D;
  const Material& material = in.material;
  const bool dark = in.darkTheme;
  LayerList staticLayers, dynamicLayers, late;

  const Argb stockFill = withAlpha(dark ? 0xFF28282E : kWhite, render3D ? 0.15 : 1.0);
  const Argb stockOutline =
      dark ? withAlpha(kWhite, render3D ? 0.24 : 0.12) : withAlpha(kBlack, render3D ? 0.26 : 0.12);
  staticLayers.push_back(std::make_shared<StockLayer>(material.width, material.height, stockFill, stockOutline));

  const bool hasMoves = in.toolpath && !in.toolpath->moves.empty();
  if (!render3D) {
    staticLayers.push_back(buildGridLayer(material, in.settings, dark));
    // In 2D a relief preview is shown whenever there is one. In the plain 3D view it gives way to
    // a toolpath, unless reach data is there to draw with it.
    if (in.reliefPreview && (is2D || (only3D && (!hasMoves || in.reach)))) {
      std::optional<ReliefReach> reach;
      if (only3D && in.reach) reach = *in.reach;
      staticLayers.push_back(std::make_shared<ReliefDesignLayer>(*in.reliefPreview, material.width, material.height,
                                                                 dark, only3D, std::move(reach)));
    }
    if (in.outlines) {
      for (const auto& layer : in.outlines->background) staticLayers.push_back(layer);
      // With pending changes the active outlines wait in late and are painted over the static
      // toolpath rather than under it.
      for (const auto& layer : in.outlines->foreground) (in.pendingChanges ? late : staticLayers).push_back(layer);
    } else if (in.geometry) {
      SvgLayers svg = buildSvgLayers(*in.geometry, in.settings, material, dark, is2D);
      for (auto& layer : svg.background) staticLayers.push_back(std::move(layer));
      for (auto& layer : svg.foreground) (in.pendingChanges ? late : staticLayers).push_back(std::move(layer));
    }
  }

  // Empty lists instead of null pointers, for a scene without moves.
  Chunks chunks{std::make_shared<std::vector<RenderChunk>>(), std::make_shared<std::vector<RenderChunk>>(),
                std::make_shared<const std::vector<float>>()};
  if (hasMoves) {
    chunks = buildToolpathChunks(*in.toolpath, in.settings, dark, only3D);
    if (!render3D) {
      staticLayers.push_back(std::make_shared<StaticToolpathLayer>(chunks.cuts, chunks.rapids));
      dynamicLayers.push_back(std::make_shared<ActiveToolpathLayer>(chunks.cuts, only3D));
      dynamicLayers.push_back(
          std::make_shared<ToolLayer>(chunks.positions, withAlpha(toolColor(dark), dark ? 0.2 : 0.15), toolColor(dark),
                                      in.settings.tool, app::isThreeD(in.viewMode), dark));
    }
  }
  for (auto& layer : late) staticLayers.push_back(std::move(layer));

  SceneParts parts;
  parts.backend = makeBackend(in.layout);
  // Chunks of the scene are the cuts; rapids live on in StaticToolpathLayer alone.
  parts.chunks = chunks.cuts;
  parts.dynamicLayers = std::move(dynamicLayers);
  parts.moveCount = hasMoves ? in.toolpath->moves.size() : 0;
  parts.positions = chunks.positions;
  // The minima keep their default of 0, so the maxima are also the size that the Scene constructor
  // passes to the backend.
  parts.maxX = material.width;
  parts.maxY = material.height;
  parts.thickness = material.thickness;
  parts.resources[kStockResource] = std::make_shared<StockRenderRepresentation>();
  parts.isRenderView = render3D;
  parts.staticLayers = std::move(staticLayers);
  parts.tool = in.settings.tool;
  parts.appearance = MaterialAppearance::fromMaterialName(material.name);
  return Scene::create(std::move(parts));
}

// Compares the settings that drawing depends on. A new setting that changes outlines must be added
// here, or recolouredSvgLayers would hand out layers built with the old value.
bool SceneBuilder::sameRenderSettings(const GeneratorSettings& a, const GeneratorSettings& b) {
  if (&a == &b) return true;
  return a.tool == b.tool && a.material == b.material && a.originCenter == b.originCenter &&
         a.scaleFactor == b.scaleFactor && a.profileType == b.profileType && a.engraveDepth == b.engraveDepth &&
         a.selectedPocketIndices == b.selectedPocketIndices;
}

}  // namespace carvolane::render
