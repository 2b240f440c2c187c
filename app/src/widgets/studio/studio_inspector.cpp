/*
 * Builds the panel that edits a studio session's draft. A surface session gets a relief inspector;
 * otherwise the panel keeps a scrolling column whose content rebuild() makes anew when the session
 * reports a change. One Build object per pass takes a snapshot of the draft and lays out the
 * sections from top to bottom. Number fields are drawn from a pool by identity, while dropdowns,
 * switches and buttons are created afresh. Edits travel through callbacks to the session rather
 * than into the panel, whose own lasting state includes which advanced sections are open. The
 * content must be replaced before a Build is made, and the pool is finished after the last field
 * has been requested.
 */
#include "widgets/studio/studio_inspector.hpp"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/number_text.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "domain/studio/studio_motif_fit.hpp"
#include "ground/utils/json.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/inputs/input_style.hpp"
#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_number_field.hpp"
#include "widgets/studio/studio_panel_parts.hpp"
#include "widgets/studio/studio_status_messages.hpp"

namespace carvolane::app {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Order matters: the first pair holding a key decides its partner.
constexpr std::pair<std::string_view, std::string_view> kShapePairs[] = {
    {"width", "height"},
    {"rowCount", "columnCount"},
    {"diameter", "boreDiameter"},
    {"armWidth", "barThickness"},
    {"holeDiameter", "holeInset"},
    {"holeDiameter", "spacing"},
    {"boltCircleDiameter", "holeCount"},
    {"boltCircleDiameter", "holeDiameter"},
    {"pointCount", "innerRatioPercent"},
    {"diameter", "pointCount"},
    {"diameter", "sides"},
    {"boreDiameter", "armWidth"},
};

// Tried from the top, so "turns" looks for "cycles" before "arms". Unlike the shape table, the
// order inside a pair does not decide which field stands left.
constexpr std::pair<std::string_view, std::string_view> kMotifPairs[] = {
    {"outer", "inner"},   {"rows", "columns"}, {"x", "y"},        {"size", "spacing"},
    {"length", "height"}, {"cycles", "turns"}, {"arms", "turns"}, {"inset", "radius"},
};

// The shown value of a ratio: x × 100 at 15 significant digits, so 0.35
// shows as 35 and not 35.00000000000001.
double percentOf(double ratio) {
  const double v = ratio * 100;
  // Zero has no logarithm and a non-finite value no usable exponent, so both go back unchanged
  // before the digit count is worked out.
  if (v == 0 || !std::isfinite(v)) return v;
  // For 35 the logarithm is about 1.54 and its floor 1, so the scale is 10^13: two digits before
  // the point and thirteen after it make the fifteen.
  const double magnitude = std::pow(10.0, 14 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  return std::round(v * magnitude) / magnitude;
}

// One parameter as the compiled component describes it. The kind does double duty: "toggle",
// "ratio" and "integer" select a control or a number format, and other kinds are shown as the
// unit.
struct Descriptor {
  std::string label;
  double min = 0, max = 0, defaultValue = 0;
  std::string kind;
};

// Expects an array of label, minimum, maximum, default and kind, in that order; further elements
// are ignored. The range and the kind are required. A label that is not text becomes empty and a
// default that is not a number becomes 0.
std::optional<Descriptor> readDescriptor(const json::Value& value) {
  auto array = value.asArray();
  if (!array || array->size() < 5) return std::nullopt;
  Descriptor d;
  auto label = array->at(0).asString();
  auto min = array->at(1).asReal();
  auto max = array->at(2).asReal();
  auto def = array->at(3).asReal();
  auto kind = array->at(4).asString();
  if (!min || !max || !kind) return std::nullopt;
  d.label = label ? *label : std::string();
  d.min = *min;
  d.max = *max;
  d.defaultValue = def ? *def : 0;
  d.kind = *kind;
  return d;
}

// A failed read becomes empty text, so callers cannot tell it from a text that was stored empty.
std::string textOr(const Result<std::string>& text) { return text ? *text : std::string(); }

// One motif component's parameters: the values its design stores and the
// compiled descriptors that give each its label, range and kind.
struct MotifComponentValues {
  std::string id;
  std::string kind;
  std::map<std::string, double> current;
  // A list rather than a map, so the parameters keep the order in which the compiled component
  // gives them.
  std::vector<std::pair<std::string, Descriptor>> descriptors;
  double docWidth = 0;
  double docHeight = 0;

  // The pointer leads into the descriptors list and holds only until that list changes. Null means
  // the compiled component has no usable descriptor for the key.
  const Descriptor* descriptorOf(const std::string& key) const {
    for (const auto& [k, d] : descriptors)
      if (k == key) return &d;
    return nullptr;
  }
  // The stored value, else the descriptor's default.
  double valueOf(const std::string& key) const {
    if (const auto it = current.find(key); it != current.end()) return it->second;
    if (const Descriptor* d = descriptorOf(key)) return d->defaultValue;
    // With neither a stored value nor a descriptor the answer is 0, so the lookup built on this in
    // motifComponent() never reports a key as absent.
    return 0;
  }
};

}  // namespace

// Takes the first remaining key, searches the pair table for a partner still in the queue and
// removes both, so each queue entry lands in one row. Rows follow the order of the keys: diameter,
// pointCount, innerRatioPercent gives diameter with pointCount, and innerRatioPercent is left
// alone, although the table also pairs it with pointCount.
std::vector<StudioFieldRow> studioShapeRows(const std::vector<std::string>& keys) {
  std::vector<std::string> queue = keys;
  std::vector<StudioFieldRow> rows;
  while (!queue.empty()) {
    const std::string p = queue.front();
    queue.erase(queue.begin());
    std::optional<std::string> partner;
    for (const auto& [first, second] : kShapePairs) {
      std::string_view candidate;
      if (first == p) candidate = second;
      else if (second == p) candidate = first;
      else continue;
      // A partner that is absent or already used does not end the search; the next pair naming
      // this key is tried. That is how a diameter without a boreDiameter still finds its sides.
      const auto it = std::find(queue.begin(), queue.end(), candidate);
      if (it != queue.end()) {
        partner = *it;
        queue.erase(it);
        break;
      }
    }
    if (!partner) {
      rows.push_back({p, {}});
      continue;
    }
    // The table decides the sides, whichever key came first: height followed by width still gives
    // width on the left.
    bool pLeft = false;
    for (const auto& [first, second] : kShapePairs)
      if (first == p && second == *partner) pLeft = true;
    rows.push_back(pLeft ? StudioFieldRow{p, *partner} : StudioFieldRow{*partner, p});
  }
  return rows;
}

// The same greedy pairing over the motif table, except that the key reached first stays on the
// left: inner followed by outer gives inner, then outer.
std::vector<StudioFieldRow> studioMotifRows(const std::vector<std::string>& keys) {
  std::vector<std::string> queue = keys;
  std::vector<StudioFieldRow> rows;
  while (!queue.empty()) {
    const std::string k = queue.front();
    queue.erase(queue.begin());
    std::optional<std::string> partner;
    for (const auto& [first, second] : kMotifPairs) {
      std::string_view other;
      if (first == k) other = second;
      else if (second == k) other = first;
      else continue;
      const auto it = std::find(queue.begin(), queue.end(), other);
      if (it != queue.end()) {
        partner = *it;
        queue.erase(it);
        break;
      }
    }
    rows.push_back({k, partner.value_or(std::string())});
  }
  return rows;
}

QString studioNumber(double value) { return q(text::fixed_trimmed(value, 2)); }

StudioInspector::StudioInspector(StudioSession* session, StudioInspectorOptions options, QWidget* parent)
    : QWidget(parent), session_(session), options_(std::move(options)) {
  setObjectName(QStringLiteral("studio-inspector"));
  // Filled in before the options are handed to the relief inspector or to any number field, so
  // both receive usable timers.
  if (!options_.timers) options_.timers = realStudioTimers();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Decided once, at construction: from here on either relief_ or column_ is set, and the other
  // methods branch on relief_. A session that later changed its output would not swap the panel. A
  // null session takes the column branch.
  if (session_ && session_->output() == StudioOutput::surface) {
    relief_ = new ReliefInspector(session_, options_, this);
    outer->addWidget(relief_);
  } else {
    column_ = studioScrollingColumn(this, outer);
  }
  if (session_) connect(session_, &StudioSession::changed, this, &StudioInspector::rebuild);
  // The signal only reports later changes, so the first content has to be made by hand.
  rebuild();
}

StudioInspector::~StudioInspector() {
  // A field losing its focus on the way out still commits its typing to the
  // session; the panel, half gone, must not rebuild on that.
  if (session_) disconnect(session_, nullptr, this, nullptr);
}

StudioNumberField* StudioInspector::field(const QString& key) const {
  if (relief_) return relief_->field(key);
  return studioFieldWithKey(content_, key);
}

// The callback is stored by copy because the relief branch still moves it on. The column has to be
// rebuilt: whether the card has its button depends on the callback, and an existing button holds
// the copy it was created with.
void StudioInspector::setPickFromLibrary(std::function<void()> pick) {
  options_.onPickFromLibrary = pick;
  if (relief_) {
    relief_->setPickFromLibrary(std::move(pick));
    return;
  }
  rebuild();
}

// One pass of rebuild() over a live session: what every section reads, and
// the makers of the fields, rows and choices they share.
class StudioInspector::Build {
 public:
  // Needs a live session and the content widget of this pass, since both are read here. Draft,
  // item, repeat settings and the pending flag are taken once, so the sections agree with each
  // other.
  Build(StudioInspector& inspector, QVBoxLayout* col)
      : inspector_(inspector),
        col_(col),
        content_(inspector.content_),
        session_(*inspector.session_),
        sp_(inspector.session_),
        draft_(session_.draft()),
        item_(session_.item()),
        pending_(session_.hasPendingInputs()),
        colors_(studioColors()),
        idPrefix_(q(draft_.itemId()) + QLatin1Char(':') + QString::number(session_.inputEpoch()) + QLatin1Char(':')),
        repeat_(draft_.repeat()) {}

