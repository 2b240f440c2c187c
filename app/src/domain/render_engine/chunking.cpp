/*
 * Gathers segments in flat float buffers, six floats each, and cuts them into chunks of bounded
 * size for the scene. Cut moves join an open run until the colour changes, the run is full or the
 * caller closes it, while rapids become dashes that are batched separately. The last run and batch
 * reach the lists only through `finish`. Level lookup also needs its own `finish` first, since it
 * searches a sorted list.
 */
#include "domain/render_engine/chunking.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace carvolane::render {

ChunkAssembler::ChunkAssembler(Argb rapidColor) : rapidColor_(rapidColor) {
  cutBuffer_.reserve(6 * kMaxCutSegments);
  rapidBuffer_.reserve(1024);
}

void ChunkAssembler::addCut(std::int64_t index, const float (&s)[6], Argb color, Argb completed) {
  if (runSegments_ > 0 && (color != runColor_ || runSegments_ >= kMaxCutSegments)) {
    // The new move belongs to the next run, so this one ends at `index - 1`: move 1000 in one
    // colour closes 0..999. Callers must close the run themselves before skipping an index.
    closeRun(index - 1);
  }
  if (runSegments_ == 0) {
    runStart_ = index;
    runColor_ = color;
    runCompleted_ = completed;
  }
  cutBuffer_.insert(cutBuffer_.end(), s, s + 6);
  ++runSegments_;
}

void ChunkAssembler::closeRun(std::int64_t endIndex) {
  if (runSegments_ > 0) {
    // The buffer is copied, not moved, so it keeps its reserved capacity for the next run.
    cuts->push_back(
        RenderChunk{LineSet::fromWorld(std::vector<float>(cutBuffer_)), runStart_, endIndex, runColor_, runCompleted_});
    cutBuffer_.clear();
  }
  runStart_ = -1;
  runSegments_ = 0;
  runColor_ = runCompleted_ = 0;
}

void ChunkAssembler::appendDash(double x0, double y0, double z0, double x1, double y1, double z1) {
  rapidBuffer_.insert(rapidBuffer_.end(), {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(z0),
                                           static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(z1)});
  ++dashTotal_;
  if (++pendingDashes_ >= kMaxRapidDashes) commitRapids();
}

void ChunkAssembler::addRapid(double x0, double y0, double z0, double x1, double y1, double z1) {
  const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The negated test also drops NaN, and a zero length would divide by zero below.
  if (!(length > 0) || !std::isfinite(length)) return;
  if (dashTotal_ >= kSceneDashBudget) {
    appendDash(x0, y0, z0, x1, y1, z1);
    return;
  }
  // A 100 mm rapid keeps the 3 mm period and gets 34 dashes, the last cut to 99..100; 3000 mm
  // stretches the period to about 11.7 mm for 256 dashes.
  const double period = std::max(kDashPeriod, length / kMaxDashesPerRapid);
  const double dash = period / 2;
  const double ux = dx / length, uy = dy / length, uz = dz / length;
  // Counted, not stepped by s += period, so rounding cannot add a dash.
  const auto count = static_cast<std::size_t>(std::min<double>(std::ceil(length / period), kMaxDashesPerRapid));
  for (std::size_t k = 0; k < count; ++k) {
    const double s = static_cast<double>(k) * period;
    if (!(s < length)) break;
    const double e = std::min(s + dash, length);
    appendDash(x0 + ux * s, y0 + uy * s, z0 + uz * s, x0 + ux * e, y0 + uy * e, z0 + uz * e);
  }
}

void ChunkAssembler::commitRapids() {
  if (pendingDashes_ > 0) {
    rapids->push_back(
        RenderChunk{LineSet::fromWorld(std::vector<float>(rapidBuffer_)), 0, 0, rapidColor_, rapidColor_});
    rapidBuffer_.clear();
  }
  pendingDashes_ = 0;
}

void ChunkAssembler::finish(std::int64_t lastIndex) {
  closeRun(lastIndex);
  commitRapids();
}

double roundToThousandth(double z) { return std::round(z * 1000.0) / 1000.0; }

void ZLevels::add(double z) {
  if (!(z < 0)) return;
  levels_.push_back(roundToThousandth(z));
}

void ZLevels::finish() {
  std::sort(levels_.begin(), levels_.end(), std::greater<>());
  levels_.erase(std::unique(levels_.begin(), levels_.end()), levels_.end());
}

std::int64_t ZLevels::indexOf(double z) const {
  const double key = roundToThousandth(z);
  // The search must use the same descending order as `finish`. Exact comparison works because both
  // sides were rounded alike: with levels -1, -2, -3, a z of -2.0004 gives 1.
  const auto it = std::lower_bound(levels_.begin(), levels_.end(), key, std::greater<>());
  if (it == levels_.end() || *it != key) return -1;
  return it - levels_.begin();
}

GridLines buildGridLines(double width, double height) {
  GridLines out;
  // An infinite size would keep the step loop below from ending.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) return out;
  // A stock kilometres wide would ask for millions of lines; coarsen the step
  // by tens instead, which leaves every real stock at 10 mm.
  constexpr double kMaxLinesPerAxis = 4096;
  double step = 10;
  while (std::max(width, height) / step + 1 > kMaxLinesPerAxis) step *= 10;
  auto line = [](std::vector<float>& v, double x0, double y0, double x1, double y1) {
    v.insert(v.end(), {static_cast<float>(x0), static_cast<float>(y0), 0.0f, static_cast<float>(x1),
                       static_cast<float>(y1), 0.0f});
  };
  // Positions are multiplied from the index so that rounding does not build up; a width of 120
  // gives 13 lines, with majors at 0, 50 and 100.
  for (std::int64_t i = 0; static_cast<double>(i) * step <= width; ++i) {
    const double x = static_cast<double>(i) * step;
    line(i % 5 == 0 ? out.major : out.minor, x, 0, x, height);
  }
  for (std::int64_t i = 0; static_cast<double>(i) * step <= height; ++i) {
    const double y = static_cast<double>(i) * step;
    line(i % 5 == 0 ? out.major : out.minor, 0, y, width, y);
  }
  return out;
}

}  // namespace carvolane::render
