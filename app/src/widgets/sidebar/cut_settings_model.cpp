/*
 * Holds the state behind the cut settings card and turns its edits into document changes. An edit
 * is kept as text first, then read as a number and sent to the document; sync brings document
 * values back into the texts and stores what it last saw for the next comparison. Choices such as
 * operation or pocket strategy skip the texts: they copy the current settings, change the copy and
 * write it whole. Relief machining values go to the document's relief part, with a set that
 * remembers which of them hold unusable text. With no document, the start settings are shown and
 * writes are dropped.
 */
#include "widgets/sidebar/cut_settings_model.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "domain/models/job_settings.hpp"
#include "ground/utils/decimal_text.hpp"
#include "types/relief.hpp"
#include "widgets/sidebar/field_text.hpp"

namespace carvolane::app::sidebar {

// Several profile types fold into one operation, so this loses detail: outside and inside both
// come back as profile. The switch has no default, which lets a compiler that checks enum switches
// point out a new type; the last return only serves values outside the enum.
MainOperation mainOperationOf(ProfileType type) {
  switch (type) {
    case ProfileType::onPath:
    case ProfileType::outside:
    case ProfileType::inside: return MainOperation::profile;
    case ProfileType::pocket:
    case ProfileType::trochoidalPocket: return MainOperation::pocket;
    case ProfileType::vCarve: return MainOperation::vCarve;
    case ProfileType::inlayPocket:
    case ProfileType::inlayPlug: return MainOperation::inlay;
    case ProfileType::prismCarve: return MainOperation::prismCarve;
  }
  return MainOperation::profile;
}

// Gives the type an operation starts with and is not the inverse of mainOperationOf: outside maps
// to profile, and profile maps back to onPath. Callers must check for an unchanged operation
// first, as chooseOperation does.
ProfileType profileTypeOf(MainOperation operation) {
  switch (operation) {
    case MainOperation::profile: return ProfileType::onPath;
    case MainOperation::pocket: return ProfileType::pocket;
    case MainOperation::vCarve: return ProfileType::vCarve;
    case MainOperation::inlay: return ProfileType::inlayPocket;
    case MainOperation::prismCarve: return ProfileType::prismCarve;
  }
  return ProfileType::onPath;
}

QString mainOperationLabel(MainOperation operation) {
  switch (operation) {
    case MainOperation::profile: return QStringLiteral("Profile");
    case MainOperation::pocket: return QStringLiteral("Pocket");
    case MainOperation::vCarve: return QStringLiteral("V-Carve");
    case MainOperation::inlay: return QStringLiteral("Inlay");
    case MainOperation::prismCarve: return QStringLiteral("Prism");
  }
  return {};
}

QString pocketStrategyName(PocketStrategy strategy) {
  switch (strategy) {
    case PocketStrategy::concentric: return QStringLiteral("Concentric Offsets");
    case PocketStrategy::spiral: return QStringLiteral("Continuous Spiral");
    case PocketStrategy::raster: return QStringLiteral("Raster / Zigzag");
    case PocketStrategy::trochoidal: return QStringLiteral("Trochoidal");
    case PocketStrategy::adaptive: return QStringLiteral("Adaptive Clearing");
    case PocketStrategy::morph: return QStringLiteral("Morphing Spiral");
  }
  return {};
}

// The pocket strategy is named for a plain pocket alone. An inlay pocket has a strategy too, since
// setStrategy keeps that type, but its name leaves it out.
QString profileName(const GeneratorSettings& s) {
  switch (s.profileType) {
    case ProfileType::onPath: return QStringLiteral("Profile (On Path)");
    case ProfileType::outside: return QStringLiteral("Profile (Outside)");
    case ProfileType::inside: return QStringLiteral("Profile (Inside)");
    case ProfileType::pocket:
      return QStringLiteral("Pocket (") + pocketStrategyName(s.pocketStrategy) + QStringLiteral(")");
    case ProfileType::vCarve: return QStringLiteral("V-Carve");
    case ProfileType::inlayPocket: return QStringLiteral("Inlay (Pocket)");
    case ProfileType::inlayPlug: return QStringLiteral("Inlay (Plug)");
    case ProfileType::prismCarve: return QStringLiteral("Prism Carve");
    case ProfileType::trochoidalPocket: return QStringLiteral("Trochoidal Pocket");
  }
  return {};
}

namespace {

// A bound as the range message writes it: whole numbers without a point.
QString boundText(double value) {
  // The cast picks the integer overload of QString::number; the double one would turn 1000000 into
  // 1e+06. So 10.0 reads as 10, while 0.5 goes on to plainNumberText.
  if (value == std::round(value)) return QString::number(static_cast<long long>(value));
  return plainNumberText(value);
}

}  // namespace

CutSettingsModel::CutSettingsModel(DocumentController* document)
    : document_(document), fallback_(DocumentController::initialSettings()) {}

// A reference to the live settings, not a snapshot. The setters below copy it before they change a
// field, so a change reaches the document through updateSettings alone.
const GeneratorSettings& CutSettingsModel::settings() const { return document_ ? document_->settings() : fallback_; }

bool CutSettingsModel::isRelief() const { return document_ && document_->relief().isRelief(); }

// Can be empty even when isRelief is true, because the surface itself may be absent. Callers test
// the result before they use it.
std::optional<ReliefDefinition> CutSettingsModel::relief() const {
  if (!document_) return std::nullopt;
  auto surface = document_->relief().reliefSurface();
  if (!surface) return std::nullopt;
  return *surface;
}

// The text has to be stored before the update runs, since triggerUpdate reads the stored texts and
// takes no argument.
void CutSettingsModel::editText(JobSetting setting, const QString& text) {
  texts_.setText(setting, text);
  triggerUpdate();
}

// Stepover and angle share the settings' texts; the grid spacing is the relief's own.
QString CutSettingsModel::reliefText(ReliefMachiningParameter parameter) const {
  switch (parameter) {
    case ReliefMachiningParameter::stepover: return texts_.text(JobSetting::pocketStepover);
    case ReliefMachiningParameter::angle: return texts_.text(JobSetting::pocketRasterAngle);
    case ReliefMachiningParameter::resolution: return gridSpacing_;
    case ReliefMachiningParameter::roughingStepover:
    case ReliefMachiningParameter::finishAllowance: break;
  }
  // Reached for the two finishing and roughing values that have no text here. The loop in sync
  // names its three parameters one by one and so stays clear of this throw.
  throw std::logic_error("the cut settings card keeps no text for this relief value");
}

// Stores text without touching the document; editRelief does that afterwards. Because stepover and
// angle land in the shared setting texts, a later triggerUpdate writes them as settings too.
void CutSettingsModel::setReliefText(ReliefMachiningParameter parameter, const QString& text) {
  switch (parameter) {
    case ReliefMachiningParameter::stepover: return texts_.setText(JobSetting::pocketStepover, text);
    case ReliefMachiningParameter::angle: return texts_.setText(JobSetting::pocketRasterAngle, text);
    case ReliefMachiningParameter::resolution: gridSpacing_ = text; return;
    case ReliefMachiningParameter::roughingStepover:
    case ReliefMachiningParameter::finishAllowance: break;
  }
  throw std::logic_error("the cut settings card keeps no text for this relief value");
}

bool CutSettingsModel::sync() {
  const GeneratorSettings& now = settings();
  bool changed = texts_.sync(now, lastSynced_);
  std::optional<double> resolution;
  if (isRelief()) {
    if (auto definition = relief()) {
      resolution = definition->machining().resolution;
      const std::optional<double> read = readDecimal(gridSpacing_);
      // The text is replaced only when the document's value moved since the last sync and the text
      // does not already read as that value. If the user typed 0.50 and the document now holds
      // 0.5, the text stays 0.50 and the typing is not disturbed.
      if (lastGridSpacing_ != resolution && !(read && *read == *resolution)) {
        gridSpacing_ = plainNumberText(*resolution);
        changed = true;
      }
    }
  }
  lastSynced_ = now;
  // Empty for a vector design, so on return to a relief the comparison above sees a change and the
  // grid spacing is checked afresh.
  lastGridSpacing_ = resolution;
  // Errors are only lifted here, never raised: a text that a document change has made acceptable
  // must not keep its old message. New errors come from editRelief. Lifting one does not count
  // towards the returned flag, which speaks of texts.
  for (ReliefMachiningParameter parameter :
       {ReliefMachiningParameter::stepover, ReliefMachiningParameter::angle, ReliefMachiningParameter::resolution}) {
    const std::optional<double> read = readDecimal(reliefText(parameter));
    if (read && reliefMachiningParameterAccepts(parameter, *read)) invalid_.erase(parameter);
  }
  return changed;
}

void CutSettingsModel::triggerUpdate() {
  if (!document_) return;
  const std::optional<double> depth = readDecimal(text(JobSetting::engraveDepth));
  const std::optional<double> pass = readDecimal(text(JobSetting::maxDepthPerPass));
  const std::optional<double> step = readDecimal(text(JobSetting::pocketStepover));
  if (isRelief()) {
    // A relief surface is only rebuilt for sizes the engine carves; no pass
    // is deeper than the deepest relief.
    if (!depth || !pass || !step) return;
    // This test and the next two are written as a negated in-range check, so a NaN fails them as
    // well. The depth and stepover limits are inclusive; a pass of exactly 0 is refused.
    if (!(*depth >= kReliefDepthRange.min && *depth <= kReliefDepthRange.max)) return;
    if (!(*pass > 0 && *pass <= kReliefDepthRange.max)) return;
    if (!(*step >= kReliefStepoverRange.min && *step <= kReliefStepoverRange.max)) return;
  }
  // Starting from the document's settings keeps the values that have no text on this card;
  // writeInto then lays the card's texts over them, and one update carries the whole set.
  GeneratorSettings next = document_->settings();
  texts_.writeInto(next);
  document_->updateSettings(next);
}

void CutSettingsModel::write(const GeneratorSettings& next) {
  if (document_) document_->updateSettings(next);
}

void CutSettingsModel::setDepthPassOrder(DepthPassOrder order) {
  GeneratorSettings next = settings();
  next.depthPassOrder = order;
  write(next);
}

void CutSettingsModel::chooseOperation(MainOperation operation) {
  // Without this return, picking the operation already in force would reset its variant: an inlay
  // plug would become an inlay pocket, and an outside profile would become on path.
  if (mainOperationOf(settings().profileType) == operation) return;
  GeneratorSettings next = settings();
  next.profileType = profileTypeOf(operation);
  write(next);
}

void CutSettingsModel::setProfileType(ProfileType type) {
  GeneratorSettings next = settings();
  next.profileType = type;
  write(next);
}

void CutSettingsModel::setEntry(PocketEntry entry) {
  GeneratorSettings next = settings();
  next.pocketEntry = entry;
  write(next);
}

void CutSettingsModel::setStrategy(PocketStrategy strategy) {
  GeneratorSettings next = settings();
  next.pocketStrategy = strategy;
  // Choosing a strategy also settles the type, in the same write. An inlay pocket stays one; a
  // type such as trochoidalPocket becomes a plain pocket, since the chosen strategy now says how
  // it is cleared.
  next.profileType = next.profileType == ProfileType::inlayPocket ? ProfileType::inlayPocket : ProfileType::pocket;
  write(next);
}

void CutSettingsModel::setDirection(PocketDirection direction) {
  GeneratorSettings next = settings();
  next.pocketDirection = direction;
  write(next);
}

void CutSettingsModel::setBidirectional(bool on) {
  GeneratorSettings next = settings();
  next.pocketRasterBidirectional = on;
  write(next);
}

bool CutSettingsModel::reliefIsHeightmap() const {
  const auto definition = relief();
  return definition && definition->definition().pattern() == ReliefPattern::heightmap;
}

// A heightmap shows parallel whatever strategy is stored in its machining values, and so does a
// vector design. The stored value is left as it is.
ReliefStrategy CutSettingsModel::shownReliefStrategy() const {
  const auto definition = relief();
  if (!definition || definition->definition().pattern() == ReliefPattern::heightmap) return ReliefStrategy::parallel;
  return definition->machining().strategy;
}

bool CutSettingsModel::reliefHasFinishing() const {
  const auto definition = relief();
  return definition && definition->machining().finishing.has_value();
}

bool CutSettingsModel::reliefCrossFinish() const {
  const auto definition = relief();
  return definition && definition->machining().crossFinish;
}

// An empty choice means nothing was picked and leaves the relief's strategy alone.
void CutSettingsModel::chooseReliefStrategy(std::optional<ReliefStrategy> strategy) {
  if (document_ && strategy) document_->relief().updateReliefStrategy(*strategy);
}

void CutSettingsModel::setCrossFinish(bool on) {
  if (document_) document_->relief().updateReliefCrossFinish(on);
}

// The text is kept even when it cannot be used, so the field goes on showing what was typed while
// the document keeps its last good value. A parameter without a text throws from setReliefText
// before anything else happens.
bool CutSettingsModel::editRelief(ReliefMachiningParameter parameter, const QString& text) {
  setReliefText(parameter, text);
  const std::optional<double> read = readDecimal(text);
  const bool acceptable = read && reliefMachiningParameterAccepts(parameter, *read);
  const bool wasInvalid = invalid_.count(parameter) > 0;
  bool changed = false;
  // Equal flags mean the error state flips: acceptable text after an error clears it, and unusable
  // text without an earlier error sets it. The other two pairings leave the set alone and return
  // false, so the caller need not redraw the message.
  if (acceptable == wasInvalid) {
    if (acceptable) {
      invalid_.erase(parameter);
    } else {
      invalid_.insert(parameter);
    }
    changed = true;
  }
  if (acceptable && document_) document_->relief().updateReliefMachining(parameter, *read);
  return changed;
}

std::optional<QString> CutSettingsModel::reliefError(ReliefMachiningParameter parameter) const {
  if (!invalid_.count(parameter)) return std::nullopt;
  const ReliefMachiningParameterRange range = reliefMachiningParameterRange(parameter);
  return QStringLiteral("Enter ") + boundText(range.min) + QStringLiteral(" to ") + boundText(range.max);
}

// Reads the document's values rather than the texts, so a half-typed number does not show up here.
// The relief form wins over the profile type, which a relief's settings still carry.
QString CutSettingsModel::summary() const {
  const GeneratorSettings& s = settings();
  const QString depth = QStringLiteral("Depth: ") + plainNumberText(s.engraveDepth) + QStringLiteral(" mm");
  const QString pass = QStringLiteral("Pass: ") + plainNumberText(s.maxDepthPerPass) + QStringLiteral(" mm");
  const QString step = QStringLiteral("Stepover: ") + plainNumberText(s.pocketStepover) + QStringLiteral(" mm");
  const QString clearance = QStringLiteral("Clearance: ") + plainNumberText(s.inlayClearance) + QStringLiteral(" mm");
  const QString name = profileName(s);
  const QString bar = QStringLiteral(" | ");
  if (isRelief()) return QStringLiteral("Relief | ") + step + bar + depth + bar + pass;
  switch (s.profileType) {
    case ProfileType::pocket:
    case ProfileType::trochoidalPocket: return name + bar + step + bar + depth + bar + pass;
    case ProfileType::vCarve:
    case ProfileType::prismCarve:
      // A tool without an angle is shown as 90 degrees. The cut depth is left out for these two
      // types, as it is for both inlay types below.
      return name + QStringLiteral(" | Angle: ") + plainNumberText(s.tool.angle.value_or(90.0)) +
             QStringLiteral("° | ") + pass;
    case ProfileType::inlayPocket: return name + bar + clearance + bar + step + bar + pass;
    case ProfileType::inlayPlug: return name + bar + clearance + bar + pass;
    default: return name + bar + depth + bar + pass;
  }
}

}  // namespace carvolane::app::sidebar