  void itemCard();
  void singleOrRepeat();
  void design();
  void repeatSettings();
  void output();
  void busyAndPending();

 private:
  StudioNumberField* makeField(const StudioParameter& parameter, double value, std::function<void(double)> change,
                               std::optional<QString> help = std::nullopt, const QString& prefix = {},
                               bool slider = false);
  void addRow(QWidget* left, QWidget* right) { col_->addWidget(studioRow(left, right, content_)); }
  inputs::AdaptiveDropdown* choice(const QString& label, std::vector<inputs::DropdownEntry> entries,
                                   const QVariant& value, bool enabled, const QString& name,
                                   std::function<void(const QVariant&)> chosen);
  QCheckBox* switchRow(const QString& label, bool on, bool enabled, std::function<void(bool)> toggled);
  StudioNumberField* repeatField(const char* label, std::string key, double min, double max, double value,
                                 std::function<StudioRepeat::Changes(double)> change, bool slider = false,
                                 const char* unit = "mm");
  void tileFields();
  void shapeFields(const ShapeSource& shape);
  void motifFields(const MotifSource& motif);
  void motifComponent(const json::Object& component, std::size_t count, const std::vector<json::Json>& compiled,
                      double docWidth, double docHeight);
  QWidget* motifControl(const MotifComponentValues& component, const std::string& key);
  void motifRows(const MotifComponentValues& component, const std::vector<std::string>& keys);

