#pragma once

// The studio's state that outlives a visit: the text and sketch sheets' last
// values and the studio workspace, kept in the preferences store. The
// workspace is held as its stored JSON text; only the studio session reads it.

#include <QSettings>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "controllers/batched_change_notifier.hpp"
#include "studio/relief/relief_models.hpp"
#include "utils/json.hpp"

namespace carvolane::app {

enum class CncTextFont { technical, wide, slanted, compact, classic, script, gothic };
enum class CncTextAlignment { left, center, right };
enum class CncTextMode { stroke, outline };

struct SketchPoint {
  double x = 0;
  double y = 0;
  bool operator==(const SketchPoint&) const = default;
};

struct SketchStudioState {
  std::vector<std::vector<SketchPoint>> strokes;
  double width = 120;
  double height = 120;
  double simplification = 0.35;

  static Result<SketchStudioState> fromJson(const json::Value& value);
  json::Json toJson() const;
  bool operator==(const SketchStudioState&) const = default;
};

struct TextStudioState {
  std::string text = "CARVOLANE";
  CncTextFont font = CncTextFont::technical;
  CncTextAlignment alignment = CncTextAlignment::center;
  CncTextMode mode = CncTextMode::stroke;
  double letterHeight = 20;
  double tracking = 2;
  double lineSpacing = 8;
  bool fitToWidth = false;
  double maxWidth = 150;
  std::string outlineFontName = "Noto Sans";
  // The loaded outline font file; never stored, compared by identity.
  std::shared_ptr<const std::vector<std::uint8_t>> outlineFontData;

  static Result<TextStudioState> fromJson(const json::Value& value);
  json::Json toJson() const;
  bool operator==(const TextStudioState&) const = default;
};

inline const QString kStudioWorkspaceKey = QStringLiteral("carvolane.studio.workspace.v1");
inline const QString kStudioSketchKey = QStringLiteral("carvolane.studio.sketch.v1");
inline const QString kStudioTextKey = QStringLiteral("carvolane.studio.text.v1");
// Stored text of a workspace that could not be read whole, kept once so no
// later save destroys the drafts it holds.
inline const QString kStudioUnreadableWorkspaceKey = QStringLiteral("carvolane.studio.workspace.v1.unreadable");

class StudioController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
  // The default store is the application's preferences. The workspace, which
  // with a height map runs to tens of megabytes, has a settings file of its
  // own so it is not rewritten with every preference; a test that gives only
  // `store` keeps both in it.
  explicit StudioController(StoreFactory store = {}, QObject* parent = nullptr, StoreFactory workspaceStore = {});

  // Reads the three cached values; a sheet state that fails to read is
  // reported on the console and the held one stays; a value updated since
  // the restore began is kept. Never fails; notifies unless disposed.
  void restoreStudioCache();
  // Holds and stores the workspace text; fails with "Could not save studio
  // drafts." when the store does not write.
  Status saveWorkspace(std::string workspaceJson);
  void updateTextStudioState(TextStudioState state, bool notify = false);
  void updateSketchStudioState(SketchStudioState state, bool notify = false);

  const TextStudioState& textState() const { return textState_; }
  const SketchStudioState& sketchState() const { return sketchState_; }
  const std::optional<std::string>& workspace() const { return workspace_; }
  // "Could not restore drafts: <reason>" after a restore that had to leave
  // stored drafts out; empty otherwise.
  const std::string& persistenceError() const { return persistenceError_; }
  // The held workspace is not in the store: its save failed.
  bool workspaceUnsaved() const { return workspaceUnsaved_; }

 private:
  // Keeps the stored workspace text once under the unreadable key, unless a
  // copy is already kept.
  void keepUnreadable(QSettings& store, const std::string& text);
  StoreFactory store_;
  StoreFactory workspaceStore_;
  std::string persistenceError_;
  bool workspaceUnsaved_ = false;
  TextStudioState textState_;
  SketchStudioState sketchState_;
  std::optional<std::string> workspace_;
  std::int64_t workspaceGeneration_ = 0;
  std::int64_t textGeneration_ = 0;
  std::int64_t sketchGeneration_ = 0;
  std::int64_t restoreGeneration_ = 0;
};

}  // namespace carvolane::app
