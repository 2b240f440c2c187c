#pragma once

// The remaining stock seen from above: a grid of square tiles of 16-bit
// heights, lowered by sweeping a cutter along straight segments, with the set
// of tiles changed since the owner last collected them, snapshots for
// checkpoints and the two material statistics every frame reports.
//
// Coordinates: x, y in mm with (0, 0) at the stock's lower-left corner; z in
// mm, 0 at the stock top and negative into the material.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "geometry/cutter.hpp"
#include "geometry/tool_checks.hpp"

namespace carvolane {

// ---- Height encoding (shared with the application's stock atlas) ----

inline constexpr std::uint16_t kUncutHeight = 65535;

// The stored value of a surface `height` mm above the stock bottom: 0 only for
// no material at all, at least 1 while any remains, 65535 at the top.
std::uint16_t encode_height(double height, double thickness);
// The surface z (mm, 0 at the top) that a stored value stands for.
double decode_height_z(std::uint16_t value, double thickness);

// ---- Tile grid ----

struct TileGrid {
  std::uint32_t tilesX = 0;
  std::uint32_t tilesY = 0;
  bool operator==(const TileGrid&) const = default;
};

// About 64 tiles following the stock's aspect, at most 8192 texels per side.
TileGrid stock_tile_grid(double width, double height, std::uint32_t tileRes);

// Largest tile resolution a session accepts (a grid of at most 8192 x 8192
// texels, 128 MiB of heights).
inline constexpr std::uint32_t kMaxTileResolution = 1024;

// Refuses a tile resolution or stock size the height field cannot hold.
Status check_stock_field(double width, double height, double thickness, std::uint32_t tileRes);

// ---- Snapshots ----

struct SnapshotTile {
  std::uint32_t index = 0;
  std::vector<std::uint16_t> values;  // tileRes * tileRes
};

// Every tile that differs from uncut stock, ascending index, and the statistics.
struct HeightSnapshot {
  std::vector<SnapshotTile> tiles;
  double removedVolume = 0;
  double maxCutDepth = 0;
};

// Bytes a snapshot is accounted for in checkpoint memory.
std::uint64_t snapshot_bytes(const HeightSnapshot& snapshot);

// ---- Checkpoints ----

// One tile's heights as a checkpoint saved them. Later checkpoints share the
// same values for as long as the tile is not cut again, so a checkpoint
// costs only the tiles cut since the one before it.
struct SavedTile {
  std::uint32_t index = 0;
  // tileRes * tileRes values, or with `runs` (length 1..65535, value) pairs in
  // texel order: a tile cleared to one depth is a few runs per texel row.
  std::shared_ptr<const std::vector<std::uint16_t>> values;
  bool runs = false;
};

// The stock at one point of the program: every tile that differs from uncut
// stock, ascending index, and the statistics exactly as the height field held
// them, so that a restore gives back the very same removed volume as a replay.
struct TileCheckpoint {
  std::vector<SavedTile> tiles;
  double maxCutDepth = 0;
  std::uint64_t removedSteps = 0;
  double restoredVolume = 0;
  // Which save of which height field this is; 0 for none. Lets the next save
  // know whether tiles not cut since may be shared with this one.
  std::uint64_t generation = 0;
};

// Heap bytes a saved tile holds: its values and their bookkeeping.
std::uint64_t saved_tile_bytes(const SavedTile& tile);
// Bytes a checkpoint adds beside `previous` (the one saved before it, or
// null): its own list and the tiles it does not share with `previous`.
std::uint64_t checkpoint_added_bytes(const TileCheckpoint& checkpoint, const TileCheckpoint* previous);

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const Point3&) const = default;
};

// One straight cut of a batch: the tip from `from` to `to` with `cutter`.
struct CutStep {
  Point3 from;
  Point3 to;
  const Cutter* cutter = nullptr;
};

class WorkerCrew;

// ---- The interface through which the simulation engine owns its stock ----