  StudioInspector& inspector_;
  QVBoxLayout* col_;
  QWidget* content_;
  StudioSession& session_;
  // Callbacks outlive this object, so they capture a copy of this guarded pointer and test it
  // before use. The plain session_ reference serves only while the sections are being built.
  const QPointer<StudioSession> sp_;
  // Members are initialised in the order they are declared: the draft needs session_ above it, and
  // the identity prefix and the repeat settings below need the draft. Moving one of them could
  // read a member not yet set.
  const StudioDraft draft_;
  const StudioCatalogItem item_;
  const bool pending_;
  const StudioColors colors_;
  // Item id and input epoch, as in "item:3:". A change of either gives the fields new identities,
  // even where a parameter keeps its key.
  const QString idPrefix_;
  const StudioRepeat repeat_;
  // Set by itemCard() from its label's font and read by output(), so the card has to be built
  // first or the output title is not bold.
  QFont bold_;
};

// Common route for the number fields. The prefixed key serves both as the end of the pool identity
// and as the name under which the session records an invalid input, so two fields must not share
// it. Edit start and end are passed on to the session as a bracket around the typing.
StudioNumberField* StudioInspector::Build::makeField(const StudioParameter& parameter, double value,
                                                     std::function<void(double)> change, std::optional<QString> help,
                                                     const QString& prefix, bool slider) {
  const std::string inputKey = prefix.toStdString() + parameter.key;
  StudioNumberFieldInputs in;
  in.parameter = parameter;
  in.value = value;
  in.onChanged = std::move(change);
  in.help = std::move(help);
  in.slider = slider;
  in.identityKey = idPrefix_ + q(inputKey);
  in.onInvalidChanged = [sp = sp_, inputKey](bool invalid) {
    if (sp) sp->markInput(inputKey, invalid);
  };
  in.onEditStart = [sp = sp_] {
    if (sp) sp->beginEdit();
  };
  in.onEditEnd = [sp = sp_] {
    if (sp) sp->endEdit();
  };
  StudioNumberField* f = inspector_.pool_.field(std::move(in), content_, inspector_.options_.timers);
  // The prefix keeps equal names apart: the canvas width is "repeat.width", while a motif's design
  // width is plain "width".
  f->setProperty("fieldKey", q(inputKey));
  return f;
}

inputs::AdaptiveDropdown* StudioInspector::Build::choice(const QString& label,
                                                         std::vector<inputs::DropdownEntry> entries,
                                                         const QVariant& value, bool enabled, const QString& name,
                                                         std::function<void(const QVariant&)> chosen) {
  auto* box = new inputs::AdaptiveDropdown(std::move(entries), content_);
  box->setLabel(label);
  box->setValue(value);
  box->setInputEnabled(enabled);
  box->setObjectName(name);
  // Connected last, so setting the starting value cannot call the handler. With the inspector as
  // context, the connection also ends when the inspector is destroyed.
  connect(box, &inputs::AdaptiveDropdown::selected, &inspector_, std::move(chosen));
  return box;
}

QCheckBox* StudioInspector::Build::switchRow(const QString& label, bool on, bool enabled,
                                             std::function<void(bool)> toggled) {
  auto* sw = new QCheckBox(label, content_);
  sw->setChecked(on);
  sw->setEnabled(enabled);
  // QCheckBox emits clicked for the user's action but not for setChecked(), so filling in the
  // state does not write back to the session.
  connect(sw, &QCheckBox::clicked, &inspector_, std::move(toggled));
  return sw;
}

StudioNumberField* StudioInspector::Build::repeatField(const char* label, std::string key, double min, double max,
                                                       double value,
                                                       std::function<StudioRepeat::Changes(double)> change, bool slider,
                                                       const char* unit) {
  return makeField(
      StudioParameter{std::move(key), label, std::string(unit), min, max, 1, false}, value,
      [sp = sp_, change = std::move(change)](double v) {
        if (!sp) return;
        // The draft is read again at the moment of the edit. Using the snapshot from the build
        // would undo whatever had changed in the session since then. The change function supplies
        // only the one setting, and copyWith() takes the rest from the current repeat.
        const StudioDraft d = sp->draft();
        sp->update(d.copyWith(std::nullopt, std::nullopt, d.repeat().copyWith(change(v))));
      },
      std::nullopt, QStringLiteral("repeat."), slider);
}

// Serves a lattice's Design section as well as the fit-to-cell sizing of a repeat.
// repeatSettings() skips the sizing part for lattices, so these keys are not created twice in one
// pass.
void StudioInspector::Build::tileFields() {
  addRow(repeatField("Tile Width", "tileWidth", 0.1, 2000, repeat_.tileWidth,
                     [](double v) { return StudioRepeat::Changes{.tileWidth = v}; }),
         repeatField("Tile Height", "tileHeight", 0.1, 2000, repeat_.tileHeight,
                     [](double v) { return StudioRepeat::Changes{.tileHeight = v}; }));
  addRow(repeatField(
             "Inset Gap", "gapPercent", 0, 44, repeat_.gapPercent,
             [](double v) { return StudioRepeat::Changes{.gapPercent = v}; }, true, "%"),
         nullptr);
}

void StudioInspector::Build::itemCard() {
  auto* card = new QFrame(content_);
  card->setObjectName(QStringLiteral("studio-item-card"));
  // The selector names the card's object, which keeps the border off the labels inside it; a bare
  // rule would pass down to the children.
  card->setStyleSheet(QStringLiteral("#studio-item-card { border: 1px solid %1; border-radius: 10px; }")
                          .arg(inputs::css(colors_.fieldBorder)));
  auto* cardCol = new QVBoxLayout(card);
  cardCol->setContentsMargins(12, 10, 12, 10);
  auto* itemName = new QLabel(q(item_.name()), card);
  bold_ = itemName->font();
  bold_.setBold(true);
  itemName->setFont(bold_);
  cardCol->addWidget(itemName);
  cardCol->addWidget(studioNote(q(item_.description()), card));
  if (inspector_.options_.onPickFromLibrary) {
    auto* pick = new QPushButton(QStringLiteral("Pick from Library"), card);
    connect(pick, &QPushButton::clicked, &inspector_, [f = inspector_.options_.onPickFromLibrary] { f(); });
    cardCol->addWidget(pick);
  }
  col_->addWidget(card);
}

void StudioInspector::Build::singleOrRepeat() {
  auto* segments = new QWidget(content_);
  auto* segRow = new QHBoxLayout(segments);
  segRow->setContentsMargins(0, 0, 0, 0);
  segRow->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  for (const bool repeated : {false, true}) {
    auto* b = new QPushButton(repeated ? QStringLiteral("Repeat") : QStringLiteral("Single"), segments);
    b->setCheckable(true);
    b->setChecked(draft_.repeated() == repeated);
    b->setEnabled(!pending_);
    group->addButton(b);
    connect(b, &QPushButton::clicked, &inspector_, [sp = sp_, repeated] {
      // Pending input is tested again at the click, because the flag that enabled the button dates
      // from the build.
      if (sp && !sp->hasPendingInputs()) sp->setRepeated(repeated);
    });
    segRow->addWidget(b, 1);
  }
  col_->addWidget(segments);
}

void StudioInspector::Build::design() {
  col_->addWidget(studioSection(QStringLiteral("Design"), content_, [sp = sp_] {
    if (sp) sp->resetDesign();
  }));
  // A source is a shape, a motif or a lattice, tried in that order. A lattice has no parameters of
  // its own here; its design is edited through the tile size and gap of the repeat settings.
  const StudioSource& source = draft_.source();
  if (const ShapeSource* shape = source.shape()) {
    shapeFields(*shape);
  } else if (const MotifSource* motif = source.motif()) {
    motifFields(*motif);
  } else if (source.lattice()) {
    tileFields();
  }
}

// The catalogue decides which fields exist and their ranges, while the draft supplies the values.
// A parameter the draft lacks, or holds as something other than a number, is shown as 0.
void StudioInspector::Build::shapeFields(const ShapeSource& shape) {
  const std::vector<StudioParameter> parameters = StudioCatalog::shapeParameters(shape.type);
  const nlohmann::ordered_json values = shape.parameters.toJson();
  std::vector<std::string> keys;
  keys.reserve(parameters.size());
  for (const StudioParameter& p : parameters) keys.push_back(p.key);
  const auto shapeField = [&](const std::string& key) -> QWidget* {
    // The search cannot miss, since the row keys were collected from this same list; the result is
    // therefore used without a check.
    const auto p = std::find_if(parameters.begin(), parameters.end(), [&](const auto& x) { return x.key == key; });
    double value = 0;
    if (const auto it = values.find(key); it != values.end() && it->is_number()) value = it->get<double>();
    return makeField(*p, value, [sp = sp_, key](double v) {
      if (sp) sp->updateShape(key, v);
    });
  };
  for (const StudioFieldRow& row : studioShapeRows(keys))
    addRow(shapeField(row.left), row.right.empty() ? nullptr : shapeField(row.right));
}

void StudioInspector::Build::motifFields(const MotifSource& motif) {
  const Result<json::Json> document = motif.document();
  std::vector<json::Json> compiled;
  // The last result counts only if it is a vector build of this very template. After switching
  // designs it may still belong to the previous item, whose components would supply the wrong
  // ranges and labels.
  if (const auto& result = session_.result();
      result && result->vector() && result->itemId() == "motif_" + motif.templateId())
    compiled = result->vector()->components();
  // A draft that has never compiled still gets its fields, from its
  // item's default design, so that it can be mended rather than reset.
  if (compiled.empty()) compiled = session_.defaultComponents();
  col_->addWidget(studioSection(QStringLiteral("Size"), content_));
  col_->addWidget(
      studioNote(QStringLiteral("Design area in millimeters. Form proportions follow its shorter side."), content_));
  // If the document cannot be read, these stay 0 and no components follow, but the two size fields
  // are still shown.
  double docWidth = 0, docHeight = 0;
  std::optional<json::Array> components;
  std::optional<json::Object> root;
  if (document) {
    if (auto o = document->view().asObject()) {
      root = *o;
      if (auto w = o->real("width")) docWidth = *w;
      if (auto h = o->real("height")) docHeight = *h;
      if (auto c = o->array("components")) components = *c;
    }
  }
  const auto sizeField = [&](const char* label, const std::string& key, double value) {
    return makeField(StudioParameter{key, label, std::string("mm"), 1, 2000, 1, false}, value,
                     [sp = sp_, key](double v) {
                       // No component id here: the key is written to the design as a whole,
                       // whereas motifControl() passes the id of its component.
                       if (sp) (void)sp->updateMotif(std::nullopt, key, v);
                     });
  };
  addRow(sizeField("Design width", "width", docWidth), sizeField("Design height", "height", docHeight));
  // Counts the elements that turn out not to be objects too, although the loop skips them; the
  // count decides whether section titles name their component.
  const std::size_t count = components ? components->size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto component = components->at(i).asObject();
    if (!component) continue;
    motifComponent(*component, count, compiled, docWidth, docHeight);
  }
}

