/*
 * Supplies the tool editors with labels, preset choices and field descriptions, and carries their
 * edits into the document. ToolSlotModel holds the logic common to both cutters and works from
 * tool(), setup() and kindsOffered(), which differ per cutter. ToolSettingsModel serves the
 * primary tool, stored as a Tool in the settings, while FinishingToolModel assembles a Tool from
 * the relief's keyed finishing values and translates fields back to keys. The models read the
 * document on each call and keep no copy, so a result describes the document only at the time of
 * the call.
 */
#include "widgets/sidebar/tool_settings_model.hpp"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "domain/models/job_settings.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "domain/tools/tool_dimension_formatter.hpp"
#include "domain/tools/tool_validation.hpp"
#include "types/settings.hpp"
#include "widgets/sidebar/field_text.hpp"

namespace carvolane::app::sidebar {

namespace {

// Names the roughing tool's ToolSetup in the document; kFinishing names the other one.
constexpr const char* kPrimary = "primary";

// Shortest exact decimal with at least one digit after the point (1.0, 0.79375).
QString decimalText(double value) { return QString::fromStdString(text::shortest_real(value)); }

QString angleLabel(double degrees) { return QString::fromStdString(ToolDimensionFormatter::formatAngle(degrees)); }

}  // namespace

// The enum's integer value selects the label, so ToolType and the job choice table must stay in
// step. The length is passed along because a string_view need not end in a null character.
QString toolKindLabel(ToolType type) {
  const std::string_view label = choiceLabel(jobChoice(JobChoice::toolType), static_cast<int>(type));
  return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

namespace {

// Capitalizes each word, keeps the listed abbreviations in capitals and reduces runs of white
// space to one space: "hdpe  sheet" becomes "HDPE Sheet".
QString formatSegment(const QString& piece) {
  if (piece.isEmpty()) return piece;
  static const QStringList kUpper{QStringLiteral("MDF"), QStringLiteral("PCB"),  QStringLiteral("FR4"),
                                  QStringLiteral("FR8"), QStringLiteral("HDPE"), QStringLiteral("PVC")};
  QStringList words;
  for (const QString& word : piece.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    const QString upper = word.toUpper();
    words << (kUpper.contains(upper) ? upper : word.left(1).toUpper() + word.mid(1).toLower());
  }
  return words.join(QLatin1Char(' '));
}

}  // namespace

// Tries the whole key against the table first, then the numbered preset pattern, and only then
// formats the parts between slashes. Case and outer spaces do not matter. "plastic/hdpe" is not in
// the table, so it is split and becomes "Plastic / HDPE", while "PLASTIC" alone becomes "Plastic /
// Foam".
QString formatPresetMaterialLabel(const std::string& key) {
  const QString trimmed = QString::fromStdString(key).trimmed();
  const QString upper = trimmed.toUpper();
  struct Entry {
    QStringList keys;
    const char* label;
  };
  // Keys must be in upper case, since they are compared with the upper-case input. Inner spaces
  // are not normalized, which is why PCB/FR4 is listed with and without them.
  static const std::vector<Entry> table{
      {{QStringLiteral("WOOD/MDF/SIGN-FOAM"), QStringLiteral("WOOD")}, "Wood / MDF"},
      {{QStringLiteral("ALUMINUM/COPPER/BRASS"), QStringLiteral("ALUMINUM")}, "Aluminum"},
      {{QStringLiteral("PLASTIC/ACRYLIC"), QStringLiteral("PLASTIC")}, "Plastic / Foam"},
      {{QStringLiteral("SOFTWOOD")}, "Softwood"},
      {{QStringLiteral("HARDWOOD")}, "Hardwood"},
      {{QStringLiteral("MDF")}, "MDF"},
      {{QStringLiteral("MDF/LAMINATE")}, "MDF / Laminate"},
      {{QStringLiteral("MDF/SOFTWOOD")}, "MDF / Softwood"},
      {{QStringLiteral("STEEL")}, "Steel"},
      {{QStringLiteral("IRON/STAINLESS")}, "Stainless Steel"},
      {{QStringLiteral("PCB / FR4"), QStringLiteral("PCB/FR4")}, "PCB / FR4"},
      {{QStringLiteral("PRESET 1"), QStringLiteral("DEFAULT"), QStringLiteral("DEFAULT PRESET"),
        QString::fromUtf8("默认预设"), QStringLiteral("MANUFACTURER STARTING POINT")},
       "Manufacturer Baseline"},
  };
  for (const Entry& entry : table) {
    if (entry.keys.contains(upper)) return QString::fromUtf8(entry.label);
  }
  // Catches any preset number, with or without a space, such as "Preset 7" or "PRESET12".
  static const QRegularExpression preset(QStringLiteral("^PRESET\\s*\\d+$"));
  if (preset.match(upper).hasMatch()) return QStringLiteral("Manufacturer Baseline");
  QStringList pieces;
  for (const QString& piece : trimmed.split(QLatin1Char('/'))) pieces << formatSegment(piece.trimmed());
  return pieces.join(QStringLiteral(" / "));
}

QString diameterPickLabel(double value) {
  QString label = decimalText(value);
  if (const auto fraction = ToolDimensionFormatter::imperialFraction(value)) {
    return label + QStringLiteral(" mm (") + QString::fromStdString(*fraction) + QStringLiteral(")");
  }
  label += QStringLiteral(" mm");
  const std::pair<double, const char*> approx[] = {{4, "5/32"}, {6, "15/64"}, {8, "5/16"}, {16, "5/8"}};
  for (const auto& [v, fraction] : approx) {
    // Exact comparison is enough because these whole numbers have exact double values; 4.01 gets
    // no fraction.
    if (value == v) label += QStringLiteral(" (≈ ") + QString::fromLatin1(fraction) + QStringLiteral("\")");
  }
  return label;
}

// Offers presets for diameter and angle only; other fields get an empty list. Both limits are
// inclusive, so a diameter range of 3 to 4 gives 3.0, 3.175 and 4.0.
std::vector<QuickPick> quickPicks(ToolOperationField field, ToolType kind, double min, double max) {
  std::vector<double> values;
  if (field == ToolOperationField::diameter) {
    values = {0.79375, 1.0,  1.5, 1.5875, 2.0,  2.38125, 2.5,  3.0,  3.175, 4.0,  4.7625, 5.0,
              6.0,     6.35, 8.0, 9.525,  10.0, 12.0,    12.7, 16.0, 19.05, 20.0, 25.4};
  } else if (field == ToolOperationField::angle && kind == ToolType::taperedBallNose) {
    // Side angles measured from the axis are small, so tapered cutters have their own list; the
    // one below suits included angles.
    values = {1.0, 1.5, 2.0, 3.0, 3.6, 5.0, 5.4, 6.0, 7.0, 10.0, 15.0};
  } else if (field == ToolOperationField::angle) {
    values = {15, 20, 30, 45, 60, 90, 120};
  }
  std::vector<QuickPick> picks;
  for (double v : values) {
    // Written as a negated test so that a limit that is not a number drops every value instead of
    // letting all through.
    if (!(v >= min && v <= max)) continue;
    picks.push_back({v, field == ToolOperationField::diameter ? diameterPickLabel(v) : angleLabel(v)});
  }
  return picks;
}

// Not filtered by a range, unlike quickPicks(). The list is static, so the returned reference
// stays valid.
const std::vector<QuickPick>& shankPicks() {
  static const std::vector<QuickPick> picks{
      {3.175, QStringLiteral("3.175 mm (1/8\")")}, {4.0, QStringLiteral("4.0 mm (5/32\")")},
      {6.0, QStringLiteral("6.0 mm (15/64\")")},   {6.35, QStringLiteral("6.35 mm (1/4\")")},
      {8.0, QStringLiteral("8.0 mm (5/16\")")},    {9.525, QStringLiteral("9.525 mm (3/8\")")},
      {12.7, QStringLiteral("12.7 mm (1/2\")")}};
  return picks;
}

ToolSettingsModel::ToolSettingsModel(DocumentController& document) : document_(document) {}

// Default for a cutter without ranges of its own; FinishingToolModel gives real limits.
FieldBounds ToolSlotModel::bounds(ToolOperationField) const { return {}; }

Tool ToolSettingsModel::tool() const { return document_.settings().tool; }
ToolSetup ToolSettingsModel::setup() const { return document_.toolSetup(kPrimary); }
bool ToolSettingsModel::isRelief() const { return document_.relief().isRelief(); }
// The order matters: the machining settings may be absent and must be tested before their
// finishing value is read. The card counts on this giving the same answer as
// FinishingToolModel::finishing().
bool ToolSettingsModel::hasFinishingOperation() const {
  return isRelief() && document_.relief().reliefMachining() &&
         document_.relief().reliefMachining()->finishing.has_value();
}
bool ToolSettingsModel::isImportedProgram() const { return document_.importedGcode().has_value(); }
bool ToolSettingsModel::hasPendingFields() const { return document_.hasPendingToolFields(); }
// Null when the catalog has no preset for the stored id, so callers must check.
const ToolPreset* ToolSlotModel::preset() const { return ToolCatalog::find(setup().presetId); }

// True only while the preset is known, the user has not unlocked the tool and its values still
// equal the preset's. One edited value is enough to end the match, even with the unlocked flag
// unset.
bool ToolSlotModel::lockedMatch() const {
  const ToolPreset* p = preset();
  return p && !setup().unlocked && p->matches(tool());
}

// A relief cut with a single tool is limited to the two ball-ended kinds; a separate finishing
// operation adds flat cutters for roughing. The first entry is what shownKind() falls back to, so
// the order matters and the list must not be empty. Keep the relief cases in step with
// libraryTypes().
std::vector<ToolType> ToolSettingsModel::kindsOffered() const {
  if (isRelief() && hasFinishingOperation()) return {ToolType::flat, ToolType::ballNose, ToolType::taperedBallNose};
  if (isRelief()) return {ToolType::ballNose, ToolType::taperedBallNose};
  return {ToolType::flat, ToolType::ballNose, ToolType::taperedBallNose,
          ToolType::vBit, ToolType::chamfer,  ToolType::bullNose};
}

// Affects the display only. A V-bit in a relief without finishing is shown as a ball nose, while
// the tool in the document stays a V-bit.
ToolType ToolSlotModel::shownKind() const {
  const std::vector<ToolType> kinds = kindsOffered();
  const ToolType kind = tool().toolType;
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end() ? kind : kinds.front();
}

std::vector<std::vector<ToolFieldSpec>> ToolSlotModel::geometryRows() const {
  const Tool t = tool();
  using F = ToolOperationField;
  const QString mm = QStringLiteral("mm");
  const QString deg = QStringLiteral("°");
  std::vector<std::vector<ToolFieldSpec>> rows;
  ToolFieldSpec diameter{F::diameter, QStringLiteral("Diameter"), mm, {}, t.diameter};
  switch (t.toolType) {
    case ToolType::taperedBallNose:
      // A tapered cutter is described by tip radius and side angle, so its diameter gets no field
      // here.
      rows.push_back(
          {{F::cornerRadius, QStringLiteral("Tip Radius"), mm, {}, t.cornerRadius.value_or(0.25 * t.diameter)},
           {F::angle, QStringLiteral("Side Angle"), deg, {}, t.angle.value_or(30.0)}});
      break;
    case ToolType::bullNose:
      rows.push_back(
          {diameter,
           {F::cornerRadius, QStringLiteral("Corner Radius"), mm,
            QStringLiteral("Corner radius of the bull nose cutter."), t.cornerRadius.value_or(0.25 * t.diameter)}});
      break;
    case ToolType::vBit:
    case ToolType::chamfer:
      rows.push_back({diameter, {F::angle, QStringLiteral("Included Angle"), deg, {}, t.angle.value_or(30.0)}});
      break;
    default: rows.push_back({diameter}); break;
  }
  rows.push_back({{F::fluteLength, QStringLiteral("Flute Length"), mm, {}, t.fluteLength},
                  {F::shaftDiameter, QStringLiteral("Shank Diameter"), mm, {}, t.shaftDiameter.value_or(t.diameter)}});
  // Only a chamfer cutter has this third row; 0 stands for a tip without a flat.
  if (t.toolType == ToolType::chamfer) {
    rows.push_back({{F::flatDiameter, QStringLiteral("Flat Tip Diameter"), mm, {}, t.flatDiameter.value_or(0.0)}});
  }
  return rows;
}

// The same three fields for every tool kind, in contrast to geometryRows().
std::vector<ToolFieldSpec> ToolSlotModel::cuttingFields() const {
  const Tool t = tool();
  return {{ToolOperationField::feedRate, QStringLiteral("Feed Rate (XY)"), QStringLiteral("mm/m"),
           QStringLiteral("Horizontal cutting speed of the tool through material in mm/min."), t.feedRate, 1},
          {ToolOperationField::plungeRate, QStringLiteral("Plunge Rate (Z)"), QStringLiteral("mm/m"),
           QStringLiteral("Vertical feed rate of the tool when diving into the material in mm/min."), t.plungeRate, 1},
          {ToolOperationField::spindleSpeed, QStringLiteral("Spindle Speed"), QStringLiteral("RPM"),
           QStringLiteral("The cutting spindle speed of the CNC machine in RPM (e.g. 10000 to 24000 RPM)."),
           t.spindleSpeed}};
}

// A finishing operation decides the form first, then an imported program, which shows the flute
// length instead of feed and speed. With diameters of 6.35 and 3.175 the first form reads
// "Roughing (Ø6.35 mm) + Finishing (Ø3.175 mm)".
QString ToolSettingsModel::summary() const {
  const Tool t = tool();
  if (hasFinishingOperation()) {
    const ReliefFinishing& finishing = *document_.relief().reliefMachining()->finishing;
    return QStringLiteral("Roughing (Ø") + compactNumber(t.diameter) + QStringLiteral(" mm) + Finishing (Ø") +
           compactNumber(finishing.value("diameter")) + QStringLiteral(" mm)");
  }
  const QString head = QString::fromStdString(t.name) + QStringLiteral(" (") + toolKindLabel(t.toolType) +
                       QStringLiteral(") | Ø") + decimalText(t.diameter);
  if (isImportedProgram()) {
    return head + QStringLiteral(" mm | Flute: ") + decimalText(t.fluteLength.value_or(12.0)) + QStringLiteral(" mm");
  }
  // Cuts off the fraction without rounding, so 1500.9 shows as 1500. Infinity and NaN take the
  // text route because converting them to an integer is undefined.
  auto whole = [](double v) {
    return std::isfinite(v) ? QString::number(static_cast<long long>(std::trunc(v)))
                            : QString::fromStdString(text::shortest(v));
  };
  return head + QStringLiteral(" mm | Feed: ") + whole(t.feedRate) + QStringLiteral(" mm/min | ") +
         whole(t.spindleSpeed) + QStringLiteral(" RPM");
}

// Shows a dash when the check yields no chip load. Otherwise four decimals are always printed, so
// 0.05 reads "0.0500 mm/tooth".
QString ToolSlotModel::chiploadText() const {
  const ToolValidation check = ToolValidation::check(tool(), setup().flutes);
  if (!check.chipload) return QStringLiteral("— mm/tooth");
  return QString::fromStdString(text::fixed(*check.chipload, 4)) + QStringLiteral(" mm/tooth");
}

void ToolSettingsModel::updateField(ToolOperationField field, double value) { document_.editToolField(field, value); }

void ToolSettingsModel::setFieldPending(ToolOperationField field, bool pending) {
  document_.setToolFieldPending(toolOperationFieldName(field), pending);
}

// Starts over from the kind's default preset: material and flute count come from it and the tool
// is locked again. Tool and setup go to the document in one call, so they arrive as a matching
// pair.
void ToolSettingsModel::changeKind(ToolType kind) {
  const ToolPreset& p = ToolCatalog::defaultPresetForType(kind);
  const Tool next = ToolCatalog::defaultToolForType(kind, document_.settings().tool);
  ToolSetup setup;
  setup.presetId = p.id();
  setup.material = p.defaultMaterial();
  setup.flutes = p.flutes();
  setup.unlocked = false;
  document_.applyPrimaryTool(next, setup);
}

// A named material is applied through the preset, which changes the tool's values too. With no
// material, "custom", no known preset, or a material the preset cannot apply, the tool stays as it
// is and only the stored material is cleared.
void ToolSettingsModel::changeMaterial(const std::optional<std::string>& material) {
  const ToolPreset* p = preset();
  const ToolSetup stored = setup();
  if (material && *material != "custom" && p) {
    if (auto tool = p->applyMaterial(document_.settings().tool, *material)) {
      document_.applyPrimaryMaterial(*tool, *material);
      return;
    }
  }
  ToolSetup::Changes changes;
  // Sets the material to none explicitly; members left out of the changes keep their stored
  // values.
  changes.material = std::optional<std::string>{};
  document_.updateToolSetup(kPrimary, stored.copyWith(changes));
}

// Puts the preset's values back over the edited tool and locks it. A named material is kept, while
// none or "custom" is replaced by the preset's default. Without a known preset there is nothing to
// return to, so nothing happens.
void ToolSettingsModel::relock() {
  const ToolPreset* p = preset();
  if (!p) return;
  const ToolSetup stored = setup();
  std::optional<std::string> material = stored.material;
  if (!material || *material == "custom") material = p->defaultMaterial();
  const Tool next = p->apply(document_.settings().tool, material);
  // A fresh setup, not a changed copy, so nothing else from the unlocked state carries over.
  ToolSetup locked;
  locked.presetId = p->id();
  locked.flutes = p->flutes();
  locked.material = material;
  locked.unlocked = false;
  document_.applyPrimaryTool(next, locked);
}

// Changes only the setup, not the tool. chiploadText() reads the count from there, so its result
// follows.
void ToolSettingsModel::setFlutes(int flutes) {
  ToolSetup::Changes changes;
  changes.flutes = flutes;
  document_.updateToolSetup(kPrimary, setup().copyWith(changes));
}

// Leaves the tool's values alone and sets just the flag, which makes lockedMatch() false until a
// setup with the flag cleared is stored, as relock() does.
void ToolSettingsModel::customize() {
  ToolSetup::Changes changes;
  changes.unlocked = true;
  document_.updateToolSetup(kPrimary, setup().copyWith(changes));
}

void ToolSettingsModel::applyPreset(const Tool& tool, const ToolSetup& setup) {
  document_.applyPrimaryTool(tool, setup);
}

// The library's string names for the kinds that kindsOffered() lists for a relief. Outside a
// relief no set is returned, as there is no restriction to express.
std::optional<std::set<std::string>> ToolSettingsModel::libraryTypes() const {
  if (!isRelief()) return std::nullopt;
  std::set<std::string> kinds{"ball_nose", "tapered_ball_nose"};
  if (hasFinishingOperation()) kinds.insert("flat");
  return kinds;
}

// ---- Finishing ----

namespace {
// Names the finishing tool's ToolSetup. Its dimensions and rates are kept separately, among the
// relief's finishing values.
constexpr const char* kFinishing = "finishing";
}  // namespace

// Unlike decimalText(), does not ask for a digit after the decimal point.
QString compactNumber(double value) { return QString::fromStdString(text::shortest(value)); }

// Translates an editor field to its key in the finishing values. The tool's angle is "taper_angle"
// because plain "angle" is the raster angle in finishingFieldSpecs(). A flat tip diameter has no
// counterpart, so callers skip it.
std::optional<std::string> finishingKey(ToolOperationField field) {
  switch (field) {
    case ToolOperationField::diameter: return "diameter";
    case ToolOperationField::angle: return "taper_angle";
    case ToolOperationField::cornerRadius: return "tip_radius";
    case ToolOperationField::fluteLength: return "flute_length";
    case ToolOperationField::shaftDiameter: return "shank_diameter";
    case ToolOperationField::feedRate: return "feed_rate";
    case ToolOperationField::plungeRate: return "plunge_rate";
    case ToolOperationField::spindleSpeed: return "spindle_speed";
    case ToolOperationField::flatDiameter: return std::nullopt;
  }
  return std::nullopt;
}

// The values that describe the operation rather than the cutter. The keys are passed unchanged to
// the relief's finishing values, and ToolSettingsCard lays the fields out by position, so both
// keys and order matter.
const std::vector<FinishingFieldSpec>& finishingFieldSpecs() {
  static const std::vector<FinishingFieldSpec> specs{
      {"allowance",
       QStringLiteral("Stock to Leave"),
       QStringLiteral("mm"),
       {0, 50},
       QStringLiteral("Vertical stock allowance left on the 3D surface for the finishing pass.")},
      {"stepover",
       QStringLiteral("Stepover"),
       QStringLiteral("mm"),
       {0.1, 10},
       QStringLiteral("The offset step distance between finishing raster passes.")},
      {"pass_depth",
       QStringLiteral("Pass Depth"),
       QStringLiteral("mm"),
       {0.01, 50},
       QStringLiteral("Maximum Z-depth cut per single finishing pass.")},
      {"angle",
       QStringLiteral("Raster Angle"),
       QStringLiteral("°"),
       {-360, 360},
       QStringLiteral("Angle of finishing raster passes in degrees.")},
  };
  return specs;
}

FinishingToolModel::FinishingToolModel(DocumentController& document) : document_(document) {}

// Empty when the document is not a relief, has no machining settings or has no separate finishing.
// The result is a copy; changes go through updateValue() or updateField().
std::optional<ReliefFinishing> FinishingToolModel::finishing() const {
  if (!document_.relief().isRelief()) return std::nullopt;
  const auto& machining = document_.relief().reliefMachining();
  if (!machining) return std::nullopt;
  return machining->finishing;
}

// Puts a Tool together from the keyed values so that the shared ToolSlotModel code can treat
// finishing like roughing. The taper angle decides the kind: 5 gives a tapered ball nose with a
// side angle of 5, and 0 gives a plain ball nose.
Tool FinishingToolModel::tool() const {
  Tool t;
  const std::optional<ReliefFinishing> f = finishing();
  // Callers get a complete tool even without a finishing operation.
  if (!f) return DocumentController::initialSettings().tool;
  const bool tapered = f->value("taper_angle") > 0;
  t.name = "Finishing Tool";
  t.toolType = tapered ? ToolType::taperedBallNose : ToolType::ballNose;
  t.diameter = f->value("diameter");
  t.stepover = f->value("stepover");
  t.feedRate = f->value("feed_rate");
  t.plungeRate = f->value("plunge_rate");
  // Set for tapered cutters only, so a plain ball nose does not carry a leftover tip radius.
  if (tapered) {
    t.angle = f->value("taper_angle");
    t.cornerRadius = f->value("tip_radius");
  }
  t.fluteLength = f->value("flute_length");
  t.shaftDiameter = f->value("shank_diameter");
  t.spindleSpeed = f->value("spindle_speed");
  t.spindleDelay = f->value("spindle_delay");
  t.spindleReverse = false;
  return t;
}

ToolSetup FinishingToolModel::setup() const { return document_.toolSetup(kFinishing); }

bool FinishingToolModel::hasPendingFields() const { return document_.relief().hasPendingReliefFinishing(); }

// Limits for the finishing editor's fields. The angle starts at 0.1, above the 0 at which tool()
// would report a plain ball nose, so a value within the range cannot change the tool's kind.
FieldBounds FinishingToolModel::bounds(ToolOperationField field) const {
  switch (field) {
    case ToolOperationField::diameter: return {0.01, 100};
    case ToolOperationField::angle: return {0.1, kMaxTaperSideAngle};
    case ToolOperationField::cornerRadius: return {0.01, 50};
    case ToolOperationField::fluteLength: return {0.01, 200};
    case ToolOperationField::shaftDiameter: return {0.01, 100};
    // NOLINTNEXTLINE(bugprone-branch-clone): each field keeps its own range
    case ToolOperationField::feedRate: return {0.01, 10000};
    case ToolOperationField::plungeRate: return {0.01, 10000};
    case ToolOperationField::spindleSpeed: return {0.01, 100000};
    case ToolOperationField::flatDiameter: return {};
  }
  return {};
}

// A field without a finishing key is ignored without notice; setFieldPending() does the same.
void FinishingToolModel::updateField(ToolOperationField field, double value) {
  const auto key = finishingKey(field);
  if (key) document_.relief().updateReliefFinishing(*key, value);
}

void FinishingToolModel::setFieldPending(ToolOperationField field, bool pending) {
  const auto key = finishingKey(field);
  if (key) document_.relief().setReliefFinishingPending(*key, pending);
}

// Chooses a finishing cutter to suit the roughing one: its diameter is passed as the upper limit
// and its shank as the preferred size. A 6.35 mm roughing tool with no stored shank gives 6.35 for
// both.
void FinishingToolModel::changeKind(ToolType kind) {
  const Tool& roughing = document_.settings().tool;
  ToolSizeHint hint;
  hint.maxDiameter = roughing.diameter;
  hint.preferredShank = roughing.shaftDiameter.value_or(roughing.diameter);
  // Preset and tool must be looked up with the same hint; otherwise the stored preset id could
  // belong to a different size than the values.
  const ToolPreset& p = ToolCatalog::defaultPresetForType(kind, hint);
  const Tool next = ToolCatalog::defaultToolForType(kind, tool(), hint);
  ToolSetup locked;
  locked.presetId = p.id();
  locked.material = p.defaultMaterial();
  locked.flutes = p.flutes();
  locked.unlocked = false;
  document_.relief().applyFinishingTool(next, locked);
}

// Hands the preset and the material name to the relief, which applies them to its own values. For
// none, "custom" or an unknown preset, only the stored material is cleared.
void FinishingToolModel::changeMaterial(const std::optional<std::string>& material) {
  const ToolPreset* p = preset();
  if (material && *material != "custom" && p) {
    document_.relief().applyFinishingMaterial(*p, *material);
    return;
  }
  ToolSetup::Changes changes;
  changes.material = std::optional<std::string>{};
  document_.updateToolSetup(kFinishing, setup().copyWith(changes));
}

// Follows the same material rule as the roughing version, but starts from the Tool assembled by
// tool() and stores the result through the relief.
void FinishingToolModel::relock() {
  const ToolPreset* p = preset();
  if (!p) return;
  std::optional<std::string> material = setup().material;
  if (!material || *material == "custom") material = p->defaultMaterial();
  ToolSetup locked;
  locked.presetId = p->id();
  locked.flutes = p->flutes();
  locked.material = material;
  locked.unlocked = false;
  document_.relief().applyFinishingTool(p->apply(tool(), material), locked);
}

// Goes to the setup under kFinishing, not to the finishing values, which the flute count is not
// part of.
void FinishingToolModel::setFlutes(int flutes) {
  ToolSetup::Changes changes;
  changes.flutes = flutes;
  document_.updateToolSetup(kFinishing, setup().copyWith(changes));
}

// As for roughing, only the flag changes and the finishing values stay.
void FinishingToolModel::customize() {
  ToolSetup::Changes changes;
  changes.unlocked = true;
  document_.updateToolSetup(kFinishing, setup().copyWith(changes));
}

void FinishingToolModel::applyPreset(const Tool& t, const ToolSetup& s) { document_.relief().applyFinishingTool(t, s); }

// Takes the key directly, for values such as "allowance" or "pass_depth" that have no
// ToolOperationField.
void FinishingToolModel::updateValue(const std::string& key, double value) {
  document_.relief().updateReliefFinishing(key, value);
}

// Uses the same pending store as setFieldPending(), so operation values and cutter fields are
// tracked together.
void FinishingToolModel::setValuePending(const std::string& key, bool pending) {
  document_.relief().setReliefFinishingPending(key, pending);
}

}  // namespace carvolane::app::sidebar