class MaterialModel {
 public:
  virtual ~MaterialModel() = default;
  // Every texel uncut, every tile dirty, statistics 0.
  virtual void reset() = 0;
  // Lowers what the cutter sweeps while its tip goes straight from `from` to `to`.
  virtual void cut_segment(const Point3& from, const Point3& to, const Cutter& cutter) = 0;
  // The steps cut in order, on `crew` where the model can share them out
  // (null: on the calling thread); the stock comes out the same for any crew.
  virtual void cut_segments(std::span<const CutStep> steps, WorkerCrew* crew) {
    (void)crew;
    for (const CutStep& s : steps) cut_segment(s.from, s.to, *s.cutter);
  }
  // Cuts as cut_segment does but keeps what it changes, so that
  // take_back_cut can undo it; a held cut is taken back before another is held.
  virtual void cut_segment_held(const Point3& from, const Point3& to, const Cutter& cutter) = 0;
  // Undoes the held cut, statistics included (nothing when none is held); the
  // tiles it had lowered are dirty.
  virtual void take_back_cut() = 0;
  // Tiles lowered or reset since the last clear, in no particular order.
  virtual std::vector<std::uint32_t> take_dirty_tiles() const = 0;
  virtual void clear_dirty_tiles() = 0;
  // A tile's values, texel column + tileRes * texel row; empty past the last tile.
  virtual std::span<const std::uint16_t> tile_heights(std::uint32_t index) const = 0;
  virtual std::uint32_t tile_resolution() const = 0;
  virtual double removed_volume() const = 0;
  virtual double max_cut_depth() const = 0;
  virtual HeightSnapshot snapshot() const = 0;
  // Back to the snapshot's state; every tile dirty.
  virtual void restore(const HeightSnapshot& snapshot) = 0;
  // The stock for a checkpoint. Tiles not cut since `previous` was saved are
  // shared with it when `previous` is the last checkpoint this field saved or
  // was restored from (with no reset or other restore since); otherwise every
  // cut tile is copied.
  virtual TileCheckpoint save_checkpoint(const TileCheckpoint* previous) = 0;
  // Back to the checkpoint's state, statistics included; every tile dirty.
  virtual void restore_checkpoint(const TileCheckpoint& checkpoint) = 0;
};

// ---- The tiled height field ----

class StockHeightfield final : public MaterialModel {
 public:
  // All uncut, nothing dirty. Sizes must have passed check_stock_field.
  StockHeightfield(double width, double height, double thickness, std::uint32_t tilesX, std::uint32_t tilesY,
                   std::uint32_t tileRes);

  void reset() override;
  void cut_segment(const Point3& from, const Point3& to, const Cutter& cutter) override;
  // A batch of 16 steps or more is planned step by step, shared out on
  // `crew`. One that may deepen the stock, or any on a crew of two or more,
  // is then cut block by block: the field's texel rows split into bands of
  // at least 8 rows and each band into its tile columns, fixed by the
  // field's size alone, each block lowered by the steps that reach it, in
  // order. One that stays at or above the deepest point so far is cut step
  // by step over the whole field on a crew of one.
  // A texel's value depends only on the steps that reach it and their order,
  // so the heights, removed volume and dirty tiles (in the order they were
  // first lowered) are those of cutting the steps one by one, whatever the
  // crew. The maximum cut depth is the same but for a deepening by less than
  // 1e-12 mm, which a block may see where a whole-field cut, already holding
  // a deeper point found elsewhere, passes over it; it does not depend on the
  // crew.
  void cut_segments(std::span<const CutStep> steps, WorkerCrew* crew) override;
  void cut_segment_held(const Point3& from, const Point3& to, const Cutter& cutter) override;
  void take_back_cut() override;
  std::vector<std::uint32_t> take_dirty_tiles() const override;
  void clear_dirty_tiles() override;
  std::span<const std::uint16_t> tile_heights(std::uint32_t index) const override;
  std::uint32_t tile_resolution() const override { return tileRes_; }
  double removed_volume() const override;
  double max_cut_depth() const override { return maxCutDepth_; }
  HeightSnapshot snapshot() const override;
  void restore(const HeightSnapshot& snapshot) override;
  TileCheckpoint save_checkpoint(const TileCheckpoint* previous) override;
  void restore_checkpoint(const TileCheckpoint& checkpoint) override;

  std::uint32_t tiles_x() const { return tilesX_; }
  std::uint32_t tiles_y() const { return tilesY_; }
  std::uint32_t tile_count() const { return tilesX_ * tilesY_; }
  double width() const { return width_; }
  double height() const { return height_; }
  double texel_width() const { return texelW_; }
  double texel_height() const { return texelH_; }
  double thickness() const { return thickness_; }