// Joins the two halves of a component by id: the numbers its design stores and the descriptors
// from the compiled list. The layout of its kind then sorts the keys into form, detail and
// advanced sections, and an empty section gets no heading.
void StudioInspector::Build::motifComponent(const json::Object& component, std::size_t count,
                                            const std::vector<json::Json>& compiled, double docWidth,
                                            double docHeight) {
  MotifComponentValues values;
  values.id = textOr(component.string("id"));
  values.kind = textOr(component.string("kind"));
  values.docWidth = docWidth;
  values.docHeight = docHeight;
  const std::string& id = values.id;
  const std::string& kind = values.kind;
  const auto labelText = component.optionalString("label");
  // The id stands in when the label is absent, null or unreadable. A label stored as empty text is
  // kept as it is.
  const std::string label = labelText && *labelText ? **labelText : id;
  if (auto params = component.object("parameters"))
    for (const auto& [k, v] : params->members())
      if (auto x = v.asReal()) values.current[k] = *x;
  // The first compiled component with this id is taken and the search stops there. Parameters
  // whose descriptor cannot be read are dropped, which also keeps them out of the sections below.
  for (const json::Json& c : compiled) {
    auto o = c.view().asObject();
    if (!o || textOr(o->string("id")) != id) continue;
    if (auto params = o->object("parameters"))
      for (const auto& [k, v] : params->members())
        if (auto d = readDescriptor(v)) values.descriptors.emplace_back(k, *d);
    break;
  }
  const StudioMotifLayout::Lookup lookup = [&](std::string_view key) -> std::optional<double> {
    return values.valueOf(std::string(key));
  };
  // A kind without a layout gets neither form nor detail fields; its advanced keys are still asked
  // for.
  const std::optional<StudioMotifLayout> layout = StudioMotifLayout::of(kind);
  std::vector<std::string> compiledKeys;
  for (const auto& [k, d] : values.descriptors) compiledKeys.push_back(k);
  // Keeps the layout's order and drops keys without a descriptor as well as those hidden at the
  // current values. Since visibility is worked out again in each pass, changing one parameter can
  // make others appear or go.
  const auto present = [&](const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& k : list)
      if (values.descriptorOf(k) && StudioMotifLayout::visible(kind, k, lookup)) out.push_back(k);
    return out;
  };
  const std::vector<std::string> form = layout ? present(layout->primary) : std::vector<std::string>{};
  const std::vector<std::string> detail = layout ? present(layout->detail) : std::vector<std::string>{};
  const std::vector<std::string> advanced = StudioMotifLayout::advanced(kind, compiledKeys);
  // With two or more components each title starts with the component's label, as in "Leaf · Form";
  // a lone component needs no such distinction.
  const QString titlePrefix = count >= 2 ? q(label) + QStringLiteral(" · ") : QString();

  if (!form.empty()) {
    col_->addWidget(studioSection(titlePrefix + QStringLiteral("Form"), content_));
    motifRows(values, form);
  }
  if (!detail.empty()) {
    col_->addWidget(studioSection(titlePrefix + QStringLiteral("Detail"), content_));
    motifRows(values, detail);
  }
  if (!advanced.empty()) {
    // The open state is kept in the inspector under item and component, as in "item/component", so
    // it survives the rebuilds and does not carry over to another design using the same component
    // id.
    const std::string tileKey = draft_.itemId() + "/" + id;
    const bool open = inspector_.openAdvanced_.count(tileKey) > 0;
    auto* header = new QToolButton(content_);
    header->setObjectName(QStringLiteral("studio-advanced-") + q(id));
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    header->setText(titlePrefix + QStringLiteral("Advanced\nScale, rotation and position"));
    header->setAutoRaise(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(header, &QToolButton::clicked, &inspector_, [inspector = &inspector_, tileKey] {
      // erase() returns how many entries it removed: 1 means the section was open and is now
      // closed, 0 means it was closed and has to be entered.
      if (!inspector->openAdvanced_.erase(tileKey)) inspector->openAdvanced_.insert(tileKey);
      inspector->rebuild();
    });
    col_->addWidget(header);
    // A closed section creates no fields at all, rather than hiding them.
    if (open) motifRows(values, advanced);
  }
  if (values.descriptors.empty()) {
    col_->addWidget(studioNote(QStringLiteral("Compiling parameter controls…"), content_));
  }
}

