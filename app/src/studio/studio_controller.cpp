/*
 * Keeps the text, sketch and workspace drafts in memory and mirrors them to settings stores.
 * Updates change memory first and then write, so a failed write does not lose the user's work.
 * Each kind of draft has a generation counter that its update raises; restoreStudioCache notes the
 * counters at its start and applies a stored value only if its counter has not moved. The
 * workspace also carries an unsaved flag, which keeps a restore from replacing newer drafts with
 * older stored ones. Text and sketch problems are only logged, while workspace problems reach the
 * caller or persistenceError_.
 */
#include "studio/studio_controller.hpp"

#include <QtGlobal>
#include <array>
#include <string_view>

#include "business/preferences_store.hpp"
#include "studio/studio_workspace.hpp"

namespace carvolane::app {

namespace {

// Positions in the name list are enumerator values, so the lists below must follow the order of
// their enums. An unknown name gives the fallback and not a failure, so one unrecognised choice
// does not discard the whole saved state.
template <class E, std::size_t N>
E enumFromName(const std::array<std::string_view, N>& names, const std::string& name, E fallback) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return fallback;
}

constexpr std::array<std::string_view, 7> kFontNames = {"technical", "wide", "slanted", "compact",
                                                        "classic",   "script", "gothic"};
constexpr std::array<std::string_view, 3> kAlignmentNames = {"left", "center", "right"};
constexpr std::array<std::string_view, 2> kModeNames = {"stroke", "outline"};

// A bound on stored strokes so a corrupted cache cannot make the sheet build
// an unbounded drawing.
constexpr std::size_t kMaxSketchPoints = 1'000'000;

// An absent member leaves the target alone, so the state's own default stands.
Status readReal(const json::Object& object, std::string_view key, double& target) {
  auto value = object.optionalReal(key);
  if (!value) return value.failure();
  if (*value) target = **value;
  return ok_status();
}

// An absent key gives an empty optional, which callers can tell apart from a stored empty string.
Result<std::optional<std::string>> readKey(QSettings& store, const QString& key) {
  if (!store.contains(key)) return std::optional<std::string>{};
  return std::optional<std::string>(store.value(key).toString().toStdString());
}

}  // namespace

// ---- Sheet states ----

Result<SketchStudioState> SketchStudioState::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  SketchStudioState out;
  std::size_t points = 0;
  // Missing or null strokes mean an empty sketch, not an error.
  if (auto strokes = object->find("strokes"); strokes && !strokes->isNull()) {
    auto list = strokes->asArray();
    if (!list) return list.failure();
    for (std::size_t s = 0; s < list->size(); ++s) {
      auto stroke = list->at(s).asArray();
      if (!stroke) return stroke.failure();
      // The count runs across all strokes and is tested before reserve, so an oversized stroke is
      // refused before memory is set aside for it. Strokes of 600,000 and 500,000 points fail at
      // the second.
      points += stroke->size();
      if (points > kMaxSketchPoints) return fail("The sketch holds too many points");
      std::vector<SketchPoint> read;
      read.reserve(stroke->size());
      for (std::size_t p = 0; p < stroke->size(); ++p) {
        auto point = stroke->at(p).asObject();
        if (!point) return point.failure();
        auto x = point->real("x");
        if (!x) return x.failure();
        auto y = point->real("y");
        if (!y) return y.failure();
        read.push_back({*x, *y});
      }
      out.strokes.push_back(std::move(read));
    }
  }
  for (auto [key, target] : {std::pair{"width", &out.width}, std::pair{"height", &out.height},
                             std::pair{"simplification", &out.simplification}}) {
    if (Status s = readReal(*object, key, *target); !s) return s.failure();
  }
  return out;
}

json::Json SketchStudioState::toJson() const {
  json::Json list = json::Json::array();
  for (const auto& stroke : strokes) {
    json::Json points = json::Json::array();
    for (const SketchPoint& p : stroke) {
      json::Json point = json::Json::object();
      point.set("x", p.x).set("y", p.y);
      points.push(std::move(point));
    }
    list.push(std::move(points));
  }
  json::Json out = json::Json::object();
  out.set("strokes", std::move(list)).set("width", width).set("height", height).set("simplification", simplification);
  return out;
}