 private:
  void mark_all_dirty();
  void clear_to_uncut();
  double unit_volume() const;

  double width_, height_, thickness_;
  std::uint32_t tilesX_, tilesY_, tileRes_;
  double tileW_, tileH_, texelW_, texelH_;
  std::vector<std::uint16_t> values_;  // tile after tile, each tileRes * tileRes
  std::vector<std::uint8_t> dirty_;    // per tile
  std::vector<std::uint32_t> dirtyList_;
  std::vector<std::uint8_t> cut_;      // per tile: holds a value below uncut
  std::vector<std::uint8_t> unsaved_;  // per tile: cut since the last checkpoint save
  std::uint64_t savedGeneration_ = 0;  // generation of the last save; 0 after reset or restore
  // Removed volume kept as a count of height steps so that it never drifts
  // from the stored values; the snapshot's volume is added on restore.
  std::uint64_t removedSteps_ = 0;
  double restoredVolume_ = 0;
  double maxCutDepth_ = 0;
  // What one texel row of a tile row meets of a cut, shared by the tiles
  // along that row: the row's y and where the cut's capsule and its fully
  // covered core cross it, worked out for the first tile that needs them.
  // Kept between cuts only to keep its room.
  struct CutRow {
    double py, lo, hi, coreLo, coreHi;
    bool known, reach, core;
  };
  std::vector<CutRow> cutRows_;
  // What one cut works with while it lowers a range of rows: the deepest
  // point and the steps removed so far, row scratch, and (for a block of a
  // batch) the first step that lowered each of its tiles, where null means
  // the cut marks the tiles on the field itself.
  // Each on its own cache lines: the blocks of a batch write theirs at once.
  struct alignas(64) CutScratch {
    double maxDepth = 0;
    std::uint64_t removed = 0;
    std::vector<CutRow> rows;
    std::vector<std::uint32_t> lowest;
    std::uint32_t step = 0;
    std::vector<std::uint32_t>* firstLowered = nullptr;
  };
  struct CutPlan;
  // What a cut needs of its cutter's shape; `cuts` is false for a shape kind
  // the field does not know.
  struct ShapeData {
    std::uint8_t kind = 0;
    bool cuts = true;
    double tanHalf = 0, rb = 0, cr = 0, flatR = 0, tipR = 0;
  };
  static ShapeData shape_data(const CutterShape& shape);
  // `known`, when given, is shape_data of the cutter's shape.
  std::optional<CutPlan> plan_cut(const Point3& from, const Point3& to, const Cutter& cutter,
                                  const ShapeData* known = nullptr) const;
  // The planned cut over the whole field, statistics and dirty tiles kept on the field.
  void cut_whole(const CutPlan& plan);
  // Lowers texel rows [rowBegin, rowEnd) of the whole field (row = tile row *
  // tileRes + texel row) in tile columns [tileColFirst, tileColLast] as the
  // planned cut does.
  void apply_cut(const CutPlan& plan, std::int64_t rowBegin, std::int64_t rowEnd, std::int64_t tileColFirst,
                 std::int64_t tileColLast, CutScratch& scratch);
  template <std::uint8_t kind>
  void apply_cut_as(const CutPlan& plan, std::int64_t rowBegin, std::int64_t rowEnd, std::int64_t tileColFirst,
                    std::int64_t tileColLast, CutScratch& scratch);
  std::vector<CutScratch> bands_;  // kept between batches only to keep their room
  // Per texel row of every tile (tile index * tileRes + row): a value no
  // texel of the row exceeds, and whether it is the row's very maximum
  // (nothing lowered there since it was measured). Lets a cut pass over rows
  // cleared to its depth without reading them.
  struct RowBound {
    std::uint16_t max = kUncutHeight;
    bool exact = false;
  };
  std::vector<RowBound> rowBounds_;
  // What the held cut changed: each tile it lowered as it was before, and the
  // statistics before it.
  struct HeldTile {
    std::uint32_t index;
    std::vector<std::uint16_t> values;
    std::vector<RowBound> bounds;
    std::uint8_t cut, unsaved;
  };
  std::vector<HeldTile> held_;
  std::uint64_t heldRemovedSteps_ = 0;
  double heldMaxCutDepth_ = 0;
  bool holding_ = false;
};

}  // namespace carvolane