void StudioInspector::Build::motifRows(const MotifComponentValues& component, const std::vector<std::string>& keys) {
  for (const StudioFieldRow& row : studioMotifRows(keys)) {
    QWidget* left = motifControl(component, row.left);
    QWidget* right = row.right.empty() ? nullptr : motifControl(component, row.right);
    col_->addWidget(studioRow(left, right, content_));
  }
}

// Picks the control by the parameter's kind: a dropdown for the kumiko style, a switch for a
// toggle, otherwise a number field. The key must have a descriptor, because the pointer is used
// unchecked; present() sees to that for form and detail, and the advanced keys are selected from
// the compiled ones.
QWidget* StudioInspector::Build::motifControl(const MotifComponentValues& component, const std::string& key) {
  const QPointer<StudioSession> sp = sp_;
  const std::string& id = component.id;
  const std::string& kind = component.kind;
  const Descriptor& d = *component.descriptorOf(key);
  const double value = component.valueOf(key);
  if (kind == "kumiko" && key == "style") {
    static const char* const kShapes[] = {"Diamond", "Hexagon", "Six-petal star"};
    std::vector<inputs::DropdownEntry> entries;
    // Only styles inside the descriptor's range are offered: a range of 0 to 1 leaves Diamond and
    // Hexagon.
    for (int v = 0; v < 3; ++v)
      if (v >= d.min && v <= d.max) entries.push_back({QVariant(v), QString::fromLatin1(kShapes[v])});
    // A fractional stored value is cut down to a whole style, 1.7 to 1, so that it can match an
    // entry.
    const int shown = static_cast<int>(std::trunc(value));
    return choice(QStringLiteral("Cell shape"), std::move(entries), QVariant(shown), !pending_,
                  q(id) + QStringLiteral(":style:") + QString::number(shown), [sp, id](const QVariant& v) {
                    if (sp && !sp->hasPendingInputs()) (void)sp->updateMotif(id, "style", v.toInt());
                  });
  }
  if (d.kind == "toggle") {
    // The switch is on only at exactly 1; any other stored number shows as off until a click
    // writes 1 or 0.
    return switchRow(q(StudioMotifLayout::label(kind, key, d.label)), value == 1, !pending_, [sp, id, key](bool on) {
      if (sp) (void)sp->updateMotif(id, key, on ? 1 : 0);
    });
  }
  const bool ratio = d.kind == "ratio";
  // Ratios are stored as fractions and edited as percentages. A range of 0.1 to 0.5 becomes 10 to
  // 50, and an entry of 35 is divided by the same factor and stored as 0.35. Other kinds pass
  // through with a factor of 1.
  const double f = ratio ? 100 : 1;
  std::optional<std::string> unit;
  if (ratio) unit = "%";
  else if (d.kind != "integer") unit = d.kind;
  StudioParameter parameter{
      key, StudioMotifLayout::label(kind, key, d.label), unit, d.min * f, d.max * f, 1, d.kind == "integer"};
  // A count whose top would carry the component out of the design area
  // offers only what fits, so its range message tells the way out.
  if (parameter.integer && d.min >= -1e6 && d.max <= 1e6) {
    const StudioMotifValues values = [&](std::string_view k) { return component.valueOf(std::string(k)); };
    if (const auto fitting =
            studioLargestFittingCount(kind, key, values, component.docWidth, component.docHeight,
                                      static_cast<int>(std::ceil(d.min)), static_cast<int>(std::floor(d.max))))
      parameter.max = *fitting;
  }
  const std::optional<std::string> help = StudioMotifLayout::help(kind, key, d.kind);
  return makeField(
      parameter, ratio ? percentOf(value) : value,
      [sp, id, key, f](double v) {
        if (sp) (void)sp->updateMotif(id, key, v / f);
      },
      help ? std::optional<QString>(q(*help)) : std::nullopt, q(id) + QLatin1Char('.'));
}