Result<TextStudioState> TextStudioState::fromJson(const json::Value& value) {
  auto object = value.asObject();
  if (!object) return object.failure();
  TextStudioState out;
  // Each member is optional and overrides its default only when present; one that cannot be read
  // fails the whole state.
  for (auto [key, target] : {std::pair{"text", &out.text}, std::pair{"outlineFontName", &out.outlineFontName}}) {
    auto text = object->optionalString(key);
    if (!text) return text.failure();
    if (*text) *target = **text;
  }
  auto font = object->optionalString("font");
  if (!font) return font.failure();
  if (*font) out.font = enumFromName(kFontNames, **font, CncTextFont::technical);
  auto alignment = object->optionalString("alignment");
  if (!alignment) return alignment.failure();
  if (*alignment) out.alignment = enumFromName(kAlignmentNames, **alignment, CncTextAlignment::center);
  auto mode = object->optionalString("mode");
  if (!mode) return mode.failure();
  if (*mode) out.mode = enumFromName(kModeNames, **mode, CncTextMode::stroke);
  for (auto [key, target] : {std::pair{"letterHeight", &out.letterHeight}, std::pair{"tracking", &out.tracking},
                             std::pair{"lineSpacing", &out.lineSpacing}, std::pair{"maxWidth", &out.maxWidth}}) {
    if (Status s = readReal(*object, key, *target); !s) return s.failure();
  }
  auto fit = object->optionalBoolean("fitToWidth");
  if (!fit) return fit.failure();
  if (*fit) out.fitToWidth = **fit;
  return out;
}

json::Json TextStudioState::toJson() const {
  json::Json out = json::Json::object();
  // Enums are stored by name through the same tables that fromJson searches.
  out.set("text", text).set("font", kFontNames[static_cast<std::size_t>(font)]);
  out.set("alignment", kAlignmentNames[static_cast<std::size_t>(alignment)]);
  out.set("mode", kModeNames[static_cast<std::size_t>(mode)]);
  out.set("letterHeight", letterHeight).set("tracking", tracking).set("lineSpacing", lineSpacing);
  out.set("fitToWidth", fitToWidth).set("maxWidth", maxWidth).set("outlineFontName", outlineFontName);
  return out;
}

// ---- StudioController ----

namespace {

// The workspace gets a settings store of its own, separate from the preferences.
std::unique_ptr<QSettings> openWorkspaceStore() {
  return std::make_unique<QSettings>(QStringLiteral("Carvolane"), QStringLiteral("Carvolane Studio Workspace"));
}

}  // namespace

// A given store factory serves the workspace too unless a second one is passed; with neither, each
// side opens its own default. store is copied for store_ and may be moved from for
// workspaceStore_, so store_ has to be initialised first, which the order of the members in the
// class decides.
StudioController::StudioController(StoreFactory store, QObject* parent, StoreFactory workspaceStore)
    : BatchedChangeNotifier(parent),
      store_(store ? store : StoreFactory(&openPreferencesStore)),
      workspaceStore_(workspaceStore ? std::move(workspaceStore)
                                     : store ? std::move(store) : StoreFactory(&openWorkspaceStore)) {}

void StudioController::keepUnreadable(QSettings& store, const std::string& text) {
  // The first unreadable text is kept and later ones do not replace it, so a repeated restore
  // cannot overwrite the original with a reduced version.
  if (store.contains(kStudioUnreadableWorkspaceKey)) return;
  store.setValue(kStudioUnreadableWorkspaceKey, QString::fromStdString(text));
  store.sync();
}

