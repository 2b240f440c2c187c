/*
 * Decides what the machining cards show and turns their edits into document changes. Setters copy
 * the current settings, change one value and hand the whole back through updateSettings(), so the
 * other settings are kept. Number fields on the allowances and tabs cards go through
 * settingTexts_, which holds the texts as typed: an edit stores its text and then writes the
 * card's texts into the settings, and sync() carries document changes back into the texts. The
 * finishing delay lives with the relief and is edited there.
 */
#include "widgets/sidebar/machining_cards_model.hpp"

#include <algorithm>
#include <cmath>

#include "common/number_text.hpp"
#include "domain/models/job_settings.hpp"
#include "ground/utils/decimal_text.hpp"
#include "widgets/sidebar/field_text.hpp"

namespace carvolane::app::sidebar {

namespace {

// One key for reading, marking as pending and updating the finishing delay; the three calls must
// name the same value.
constexpr const char* kSpindleDelayKey = "spindle_delay";

// The cast cuts off decimals, so 3.9 would give "3". The value must fit in a long long.
QString wholeText(double value) { return QString::number(static_cast<long long>(value)); }

std::optional<double> readAs(const QString& text, bool whole) {
  if (whole) {
    const auto n = readWholeNumber(text);
    return n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt;
  }
  return readDecimal(text);
}

// Yields nothing unless the document is a relief, its surface can be had, that surface holds a
// value, and finishing is set on it. The other methods use this as the test for a finishing tool.
std::optional<ReliefFinishing> finishingOf(const DocumentController& document) {
  if (!document.relief().isRelief()) return std::nullopt;
  auto surface = document.relief().reliefSurface();
  if (!surface || !surface->has_value()) return std::nullopt;
  return (*surface)->machining().finishing;
}

}  // namespace

// Without a previous value only the text decides. For example, previous 3, value 4 and text "4.0"
// keep the text, as it reads as 4 already; text "3" is replaced and the result is true. With
// previous equal to value, even a text that reads differently stays, so unfinished typing
// survives.
bool syncTrackedText(QString& text, std::optional<double> previous, double value, bool whole) {
  if (previous && *previous == value) return false;
  const std::optional<double> read = readAs(text, whole);
  if (read && *read == value) return false;
  text = whole ? wholeText(value) : plainNumberText(value);
  return true;
}

// ---- Spindle and coolant ----

SpindleCoolantModel::SpindleCoolantModel(DocumentController& document) : document_(document) {}

const GeneratorSettings& SpindleCoolantModel::settings() const { return document_.settings(); }

bool SpindleCoolantModel::hasFinishingTool() const { return finishingOf(document_).has_value(); }

double SpindleCoolantModel::finishingDelay() const {
  const auto finishing = finishingOf(document_);
  // Gives the caller a usable number when there is no finishing tool; the card hides the field in
  // that case.
  if (!finishing) return 5.0;
  // All thirteen finishing values are always present.
  return finishing->value(kSpindleDelayKey);
}

// A text that cannot be read counts as different and is replaced. A stored 2.5 leaves "2.5" alone
// but turns "2" into "3".
bool SpindleCoolantModel::syncDelayText(QString& text, double value) {
  const std::optional<double> read = readDecimal(text);
  if (read && *read == value) return false;
  // Halves away from zero, as people round seconds.
  text = QString::fromStdString(text::fixed_ties_away(value, 0));
  return true;
}

void SpindleCoolantModel::editDelay(const QString& text) {
  const std::optional<double> read = readDecimal(text);
  // Zero is a valid delay. A negative or unreadable text is passed on as no value, so the
  // controller hears about the bad input too.
  document_.editSpindleDelay(read && *read >= 0 ? read : std::nullopt);
}

void SpindleCoolantModel::editFinishingDelay(const QString& text) {
  const std::optional<double> read = readDecimal(text);
  const bool acceptable = read && *read >= 0;
  // The flag is set in both directions: "-1" marks the value as pending and leaves the stored
  // delay as it was, while a later "3" clears the mark before 3 is written.
  document_.relief().setReliefFinishingPending(kSpindleDelayKey, !acceptable);
  if (acceptable) document_.relief().updateReliefFinishing(kSpindleDelayKey, *read);
}

void SpindleCoolantModel::setReverse(bool reverse) {
  GeneratorSettings next = document_.settings();
  next.tool.spindleReverse = reverse;
  document_.updateSettings(next);
}

void SpindleCoolantModel::setCoolant(CoolantType coolant) {
  GeneratorSettings next = document_.settings();
  next.coolant = coolant;
  document_.updateSettings(next);
}

QString SpindleCoolantModel::summary() const {
  const GeneratorSettings& s = settings();
  QString coolant;
  switch (s.coolant) {
    case CoolantType::none: coolant = QStringLiteral("No Coolant"); break;
    case CoolantType::mist: coolant = QStringLiteral("Mist"); break;
    case CoolantType::flood: coolant = QStringLiteral("Flood"); break;
  }
  const double delay = s.tool.spindleDelay;
  // Whole delays are written without a point, others with one decimal: 2 gives "2" and 2.5 gives
  // "2.5". Negative zero is turned into 0 so that no minus sign shows.
  const QString delayText = std::isfinite(delay) && delay == std::round(delay)
                                ? QString::fromStdString(text::shortest(delay == 0 ? 0.0 : delay))
                                : QString::fromStdString(text::fixed(delay, 1));
  return coolant + QStringLiteral(" | Delay: ") + delayText + QStringLiteral("s | ") +
         (s.tool.spindleReverse ? QStringLiteral("CCW (M4)") : QStringLiteral("CW (M3)"));
}

// ---- Allowances and finishing ----

AllowancesModel::AllowancesModel(DocumentController& document) : document_(document) {}

const GeneratorSettings& AllowancesModel::settings() const { return document_.settings(); }

bool AllowancesModel::hiddenForRelief() const { return finishingOf(document_).has_value(); }

// The order matters. A finishing tool hides the card first; a relief without one shows it whatever
// profile type is still set; only then does the profile type count.
bool AllowancesModel::shown() const {
  if (hiddenForRelief()) return false;
  if (document_.relief().isRelief()) return true;
  const ProfileType t = settings().profileType;
  return t != ProfileType::vCarve && t != ProfileType::prismCarve;
}

bool AllowancesModel::showsClimb() const {
  if (document_.relief().isRelief()) return false;
  const ProfileType t = settings().profileType;
  return t == ProfileType::outside || t == ProfileType::inside || t == ProfileType::pocket ||
         t == ProfileType::trochoidalPocket || t == ProfileType::inlayPocket || t == ProfileType::inlayPlug;
}

bool AllowancesModel::singleAxialField() const {
  return document_.relief().isRelief() || settings().profileType == ProfileType::onPath;
}

QString AllowancesModel::floorLabel() const {
  const ProfileType t = settings().profileType;
  // The relief test inside singleAxialField() comes first, so a relief whose profile type is still
  // pocket gets the axial label.
  if (!singleAxialField() && (t == ProfileType::pocket || t == ProfileType::trochoidalPocket)) {
    return QStringLiteral("Floor Stock Allowance");
  }
  return QStringLiteral("Axial Stock Allowance");
}

// Stores the text before triggerUpdate(), which writes from the stored texts and would otherwise
// miss this edit.
void AllowancesModel::editText(JobSetting setting, const QString& text) {
  settingTexts_.setText(setting, text);
  triggerUpdate();
}

bool AllowancesModel::sync() {
  const GeneratorSettings& s = settings();
  const bool changed = settingTexts_.sync(s, previous_);
  // Must follow the sync: replaced earlier, it would equal the current settings and hide what had
  // changed.
  previous_ = s;
  return changed;
}

// Leaves previous_ alone, so the next sync() still compares with the settings of the last one.
void AllowancesModel::setTextsFromDocument() {
  const GeneratorSettings& s = settings();
  settingTexts_.setFromDocument(s);
}

void AllowancesModel::triggerUpdate() {
  // Starts from a copy of the current settings, so values that belong to other cards pass through
  // unchanged.
  GeneratorSettings next = document_.settings();
  settingTexts_.writeInto(next);
  document_.updateSettings(next);
}

void AllowancesModel::setClimb(bool on) {
  GeneratorSettings next = document_.settings();
  next.pocketClimbMilling = on;
  document_.updateSettings(next);
}

void AllowancesModel::setFinishPass(bool on) {
  GeneratorSettings next = document_.settings();
  next.finishPass = on;
  document_.updateSettings(next);
}

QString AllowancesModel::summary() const {
  const GeneratorSettings& s = settings();
  if (!s.finishPass) return QStringLiteral("Finish: OFF");
  // A rate of zero stands for the tool's own feed, so it is named instead of shown as a number. A
  // rate of 800 reads "800.0 mm/min", because plainNumberText() keeps ".0" on whole numbers.
  const QString feed = s.finishFeedRate != 0 ? plainNumberText(s.finishFeedRate) + QStringLiteral(" mm/min")
                                             : QStringLiteral("Tool feed");
  return QStringLiteral("Finish: ON | Feed: ") + feed + QStringLiteral(" | Spring: ") +
         QString::number(s.finishSpringPasses);
}

// ---- Tabs and lead-ins ----

TabsLeadInsModel::TabsLeadInsModel(DocumentController& document) : document_(document) {}

const GeneratorSettings& TabsLeadInsModel::settings() const { return document_.settings(); }

// Tabs and lead-ins are offered for the three contour cuts; other types, pockets and carving among
// them, hide the card.
bool TabsLeadInsModel::shown() const {
  const ProfileType t = settings().profileType;
  return t == ProfileType::onPath || t == ProfileType::outside || t == ProfileType::inside;
}

void TabsLeadInsModel::editText(JobSetting setting, const QString& text) {
  settingTexts_.setText(setting, text);
  triggerUpdate();
}

bool TabsLeadInsModel::sync() {
  const GeneratorSettings& s = settings();
  // Same order as in the allowances model: compare with the old settings first, then remember the
  // new ones.
  const bool changed = settingTexts_.sync(s, previous_);
  previous_ = s;
  return changed;
}

void TabsLeadInsModel::setTextsFromDocument() {
  const GeneratorSettings& s = settings();
  settingTexts_.setFromDocument(s);
}

void TabsLeadInsModel::triggerUpdate() {
  GeneratorSettings next = document_.settings();
  settingTexts_.writeInto(next);
  document_.updateSettings(next);
}

void TabsLeadInsModel::setUseTabs(bool on) {
  GeneratorSettings next = document_.settings();
  next.useTabs = on;
  document_.updateSettings(next);
}

void TabsLeadInsModel::setUseLeadIn(bool on) {
  GeneratorSettings next = document_.settings();
  next.useLeadIn = on;
  document_.updateSettings(next);
}

QString TabsLeadInsModel::summary() const {
  const GeneratorSettings& s = settings();
  // Four tabs 5 wide and 1.5 high read "Tabs: 4 (5.0×1.5 mm)".
  const QString tabs = s.useTabs ? QStringLiteral("Tabs: ") + QString::number(s.tabCount) + QStringLiteral(" (") +
                                       plainNumberText(s.tabWidth) + QStringLiteral("×") +
                                       plainNumberText(s.tabHeight) + QStringLiteral(" mm)")
                                 : QStringLiteral("Tabs: Off");
  const QString lead = s.useLeadIn
                           ? QStringLiteral("Lead-in: ") + plainNumberText(s.leadInLength) + QStringLiteral(" mm")
                           : QStringLiteral("Lead-in: Off");
  return tabs + QStringLiteral(" | ") + lead;
}

}  // namespace carvolane::app::sidebar