void StudioInspector::Build::repeatSettings() {
  // A single design has no repeat section. A lattice's tile fields are unaffected, as they belong
  // to its Design section.
  if (!draft_.repeated()) return;
  const QPointer<StudioSession> sp = sp_;
  const StudioSource& source = draft_.source();
  col_->addWidget(studioRule(content_));
  col_->addWidget(studioSection(QStringLiteral("Repeat"), content_, [sp] {
    if (sp) sp->resetRepeat();
  }));
  auto* material = new QPushButton(QStringLiteral("Use material size"), content_);
  material->setFlat(true);
  material->setEnabled(!pending_);
  connect(material, &QPushButton::clicked, &inspector_, [sp] {
    if (sp && !sp->hasPendingInputs()) sp->matchMaterialSize();
  });
  col_->addWidget(material, 0, Qt::AlignLeft);
  addRow(repeatField("Canvas Width", "width", 0.1, 2000, repeat_.width,
                     [](double v) { return StudioRepeat::Changes{.width = v}; }),
         repeatField("Canvas Height", "height", 0.1, 2000, repeat_.height,
                     [](double v) { return StudioRepeat::Changes{.height = v}; }));
  // Counterpart of the number fields' handler for the dropdowns and the switch: it too starts from
  // the session's current draft, so a choice changes one setting and leaves the others as they
  // are.
  const auto setRepeat = [sp](StudioRepeat::Changes changes) {
    if (!sp) return;
    const StudioDraft d = sp->draft();
    sp->update(d.copyWith(std::nullopt, std::nullopt, d.repeat().copyWith(changes)));
  };
  if (!source.lattice()) {
    const QString sizingName = q(name(repeat_.sizing));
    col_->addWidget(
        choice(QStringLiteral("Design sizing"),
               {{QVariant(static_cast<int>(StudioSizing::preserveDimensions)), QStringLiteral("Preserve dimensions")},
                {QVariant(static_cast<int>(StudioSizing::fitToCell)), QStringLiteral("Fit to cell")}},
               QVariant(static_cast<int>(repeat_.sizing)), !pending_, QStringLiteral("sizing:") + sizingName,
               [sp, setRepeat](const QVariant& v) {
                 if (!sp || sp->hasPendingInputs()) return;
                 setRepeat({.sizing = static_cast<StudioSizing>(v.toInt())});
               }));
    // The sizing decides which fields follow: fixed dimensions are spaced by gaps, while fitting
    // needs the cell's size. The sizing choice is refused while input is pending; the repeat mode
    // and border below stay available.
    if (repeat_.sizing == StudioSizing::preserveDimensions) {
      addRow(repeatField("Horizontal Spacing", "spacingX", 0, 2000, repeat_.spacingX,
                         [](double v) { return StudioRepeat::Changes{.spacingX = v}; }),
             repeatField("Vertical Spacing", "spacingY", 0, 2000, repeat_.spacingY,
                         [](double v) { return StudioRepeat::Changes{.spacingY = v}; }));
    } else {
      tileFields();
    }
  }
  std::vector<inputs::DropdownEntry> modes;
  for (RepeatPatternMode m :
       {RepeatPatternMode::grid, RepeatPatternMode::brick, RepeatPatternMode::halfDrop, RepeatPatternMode::mirrored}) {
    static const char* const kLabels[] = {"Grid", "Brick offset", "Half-drop", "Mirrored"};
    // The labels are indexed by the enum's number, so the enumerators must keep the values 0 to 3
    // in this order. A reordering would mislabel the modes, and a higher value would read past the
    // end of the array.
    modes.push_back({QVariant(static_cast<int>(m)), QString::fromLatin1(kLabels[static_cast<int>(m)])});
  }
  col_->addWidget(choice(QStringLiteral("Repeat Mode"), std::move(modes), QVariant(static_cast<int>(repeat_.mode)),
                         true, QStringLiteral("mode:") + q(name(repeat_.mode)), [setRepeat](const QVariant& v) {
                           setRepeat({.mode = static_cast<RepeatPatternMode>(v.toInt())});
                         }));
  col_->addWidget(switchRow(QStringLiteral("Include Outer Border"), repeat_.border, true,
                            [setRepeat](bool on) { setRepeat({.border = on}); }));
}