// Restores the three drafts independently: a failure in one does not stop the others. Listeners
// are told once at the end, even if nothing was applied.
void StudioController::restoreStudioCache() {
  const std::int64_t restore = ++restoreGeneration_;
  const std::int64_t workspaceAt = workspaceGeneration_, textAt = textGeneration_, sketchAt = sketchGeneration_;
  const auto store = store_();

  // Reads, parses and decodes one cached state, returning the reader's own result type. An absent
  // key also comes back as a failure, but without a log line, since having nothing stored is
  // normal.
  auto loadState = [&](const QString& key, const char* what, auto reader) {
    auto text = readKey(*store, key);
    if (!text || !*text) return decltype(reader(std::declval<json::Value>()))(fail(""));
    auto parsed = json::parse(**text);
    if (!parsed) {
      qWarning("Failed to load %s studio cache: %s", what, parsed.error().c_str());
      return decltype(reader(std::declval<json::Value>()))(fail(parsed.error()));
    }
    auto state = reader(parsed->view());
    if (!state) qWarning("Failed to load %s studio cache: %s", what, state.error().c_str());
    return state;
  };

  auto text = loadState(kStudioTextKey, "text", [](const json::Value& v) { return TextStudioState::fromJson(v); });
  // The text is dropped if the controller was disposed, a newer restore began or the text was
  // updated after the counters were noted.
  if (text && !isDisposed() && restore == restoreGeneration_ && textAt == textGeneration_) {
    textState_ = std::move(text).value();
  }
  auto sketch = loadState(kStudioSketchKey, "sketch", [](const json::Value& v) { return SketchStudioState::fromJson(v); });
  if (sketch && !isDisposed() && restore == restoreGeneration_ && sketchAt == sketchGeneration_) {
    sketchState_ = std::move(sketch).value();
  }
  if (isDisposed()) return;
  const auto workspaceStore = workspaceStore_();
  auto workspace = readKey(*workspaceStore, kStudioWorkspaceKey);
  // A held workspace whose save failed is newer than anything stored: the
  // stored text must not replace it.
  const bool current = restore == restoreGeneration_ && workspaceAt == workspaceGeneration_ && !workspaceUnsaved_;
  if (workspace && current) {
    // Nothing stored clears the held workspace.
    if (!*workspace) {
      workspace_.reset();
    } else {
      auto read = StudioWorkspace::fromText(**workspace);
      std::string problem;
      // A workspace can fail as a whole or lose single drafts; either way one problem is reported,
      // for skipped drafts the first.
      if (!read) {
        problem = read.error();
      } else if (!read->skipped.empty()) {
        problem = read->skipped.front();
      }
      if (!problem.empty()) {
        // The full original must be set aside before the move further down empties the string, and
        // before a later save replaces it in the store.
        keepUnreadable(*workspaceStore, **workspace);
        persistenceError_ = "Could not restore drafts: " + problem;
      } else {
        persistenceError_.clear();
      }
      // The drafts that read are restored; a workspace whose frame does not
      // read leaves the held one as it was.
      if (read) workspace_ = read->skipped.empty() ? std::move(**workspace) : read->workspace.text();
    }
  }
  notifyListeners();
}

// The counter and the held copy change before the write, so a failed save still leaves the newest
// drafts in memory. The unsaved flag then blocks restores until a later save succeeds.
Status StudioController::saveWorkspace(std::string workspaceJson) {
  ++workspaceGeneration_;
  workspace_ = workspaceJson;
  const auto store = workspaceStore_();
  store->setValue(kStudioWorkspaceKey, QString::fromStdString(workspaceJson));
  // setValue may only queue the change; sync writes it out, so the status read next covers this
  // save.
  store->sync();
  workspaceUnsaved_ = store->status() != QSettings::NoError;
  if (workspaceUnsaved_) return fail("Could not save studio drafts.");
  return ok_status();
}

// The new state holds even if it cannot be stored; the failure is only logged. notify lets a
// caller save without waking listeners.
void StudioController::updateTextStudioState(TextStudioState state, bool notify) {
  ++textGeneration_;
  textState_ = std::move(state);
  const auto store = store_();
  store->setValue(kStudioTextKey, QString::fromStdString(textState_.toJson().dump()));
  store->sync();
  if (store->status() != QSettings::NoError) qWarning("Failed to save text studio cache: %s", qPrintable(preferencesStoreProblem(*store)));
  if (notify) notifyListeners();
}

void StudioController::updateSketchStudioState(SketchStudioState state, bool notify) {
  // Raising the counter makes a restore already under way discard the older stored sketch.
  ++sketchGeneration_;
  sketchState_ = std::move(state);
  const auto store = store_();
  store->setValue(kStudioSketchKey, QString::fromStdString(sketchState_.toJson().dump()));
  store->sync();
  if (store->status() != QSettings::NoError) qWarning("Failed to save sketch studio cache: %s", qPrintable(preferencesStoreProblem(*store)));
  if (notify) notifyListeners();
}

}  // namespace carvolane::app
