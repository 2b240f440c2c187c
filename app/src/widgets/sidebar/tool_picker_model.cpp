/*
 * Turns a tool catalogue into what the picker shows: option lists, filtered and sorted rows, row
 * and card texts, and the tool and setup a chosen row yields. The constructor fixes the set of
 * presets and a search text for each; after that, setters change only the filter state and a jump
 * counter, while options() and results() are worked out afresh from both. Formatted dimension,
 * shank and vendor texts double as filter values, so the options and the row test must build them
 * through the same functions. A picked row goes through resultFor(), which settles the material
 * from the active filter, and then applyPickerResult(), which fills any gap with the preset's
 * default.
 */
#include "widgets/sidebar/tool_picker_model.hpp"

#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "common/number_text.hpp"
#include "domain/tools/tool_dimension_formatter.hpp"

namespace carvolane::app::sidebar {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString diameterText(double mm) { return qs(ToolDimensionFormatter::formatDiameter(mm)); }
QString radiusText(double mm) { return qs(ToolDimensionFormatter::formatRadius(mm)); }
QString angleText(double degrees) { return qs(ToolDimensionFormatter::formatAngle(degrees)); }

// The primary and secondary sort numbers of a preset. The diameter filter has no second criterion,
// so its constant 0 leaves equal diameters tied for the caller to settle.
std::pair<double, double> sortKey(DimensionFilter filter, const ToolPreset& p) {
  switch (filter) {
    case DimensionFilter::diameter: return {p.tipDiameter(), 0};
    case DimensionFilter::radiusAndAngle: return {p.tipDiameter() / 2, p.angle()};
    case DimensionFilter::angleAndDiameter: return {p.angle(), p.tipDiameter()};
  }
  return {0, 0};
}

int compareNumbers(double a, double b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Distinct texts in first-seen order.
void appendUnique(QStringList& list, const QString& text) {
  // Compares formatted texts, so two sizes that differ only beyond the displayed precision become
  // one option, and choosing it matches both.
  if (!list.contains(text)) list << text;
}

// Lower-cases to match the lower-cased search texts: "  60°  V-Bit " gives "60°" and "v-bit".
// Blank input gives an empty list, which searchMatches() accepts for every preset.
QStringList searchWords(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.trimmed().toLower().split(blanks, Qt::SkipEmptyParts);
}

}  // namespace

QString dimensionFilterLabel(DimensionFilter filter) {
  switch (filter) {
    case DimensionFilter::diameter: return QStringLiteral("Diameter");
    case DimensionFilter::radiusAndAngle: return QStringLiteral("Tip radius / taper angle");
    case DimensionFilter::angleAndDiameter: return QStringLiteral("Angle / diameter");
  }
  return {};
}

// A kind without an entry here gets no dimension options, and its results stay in catalogue order.
std::optional<DimensionFilter> dimensionFilterForType(const std::string& key) {
  if (key == "flat" || key == "ball_nose" || key == "bull_nose") return DimensionFilter::diameter;
  if (key == "tapered_ball_nose") return DimensionFilter::radiusAndAngle;
  if (key == "v_bit" || key == "chamfer") return DimensionFilter::angleAndDiameter;
  return std::nullopt;
}

// The returned text is also the stored filter value: results() keeps a preset only if this
// function gives exactly the chosen text for it.
QString dimensionOption(DimensionFilter filter, const ToolPreset& p) {
  switch (filter) {
    case DimensionFilter::diameter: return diameterText(p.tipDiameter());
    case DimensionFilter::radiusAndAngle:
      return radiusText(p.tipDiameter() / 2) + QStringLiteral(" · ") + angleText(p.angle());
    case DimensionFilter::angleAndDiameter:
      return angleText(p.angle()) + QStringLiteral(" · ") + diameterText(p.tipDiameter());
  }
  return {};
}

// The second number counts only when the first ones are exactly equal. By angle and diameter, 60°
// with 10 mm against 60° with 6 mm ties on the angle, then 10 against 6 gives 1, so the 6 mm bit
// comes first.
int compareDimensions(DimensionFilter filter, const ToolPreset& a, const ToolPreset& b) {
  const auto ka = sortKey(filter, a);
  const auto kb = sortKey(filter, b);
  if (const int first = compareNumbers(ka.first, kb.first); first != 0) return first;
  return compareNumbers(ka.second, kb.second);
}

QString toolTypeLabel(const std::string& key) {
  static const std::map<std::string, QString> labels{{"flat", QStringLiteral("Flat Endmill")},
                                                     {"ball_nose", QStringLiteral("Ball Nose")},
                                                     {"tapered_ball_nose", QStringLiteral("Tapered Ball")},
                                                     {"v_bit", QStringLiteral("V-Bit")},
                                                     {"chamfer", QStringLiteral("Chamfer")},
                                                     {"bull_nose", QStringLiteral("Bull Nose")}};
  auto it = labels.find(key);
  return it == labels.end() ? qs(key) : it->second;
}

// Texts differing only in case count as equal, so the stable sorts that use this keep their
// incoming order.
bool alphabeticalLess(const QString& a, const QString& b) { return a.toLower() < b.toLower(); }

// The title is also part of the preset's search text, so a change of wording here changes what a
// search finds.
QString toolPickerTitle(const ToolPreset& p) {
  const std::string& type = p.type();
  QString head;
  if (type == "tapered_ball_nose") {
    head = radiusText(p.tipDiameter() / 2) + QStringLiteral(" (") + angleText(p.angle()) + QStringLiteral(")");
  } else if (type == "v_bit" || type == "chamfer") {
    head = angleText(p.angle()) + QStringLiteral(" · ") + diameterText(p.tipDiameter());
  } else if (type == "bull_nose") {
    head = diameterText(p.tipDiameter()) + QStringLiteral(" (") + radiusText(p.cornerRadius().value_or(0)) +
           QStringLiteral(")");
  } else {
    head = diameterText(p.tipDiameter());
  }
  return head + QLatin1Char(' ') + toolTypeLabel(type);
}

QString toolPickerSubtitle(const ToolPreset& p) {
  QStringList items{QStringLiteral("Shank: ") + qs(ToolDimensionFormatter::formatShank(p.shank())),
                    qs(text::shortest(p.flutes())) + QStringLiteral(" Flutes"),
                    QStringLiteral("Cut Length: ") + qs(ToolDimensionFormatter::formatLength(p.fluteLength()))};
  if (p.presets().empty()) items << QStringLiteral("No feed presets · keeps current feeds");
  // The flat is named only for a chamfer with a positive flat diameter; an absent or zero one adds
  // no item.
  if (p.type() == "chamfer" && p.flatDiameter() && *p.flatDiameter() > 0) {
    items << QStringLiteral("Flat: ") + qs(ToolDimensionFormatter::formatLength(*p.flatDiameter()));
  }
  return items.join(QStringLiteral("  •  "));
}

namespace {

// The button's dimensions of a bit of kind `type`; `radius` is the tip's
// radius of a tapered ball nose and the corner's of a bull nose.
QString buttonDimensions(const std::string& type, double diameter, double angle, double radius) {
  if (type == "tapered_ball_nose") {
    return radiusText(radius) + QStringLiteral(" (") + angleText(angle) + QStringLiteral(")");
  }
  // The diameter leads here with the angle in brackets, the reverse of the row title, which puts
  // the angle first.
  if (type == "v_bit" || type == "chamfer") {
    return diameterText(diameter) + QStringLiteral(" (") + angleText(angle) + QStringLiteral(")");
  }
  if (type == "bull_nose") {
    return diameterText(diameter) + QStringLiteral(" (") + radiusText(radius) + QStringLiteral(")");
  }
  return diameterText(diameter);
}

}  // namespace

QString toolButtonSubtitle(const ToolPreset& p) {
  // A tapered ball nose derives its radius from the tip: a 3 mm tip gives 1.5 mm. Other kinds pass
  // their corner radius, or 0 without one, and buttonDimensions() shows it only for a bull nose.
  const double radius = p.type() == "tapered_ball_nose" ? p.tipDiameter() / 2 : p.cornerRadius().value_or(0);
  return buttonDimensions(p.type(), p.tipDiameter(), p.angle(), radius);
}

ToolCardText toolCardText(const ToolPreset& preset, const Tool& tool, const ToolSetup& setup) {
  // Until the user unlocks it, the slot is its preset, whatever tool came with it.
  if (!setup.unlocked || preset.matches(tool)) return {toolTypeLabel(preset.type()), toolButtonSubtitle(preset)};
  // From here the texts come from the tool's own values, because an unlocked tool that no longer
  // matches would be misdescribed by its preset. A missing angle or corner radius is shown as 0.
  const std::string type = toolTypeKey(tool.toolType);
  return {QStringLiteral("Custom ") + toolTypeLabel(type),
          buttonDimensions(type, tool.diameter, tool.angle.value_or(0), tool.cornerRadius.value_or(0))};
}

// These strings serve both as option texts and as the filter argument of
// toolMatchesMaterialFilter() and presetKeyMatchesFilter(), so rewording one also changes what is
// passed to the matching.
const QStringList& toolMaterialFilterNames() {
  static const QStringList names{
      QStringLiteral("Wood (All)"), QStringLiteral("Hardwood"),       QStringLiteral("Softwood"),
      QStringLiteral("MDF"),        QStringLiteral("Laminate"),       QStringLiteral("Plastic"),
      QStringLiteral("Foam"),       QStringLiteral("PCB / FR4"),      QStringLiteral("Aluminum"),
      QStringLiteral("Steel"),      QStringLiteral("Stainless Steel")};
  return names;
}

void sortToolResults(std::vector<const ToolPreset*>& results, const std::optional<std::string>& typeFilter) {
  if (!typeFilter) return;
  const auto filter = dimensionFilterForType(*typeFilter);
  if (!filter) return;
  std::stable_sort(results.begin(), results.end(), [&](const ToolPreset* a, const ToolPreset* b) {
    const int c = compareDimensions(*filter, *a, *b);
    if (c != 0) return c < 0;
    // Bits of equal size are ordered by id, so their order does not depend on their place in the
    // catalogue.
    return a->id() < b->id();
  });
}

std::optional<std::string> firstMatchingPreset(const std::vector<ToolPreset>& catalogue, const Tool& tool) {
  for (const ToolPreset& p : catalogue) {
    if (p.matches(tool)) return p.id();
  }
  return std::nullopt;
}

std::pair<Tool, ToolSetup> applyPickerResult(const ToolPickerResult& result, const Tool& current) {
  // The material chosen through the filter wins over the preset's default. If neither exists, the
  // setup and apply() both receive no material.
  const std::optional<std::string> material = result.material ? result.material : result.preset.defaultMaterial();
  ToolSetup setup;
  setup.presetId = result.preset.id();
  setup.material = material;
  setup.flutes = result.preset.flutes();
  // A fresh pick starts locked, which makes toolCardText() describe the preset itself.
  setup.unlocked = false;
  return {result.preset.apply(current, material), setup};
}

ToolPickerModel::ToolPickerModel(std::vector<ToolPreset> catalogue, std::optional<std::set<std::string>> allowedTypes,
                                 std::optional<std::string> highlightId)
    : highlight_(std::move(highlightId)) {
  for (ToolPreset& p : catalogue) {
    // No set at all admits every kind, whereas an empty set admits none.
    if (allowedTypes && !allowedTypes->contains(p.type())) continue;
    working_.push_back(std::move(p));
  }
  // searchTexts_ runs parallel to working_: entry i belongs to preset i, and searchMatches()
  // relies on it. Anything that reorders or changes working_ later must rebuild these texts too.
  searchTexts_.reserve(working_.size());
  for (const ToolPreset& p : working_) {
    searchTexts_.push_back(
        QStringList{qs(p.label()), qs(p.name()), qs(p.sku()), qs(p.vendor()), toolPickerTitle(p), toolPickerSubtitle(p)}
            .join(QLatin1Char(' '))
            .toLower());
    // The sheet opens filtered to the kind of the highlighted preset. Should an id occur twice,
    // the first one decides; an id outside the allowed kinds leaves the type unset.
    if (highlight_ && p.id() == *highlight_ && !type_) type_ = p.type();
  }
}

// A stored material that no working preset matches is treated as no filter, rather than emptying
// the list. options() must not call this function, since the two would then recurse without end.
std::optional<QString> ToolPickerModel::effectiveMaterialFilter() const {
  if (!material_) return std::nullopt;
  const QStringList offered = options().materials;
  return offered.contains(*material_) ? material_ : std::nullopt;
}

void ToolPickerModel::setTypeFilter(const std::optional<std::string>& type) {
  // An empty key means all types, the same as no value.
  type_ = type && !type->empty() ? type : std::nullopt;
  // Dimension texts belong to one kind; a leftover "Ø6.0 mm" would match no V-bit, whose options
  // start with the angle.
  dimension_.reset();
  ++jumps_;
}

namespace {
// An empty text stands for the "all" choice and is stored as no filter, so the row tests need only
// check whether a value is present.
std::optional<QString> valueOrAll(const std::optional<QString>& v) { return v && !v->isEmpty() ? v : std::nullopt; }
}  // namespace

void ToolPickerModel::setDimensionFilter(const std::optional<QString>& value) {
  dimension_ = valueOrAll(value);
  ++jumps_;
}
void ToolPickerModel::setShankFilter(const std::optional<QString>& value) {
  shank_ = valueOrAll(value);
  ++jumps_;
}
void ToolPickerModel::setVendorFilter(const std::optional<QString>& value) {
  vendor_ = valueOrAll(value);
  ++jumps_;
}
void ToolPickerModel::setMaterialFilter(const std::optional<QString>& value) {
  material_ = valueOrAll(value);
  ++jumps_;
}

void ToolPickerModel::setSearchText(const QString& text) {
  // Only the step from blank to non-blank clears the type. Going from "" to "6" drops it, but a
  // type chosen afterwards survives typing on to "60". Shank, vendor and material stay in force,
  // and emptying the search does not bring the old type back.
  if (search_.trimmed().isEmpty() && !text.trimmed().isEmpty()) {
    type_.reset();
    dimension_.reset();
  }
  search_ = text;
  ++jumps_;
}

void ToolPickerModel::reset() {
  // The type goes back to all kinds, not to that of the highlighted preset which the constructor
  // had chosen.
  type_.reset();
  dimension_.reset();
  shank_.reset();
  vendor_.reset();
  material_.reset();
  search_.clear();
  ++jumps_;
}

// Options come from all working presets, not from the current results, so choosing a vendor does
// not shrink the shank list. Only the dimension options depend on another filter, the type.
ToolPickerOptions ToolPickerModel::options() const {
  ToolPickerOptions out;
  std::vector<std::string> types;
  for (const ToolPreset& p : working_) {
    if (std::find(types.begin(), types.end(), p.type()) == types.end()) types.push_back(p.type());
  }
  std::stable_sort(types.begin(), types.end(), [](const std::string& a, const std::string& b) {
    return alphabeticalLess(toolTypeLabel(a), toolTypeLabel(b));
  });
  for (const std::string& t : types) out.types.emplace_back(t, toolTypeLabel(t));
  out.typeOffered = types.size() >= 2;

  if (type_) out.dimension = dimensionFilterForType(*type_);
  if (out.dimension) {
    std::vector<const ToolPreset*> ofType;
    for (const ToolPreset& p : working_) {
      if (p.type() == *type_) ofType.push_back(&p);
    }
    const DimensionFilter filter = *out.dimension;
    // Sorting happens on the numbers before they become text; sorted as text, "Ø10.0 mm" would
    // come before "Ø6.0 mm".
    std::stable_sort(ofType.begin(), ofType.end(), [filter](const ToolPreset* a, const ToolPreset* b) {
      return compareDimensions(filter, *a, *b) < 0;
    });
    for (const ToolPreset* p : ofType) appendUnique(out.dimensions, dimensionOption(filter, *p));
  }

  std::vector<double> shanks;
  for (const ToolPreset& p : working_) shanks.push_back(p.shank());
  // Equal or equally formatted shanks are adjacent after this numeric sort and merge into one
  // option, listed from small to large.
  std::sort(shanks.begin(), shanks.end());
  for (double s : shanks) appendUnique(out.shanks, qs(ToolDimensionFormatter::formatShank(s)));

  for (const ToolPreset& p : working_) appendUnique(out.vendors, qs(p.vendor()));
  std::stable_sort(out.vendors.begin(), out.vendors.end(), alphabeticalLess);

  for (const QString& name : toolMaterialFilterNames()) {
    const std::string filter = name.toStdString();
    // A material is offered only if at least one working preset matches it, so this choice alone
    // cannot give an empty list.
    const bool any = std::any_of(working_.begin(), working_.end(),
                                 [&](const ToolPreset& p) { return toolMatchesMaterialFilter(p, filter); });
    if (any) out.materials << name;
  }
  std::stable_sort(out.materials.begin(), out.materials.end(), alphabeticalLess);
  return out;
}

// Every word must occur somewhere in the text, in any order and also inside longer words: "nose
// ball" finds a Ball Nose, and "6" also finds "60°".
bool ToolPickerModel::searchMatches(std::size_t index, const QStringList& words) const {
  const QString& haystack = searchTexts_[index];
  return std::all_of(words.begin(), words.end(), [&](const QString& w) { return haystack.contains(w); });
}

// The filters combine with "and". The returned pointers refer to elements of working_, so they
// must not be used after the model is gone.
std::vector<const ToolPreset*> ToolPickerModel::results() const {
  const std::optional<DimensionFilter> dimensionKind = type_ ? dimensionFilterForType(*type_) : std::nullopt;
  const std::optional<QString> material = effectiveMaterialFilter();
  const std::string materialName = material ? material->toStdString() : std::string();
  const QStringList words = searchWords(search_);
  std::vector<const ToolPreset*> out;
  for (std::size_t i = 0; i < working_.size(); ++i) {
    const ToolPreset& p = working_[i];
    if (type_ && p.type() != *type_) continue;
    // A stored dimension is ignored while the type is unset or has no dimension filter, as its
    // text would have no kind to be compared under.
    if (dimensionKind && dimension_ && dimensionOption(*dimensionKind, p) != *dimension_) continue;
    if (vendor_ && qs(p.vendor()) != *vendor_) continue;
    if (shank_ && qs(ToolDimensionFormatter::formatShank(p.shank())) != *shank_) continue;
    if (material && !toolMatchesMaterialFilter(p, materialName)) continue;
    if (!searchMatches(i, words)) continue;
    out.push_back(&p);
  }
  sortToolResults(out, type_);
  return out;
}

QString ToolPickerModel::countText(std::size_t count) const {
  return QString::fromStdString(text::shortest(static_cast<double>(count))) + QStringLiteral(" tools");
}

bool ToolPickerModel::resetOffered() const {
  // The dimension needs no test of its own: it affects the results only while a type is set, and
  // the type already counts here. A material that is not offered does not count, since it filters
  // nothing.
  return type_ || vendor_ || shank_ || effectiveMaterialFilter() || !search_.trimmed().isEmpty();
}

// Rebuilds the list from the type alone, so the offset fits the state right after construction; it
// takes no account of search, vendor, shank, material or dimension.
std::optional<double> ToolPickerModel::initialScrollOffset() const {
  if (!highlight_) return std::nullopt;
  std::vector<const ToolPreset*> list;
  for (const ToolPreset& p : working_) {
    if (!type_ || p.type() == *type_) list.push_back(&p);
  }
  sortToolResults(list, type_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->id() == *highlight_) {
      // The first three rows need no scrolling. Index 3 gives (3 − 1) × 64 = 128, which leaves one
      // row visible above the highlighted one.
      if (i <= 2) return std::nullopt;
      return (static_cast<double>(i) - 1) * kRowHeight;
    }
  }
  return std::nullopt;
}

ToolPickerResult ToolPickerModel::resultFor(const ToolPreset& preset) const {
  // The result holds its own copy of the preset, so it stays usable after the model is destroyed.
  ToolPickerResult result{preset, std::nullopt};
  if (const auto material = effectiveMaterialFilter()) {
    const std::string filter = material->toStdString();
    for (const auto& [key, data] : preset.presets()) {
      // The first matching key in the order of presets() wins when a filter covers several. If
      // none matches, the material stays empty and applyPickerResult() falls back to the default.
      if (presetKeyMatchesFilter(key, filter)) {
        result.material = key;
        break;
      }
    }
  }
  return result;
}

}  // namespace carvolane::app::sidebar