void StudioInspector::Build::output() {
  col_->addWidget(studioRule(content_));
  auto* outputTitle = new QLabel(QStringLiteral("Output"), content_);
  outputTitle->setFont(bold_);
  col_->addWidget(outputTitle);
  const auto& result = session_.result();
  // Without a vector result the section ends after its title, for instance before the first build.
  if (!result || !result->vector()) return;
  const VectorBuildResult& v = *result->vector();
  auto* out = new QFrame(content_);
  out->setObjectName(QStringLiteral("studio-output-card"));
  out->setStyleSheet(QStringLiteral("#studio-output-card { border: 1px solid %1; border-radius: 10px; }")
                         .arg(inputs::css(colors_.fieldBorder)));
  auto* outCol = new QVBoxLayout(out);
  auto* sizeRow = new QHBoxLayout;
  // A repeat measures its canvas, which the stock becomes; a single design
  // what its outlines span, by which it is placed and cut (a hexagon 100
  // across its corners is 86.6 wide).
  const bool canvas = draft_.repeated();
  auto* size = new QLabel((canvas ? QStringLiteral("Canvas ") : QString()) +
                              studioNumber(canvas ? v.width() : v.drawnWidth()) + QStringLiteral(" × ") +
                              studioNumber(canvas ? v.height() : v.drawnHeight()) + QStringLiteral(" mm"),
                          out);
  size->setObjectName(QStringLiteral("studio-output-size"));
  sizeRow->addWidget(size, 1);
  const std::int64_t n = v.instanceCount();
  auto* pill =
      new QLabel(QString::number(n) + (n == 1 ? QStringLiteral(" instance") : QStringLiteral(" instances")), out);
  pill->setObjectName(QStringLiteral("studio-output-instances"));
  QColor pillFill = colors_.primary;
  pillFill.setAlpha(40);
  pill->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 9px; padding: 2px 8px;").arg(inputs::css(pillFill)));
  sizeRow->addWidget(pill);
  outCol->addLayout(sizeRow);
  // Only a repeated shape or motif gets this line, giving the size of one copy beside the canvas
  // size above. The scale is a factor shown as a percentage, so 0.5 reads 50%.
  if (draft_.repeated() && !draft_.source().lattice()) {
    auto* each = studioNote(QStringLiteral("Each design: ") + studioNumber(v.drawnWidth()) + QStringLiteral(" × ") +
                                studioNumber(v.drawnHeight()) + QStringLiteral(" mm (") +
                                studioNumber(v.scale() * 100) + QStringLiteral("%)"),
                            out);
    each->setObjectName(QStringLiteral("studio-output-each"));
    outCol->addWidget(each);
  }
  col_->addWidget(out);
}

