#pragma once

// Cuts a walk over toolpath moves into coloured chunks of consecutive linear
// moves and chunks of rapid dashes. Shared by both scene builders.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain/render_engine/scene.hpp"

namespace carvolane::render {

class ChunkAssembler {
 public:
  static constexpr std::size_t kMaxCutSegments = 1000;
  static constexpr std::size_t kMaxRapidDashes = 2000;
  static constexpr double kDashPeriod = 3.0;
  // A hostile program can ask for billions of dashes: one rapid gets at most
  // this many (its period grows), and past the scene budget a rapid is drawn
  // as one plain segment.
  static constexpr std::size_t kMaxDashesPerRapid = 256;
  static constexpr std::size_t kSceneDashBudget = 1'000'000;

  explicit ChunkAssembler(Argb rapidColor);

  // Appends the linear move `index`, closing the open run first when its
  // colour differs or it is full.
  void addCut(std::int64_t index, const float (&segment)[6], Argb color, Argb completedColor);
  // Closes the open run with `endIndex` as its last move.
  void closeRun(std::int64_t endIndex);
  void addRapid(double x0, double y0, double z0, double x1, double y1, double z1);
  // Closes the open run and flushes the dashes.
  void finish(std::int64_t lastIndex);

  ChunkList cuts = std::make_shared<std::vector<RenderChunk>>();
  ChunkList rapids = std::make_shared<std::vector<RenderChunk>>();
  std::size_t dashSegments() const { return dashTotal_; }

 private:
  void appendDash(double x0, double y0, double z0, double x1, double y1, double z1);
  void commitRapids();

  Argb rapidColor_;
  std::vector<float> cutBuffer_;
  std::vector<float> rapidBuffer_;
  std::int64_t runStart_ = -1;
  std::size_t runSegments_ = 0;
  Argb runColor_ = 0, runCompleted_ = 0;
  std::size_t pendingDashes_ = 0;
  std::size_t dashTotal_ = 0;
};

// Rounds to the nearest thousandth, halves away from zero.
double roundToThousandth(double z);

// Distinct negative levels, nearest the surface first; index lookup by the
// rounded value.
class ZLevels {
 public:
  void add(double z);  // NaN and values that are not negative are skipped
  void finish();       // sorts and removes duplicates
  const std::vector<double>& values() const { return levels_; }
  // Index of round(z) in the list, or -1.
  std::int64_t indexOf(double z) const;

 private:
  std::vector<double> levels_;
};

// A grid of lines every `step` mm over the stock; majors on multiples of
// five steps.
struct GridLines {
  std::vector<float> minor, major;
};
GridLines buildGridLines(double width, double height);

}  // namespace carvolane::render
