/*
 * Describes a simulation as a fixed scene plus a stream of updates, each pairing a frame with
 * running statistics. The scene gives the tile grid, and frames bring only changed tiles, so a
 * receiver must keep the earlier ones. Detail patches stand apart from that grid, with their own
 * origin and texel size.
 */
#pragma once

// The records of the simulation functions.

#include <cstdint>
#include <string>
#include <vector>

namespace carvolane {

struct SimulationScene {
  double stockWidth = 0;
  double stockHeight = 0;
  double stockThickness = 0;
  double safeZ = 0;
  double toolDiameter = 0;
  std::string toolName;
  std::uint32_t tilesAcross = 0;
  std::uint32_t tilesDown = 0;
  std::uint32_t tileResolution = 0;
  bool operator==(const SimulationScene&) const = default;
};

struct TileUpdate {
  // With 4 tiles across, column 2 of row 1 is index 6; decoding it needs the scene's tilesAcross.
  std::uint32_t tileIndex = 0;  // column + tilesAcross * row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> heights;
  bool operator==(const TileUpdate&) const = default;
};

struct FrameData {
  double toolX = 0;
  double toolY = 0;
  double toolZ = 0;
  double spindleSpeed = 0;
  double feed = 0;
  bool spindleOn = false;
  double time = 0;
  std::uint32_t moveIndex = 0;
  double removedVolume = 0;
  double maxCutDepth = 0;
  // Empty means no surface change, not a blank surface. Skipping a frame loses its tile changes.
  std::vector<TileUpdate> tiles;  // changed since the previous frame
  bool operator==(const FrameData&) const = default;
};

struct TimingStats {
  double last = 0;  // ms
  double mean = 0;
  double max = 0;
  bool operator==(const TimingStats&) const = default;
};

struct CounterStats {
  std::uint32_t last = 0;
  // Fractional although the counts are whole: 3 and 4 average 3.5.
  double mean = 0;
  std::uint32_t max = 0;
  bool operator==(const CounterStats&) const = default;
};

struct SimulationStats {
  TimingStats stepTime;
  TimingStats restoreTime;
  CounterStats tilesPerFrame;
  std::vector<std::uint32_t> tileIndices;
  bool operator==(const SimulationStats&) const = default;
};

struct SimulationUpdate {
  // Held by value, so copying an update also copies every tile's heights.
  FrameData frame;
  SimulationStats stats;
  bool operator==(const SimulationUpdate&) const = default;
};

// Heights of a region at a chosen resolution, row by row from the lowest y.
struct DetailPatch {
  double originX = 0;
  double originY = 0;
  double texelSize = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t moveIndex = 0;
  // Column c of row r is at r * columns + c: with 4 columns, column 1 of row 2 is element 9.
  std::vector<std::uint16_t> heights;
  bool operator==(const DetailPatch&) const = default;
};

}  // namespace carvolane