// The two notices are independent and can appear together. The building state is asked of the
// session here, while the pending flag is the one taken at the start of the pass.
void StudioInspector::Build::busyAndPending() {
  if (session_.isBuilding()) {
    auto* busy = new QWidget(content_);
    auto* busyRow = new QHBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto* ring = new QProgressBar(busy);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy mode, as no share of the
    // work is known.
    ring->setRange(0, 0);
    ring->setFixedSize(16, 16);
    ring->setTextVisible(false);
    busyRow->addWidget(ring);
    busyRow->addWidget(studioNote(QStringLiteral("Updating preview…"), busy), 1);
    col_->addWidget(busy);
  }
  if (pending_) {
    auto* amber = new QFrame(content_);
    amber->setObjectName(QStringLiteral("studio-pending-box"));
    const inputs::InputColors ic = inputs::inputColors();
    amber->setStyleSheet(
        QStringLiteral("#studio-pending-box { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(inputs::css(ic.warningFill), inputs::css(ic.warningBorder)));
    auto* row = new QHBoxLayout(amber);
    auto* icon = new QLabel(amber);
    icon->setPixmap(inspector_.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(
        QStringLiteral("Finish or correct the highlighted input before applying or changing designs."), amber);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(inputs::css(ic.warningText)));
    row->addWidget(text, 1);
    col_->addWidget(amber);
  }
}

void StudioInspector::rebuild() {
  // Taps while applying or initialising do nothing, in both outputs; a
  // disabled panel takes no pointer or key input down to its last field.
  const bool blocked = session_ && (session_->isApplying() || session_->isInitializing());
  // The relief inspector is kept across changes, so only its enabled state is updated here; the
  // column code below does not apply to it.
  if (relief_) {
    relief_->setEnabled(!blocked);
    return;
  }
  // Has to come before the Build, which picks up content_ in its constructor and parents the new
  // widgets to it.
  QVBoxLayout* col = studioReplaceContent(content_, pool_, column_, this, QStringLiteral("studio-inspector-content"));
  // Without a session the column stays empty, but the pass is still closed in the same way, by
  // showing the content and finishing the pool.
  if (!session_) {
    content_->show();
    pool_.finish();
    return;
  }
  Build build(*this, col);
  // The order of these calls is the order on screen, and itemCard() also prepares the bold font
  // that output() uses.
  build.itemCard();
  build.singleOrRepeat();
  build.design();
  build.repeatSettings();
  build.output();
  build.busyAndPending();
  col->addWidget(new StudioStatusMessages(session_, options_.onCloseWithoutSaving, content_));
  // Disabling the content widget reaches all its children at once, overriding the enabled state
  // each control was given while being built.
  content_->setEnabled(!blocked);
  // Qt does not show a child added to an already visible parent by itself, so new content would
  // stay hidden without this call.
  content_->show();
  // Last in the pass, once every field it needs has been requested from the pool; an earlier call
  // would come before some of those requests.
  pool_.finish();
}

}  // namespace carvolane::app
