/*
 * Shows and edits the cut settings of a job, with one group of controls for vector designs and
 * another for reliefs, of which one is visible at a time. Edits go from the controls' callbacks
 * into model_, and refresh() brings the model's state back into the controls when the document
 * reports a new revision. Several fields can stand for the same JobSetting; bound_ lists these
 * pairs, so that an edit in one field is copied to the others and pushTexts() can refill them. The
 * constructor has to create the controls before its final refresh(true), which touches nearly all
 * of them without null checks.
 */
#include "widgets/sidebar/cut_settings_card.hpp"

#include <QVBoxLayout>

#include "widgets/sidebar/setting_field.hpp"
#include "widgets/sidebar/sidebar_icons.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

// Creates a box with a vertical layout and no margins, so that a whole group of controls can be
// shown or hidden through one widget. The box is returned and its layout handed back through the
// pointer, which must not be null.
QWidget* column(QWidget* parent, QVBoxLayout** layout) {
  auto* box = new QWidget(parent);
  *layout = new QVBoxLayout(box);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(10);
  return box;
}

// Makes an entry with a label written in the code, for values that are not looked up in a job
// choice table. The enum value travels as an int, and the control's callback casts it back.
template <class E>
SidebarChoice choice(E value, const char* label, QIcon icon = {}) {
  return SidebarChoice{static_cast<int>(value), QString::fromUtf8(label), std::move(icon)};
}

// A value of a job choice, under the label the table gives it.
template <class E>
SidebarChoice offer(JobChoice row, E value, QIcon icon = {}) {
  // The label is a string_view and need not end in a null character, so its length is passed along
  // with its data.
  const std::string_view label = choiceLabel(jobChoice(row), static_cast<int>(value));
  return SidebarChoice{static_cast<int>(value), QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
                       std::move(icon)};
}

// Every value of the choice that has a card label, in order.
std::vector<SidebarChoice> offered(JobChoice row, QIcon (*icon)(int) = nullptr) {
  // A value's position in the words table is its enum value. Values with an empty card label are
  // skipped without renumbering the rest: if value 1 of three has no label, the entries carry 0
  // and 2.
  std::vector<SidebarChoice> out;
  for (std::size_t i = 0; i < jobChoice(row).words.size(); ++i) {
    const int value = static_cast<int>(i);
    if (!choiceLabel(jobChoice(row), value).empty()) out.push_back(offer(row, value, icon ? icon(value) : QIcon()));
  }
  return out;
}

// Matches the icon callback that offered() takes, which is why it receives an int. The switch has
// no default, so compilers can warn when a new strategy is not handled; trochoidal, like an
// unknown number, gets an empty icon.
QIcon strategyIcon(int value) {
  switch (static_cast<PocketStrategy>(value)) {
    case PocketStrategy::concentric: return choiceIcon(ChoicePicture::concentric);
    case PocketStrategy::spiral: return choiceIcon(ChoicePicture::spiral);
    case PocketStrategy::raster: return choiceIcon(ChoicePicture::raster);
    case PocketStrategy::adaptive: return choiceIcon(ChoicePicture::adaptive);
    case PocketStrategy::morph: return choiceIcon(ChoicePicture::morph);
    case PocketStrategy::trochoidal: break;
  }
  return {};
}

// Builds the entry choice used twice on this card, once for contours and once for pockets. Both
// copies write the same setting through setEntry(), and refresh() sets both from pocketEntry.
SidebarSegmentedControl* entrySelector(QWidget* parent) {
  return new SidebarSegmentedControl(offered(JobChoice::pocketEntry), false, parent);
}

}  // namespace

CutSettingsCard::CutSettingsCard(DocumentController* document, QWidget* parent, ReliefEstimateAction estimate)
    : SidebarCard(QStringLiteral("Cut Settings"), true, parent), model_(document), document_(document) {
  setObjectName(QStringLiteral("cutSettingsCard"));
  QWidget* body = content();
  // Makes a field with its own label and unit, but does not connect it to a setting. Fields made
  // this way need bind(), bindRelief() or their own onChanged further down, unlike those from
  // settingField().
  auto field = [](const QString& label, const QString& unit, const QString& help, bool sign, QWidget* owner) {
    return new SidebarField(FieldOptions{label, unit, help, sign, true}, owner);
  };
  cutDepth_ = settingField(JobSetting::engraveDepth,
                           QStringLiteral("Target cutting depth (measured downward from the material surface, Z=0)."),
                           true, body);
  passDepth_ =
      settingField(JobSetting::maxDepthPerPass,
                   QStringLiteral("Maximum Z-depth cut per single machine pass. Deeper cuts are automatically split "
                                  "into multiple passes."),
                   true, body);
  // The two depth fields sit in the card's own layout, outside the vector and relief boxes, so
  // refresh() leaves them visible for either kind of design.
  contentLayout()->addWidget(sidebarRow(cutDepth_, passDepth_, body));

  // ---- Vector design ----
  QVBoxLayout* vector = nullptr;
  vectorBox_ = column(body, &vector);
  depthOrder_ = new SidebarSegmentedControl(offered(JobChoice::depthPassOrder), false);
  depthOrder_->onChanged = [this](int v) { model_.setDepthPassOrder(static_cast<DepthPassOrder>(v)); };
  vector->addWidget(new SidebarLabeledSection(
      QStringLiteral("Depth Pass Order"),
      QStringLiteral("Region by Region cuts every depth pass of one region before moving to the next, for fewer long "
                     "rapids. Level by Level cuts each depth across all regions before stepping down, spreading the "
                     "load evenly."),
      depthOrder_, vectorBox_));
  std::vector<SidebarChoice> operations;
  // Operations are a coarser choice than the profile type stored in the settings. refresh()
  // derives the operation with mainOperationOf(), and the finer choice is made by the placement or
  // inlay piece control.
  for (MainOperation op : {MainOperation::profile, MainOperation::pocket, MainOperation::vCarve, MainOperation::inlay,
                           MainOperation::prismCarve}) {
    operations.push_back({static_cast<int>(op), mainOperationLabel(op), {}});
  }
  operation_ = new SidebarSegmentedControl(operations, true);
  operation_->setObjectName(QStringLiteral("operationControl"));
  operation_->onChanged = [this](int v) { model_.chooseOperation(static_cast<MainOperation>(v)); };
  vector->addWidget(new SidebarLabeledSection(
      QStringLiteral("Cutting Operation"),
      QStringLiteral(
          "Profile: Follows the vector path contour: directly on the line, offset inside, or offset "
          "outside.\n\nPocket: Hollows out all material within the closed boundary to a flat bottom.\n\n"
          "V-Carve: Carves 3D V-grooves. Depth scales automatically with boundary width and tool V-angle.\n\n"
          "Inlay: Creates interlocking pocket (female) and mirrored plug (male) inlay sets.\n\nPrism: Carves "
          "beveled slopes outside the shape, leaving a raised 3D prism standing proud."),
      operation_, vectorBox_));

  QVBoxLayout* profile = nullptr;
  profileBox_ = column(vectorBox_, &profile);
  // Lists its three values by hand instead of using offered(), because the profile type table also
  // covers the inlay pieces, which have their own control below.
  placement_ = new SidebarSegmentedControl(
      {offer(JobChoice::profileType, ProfileType::onPath, choiceIcon(ChoicePicture::onPath)),
       offer(JobChoice::profileType, ProfileType::outside, choiceIcon(ChoicePicture::outside)),
       offer(JobChoice::profileType, ProfileType::inside, choiceIcon(ChoicePicture::inside))},
      false);
  placement_->onChanged = [this](int v) { model_.setProfileType(static_cast<ProfileType>(v)); };
  profile->addWidget(new SidebarLabeledSection(
      QStringLiteral("Contour Placement"),
      QStringLiteral("Determine where the cutter moves relative to the vector path: On the line, Outside, or Inside."),
      placement_, profileBox_));
  vector->addWidget(profileBox_);

  QVBoxLayout* inlay = nullptr;
  inlayBox_ = column(vectorBox_, &inlay);
  piece_ = new SidebarSegmentedControl(
      {offer(JobChoice::profileType, ProfileType::inlayPocket, choiceIcon(ChoicePicture::inlayPocket)),
       offer(JobChoice::profileType, ProfileType::inlayPlug, choiceIcon(ChoicePicture::inlayPlug))},
      false);
  // Writes the same profile type as the contour placement control, so the two controls are two
  // views of one setting.
  piece_->onChanged = [this](int v) { model_.setProfileType(static_cast<ProfileType>(v)); };
  inlay->addWidget(new SidebarLabeledSection(QStringLiteral("Inlay Piece Type"),
                                             QStringLiteral("Pocket (female cavity) or Plug (male mirrored piece to be "
                                                            "glued in)."),
                                             piece_, inlayBox_));
  clearance_ =
      settingField(JobSetting::inlayClearance,
                   QStringLiteral("Gap left around the plug for glue and a clean fit. Cut the pocket and plug with the "
                                  "same end mill and clearance: corners are rounded to match the tool."),
                   false, inlayBox_);
  inlay->addWidget(clearance_);
  vector->addWidget(inlayBox_);

  // Kept outside profileBox_ because the inlay plug, which is also cut along a contour, needs it
  // too; refresh() decides when it shows.
  contourEntry_ = entrySelector(nullptr);
  contourEntry_->onChanged = [this](int v) { model_.setEntry(static_cast<PocketEntry>(v)); };
  contourEntryBox_ = new SidebarLabeledSection(
      QStringLiteral("Entry Move Method"),
      QStringLiteral(
          "Plunge enters vertically. Ramp and Helix descend gradually along the closed contour itself, so the "
          "cutter never plunges below the previous pass."),
      contourEntry_, vectorBox_);
  vector->addWidget(contourEntryBox_);

  QVBoxLayout* pocket = nullptr;
  pocketBox_ = column(vectorBox_, &pocket);
  strategy_ = new SidebarChoiceGrid(offered(JobChoice::pocketStrategy, strategyIcon));
  strategy_->onChanged = [this](int v) { model_.setStrategy(static_cast<PocketStrategy>(v)); };
  pocket->addWidget(new SidebarLabeledSection(
      QStringLiteral("Clearing Strategy"),
      QStringLiteral(
          "Concentric: Standard offset rings matching pocket boundary contours.\n\nSpiral: Smooth continuous "
          "spiral path minimizing tool lifts.\n\nRaster: Parallel linear clearing sweeps at a specified "
          "angle.\n\nAdaptive: Constant tool engagement for high-speed roughing.\n\nMorphing: Smoothly "
          "transforms inner geometry toward outer boundary."),
      strategy_, pocketBox_));
  // Shares JobSetting::pocketStepover with the flat area stepover of V-carving and the relief
  // stepover, so typing here also changes the text of those two.
  pocketStepover_ = settingField(JobSetting::pocketStepover,
                                 QStringLiteral("The radial offset step distance between pocket clearing passes."),
                                 false, pocketBox_);
  pocket->addWidget(pocketStepover_);
  direction_ = new SidebarSegmentedControl(offered(JobChoice::pocketDirection), false);
  direction_->onChanged = [this](int v) { model_.setDirection(static_cast<PocketDirection>(v)); };
  pocket->addWidget(new SidebarLabeledSection(
      QStringLiteral("Clearing Direction"),
      QStringLiteral("Outside → In cuts from boundary to center. Inside → Out starts at center cavity."), direction_,
      pocketBox_));
  pocketEntry_ = entrySelector(nullptr);
  pocketEntry_->onChanged = [this](int v) { model_.setEntry(static_cast<PocketEntry>(v)); };
  pocket->addWidget(new SidebarLabeledSection(
      QStringLiteral("Entry Move Method"),
      QStringLiteral("Plunge enters vertically; Ramp and Helix enter gradually to protect tool tips."), pocketEntry_,
      pocketBox_));
  QVBoxLayout* raster = nullptr;
  // Nested in the pocket box, so hiding the pocket group hides the raster options as well,
  // whatever their own visibility is.
  rasterBox_ = column(pocketBox_, &raster);
  rasterAngle_ = settingField(JobSetting::pocketRasterAngle,
                              QStringLiteral("Angle of parallel linear clearing sweeps."), false, rasterBox_);
  raster->addWidget(rasterAngle_);
  bidirectional_ =
      new SidebarSwitchRow(QStringLiteral("Bidirectional Raster"),
                           QStringLiteral("Alternate sweep direction for faster clearing"), {}, rasterBox_);
  bidirectional_->onToggled = [this](bool on) { model_.setBidirectional(on); };
  raster->addWidget(bidirectional_);
  pocket->addWidget(rasterBox_);
  pocket->addWidget(new SidebarSectionHeader(
      QStringLiteral("Rest Machining"),
      QStringLiteral(
          "Clear leftover material in tight corners unreachable by a larger previous cutter.\n\nExample: you "
          "cleared a pocket with a 12 mm cutter, then switched to a 3 mm cutter. Entering 12 mm tells the "
          "generator to cut only the boundary/corner band the larger cutter could not reach, instead of "
          "clearing the entire pocket again."),
      pocketBox_));
  previousTool_ =
      settingField(JobSetting::pocketPreviousToolDiameter,
                   QStringLiteral("Set to a larger prior cutter diameter to isolate uncleared stock areas (0 = "
                                  "disabled)."),
                   false, pocketBox_);
  pocket->addWidget(previousTool_);
  vector->addWidget(pocketBox_);

  QVBoxLayout* vcarve = nullptr;
  vcarveBox_ = column(vectorBox_, &vcarve);
  // Not made with settingField(), because it shows the pocket stepover setting under another label
  // and help text; it is bound near the end of the constructor.
  flatStepover_ =
      field(QStringLiteral("Flat Area Stepover"), QStringLiteral("mm"),
            QStringLiteral("Spacing between passes that clear wide areas where the V-bit reaches its maximum "
                           "depth. Limited to half the cut width at that depth."),
            false, vcarveBox_);
  vcarve->addWidget(flatStepover_);
  vector->addWidget(vcarveBox_);
  contentLayout()->addWidget(vectorBox_);

  // ---- Relief ----
  QVBoxLayout* relief = nullptr;
  reliefBox_ = column(body, &relief);
  // Starts without entries. refresh() fills the list, since the strategies on offer depend on the
  // kind of relief.
  reliefStrategy_ = new SidebarDropdownField(QStringLiteral("Strategy"), {}, {}, reliefBox_);
  // The dropdown can report no value, which is passed on as an empty optional instead of being
  // cast to a strategy.
  reliefStrategy_->onChanged = [this](std::optional<int> v) {
    model_.chooseReliefStrategy(v ? std::optional<ReliefStrategy>(static_cast<ReliefStrategy>(*v)) : std::nullopt);
  };
  relief->addWidget(reliefStrategy_);
  reliefStepover_ =
      field(QStringLiteral("Stepover"), QStringLiteral("mm"),
            QStringLiteral("Sideways spacing between surface passes. Smaller spacing reduces scallops. Used "
                           "for surface coverage even without an additional finishing pass; this is not "
                           "stock allowance."),
            false, reliefBox_);
  gridSpacing_ = field(QStringLiteral("Grid Spacing"), QStringLiteral("mm"),
                       QStringLiteral("Surface sampling precision. Smaller spacing captures more detail at greater "
                                      "computation cost."),
                       false, reliefBox_);
  relief->addWidget(sidebarRow(reliefStepover_, gridSpacing_, reliefBox_));
  passAngle_ = field(QStringLiteral("Pass Angle"), QStringLiteral("°"), {}, true, reliefBox_);
  relief->addWidget(passAngle_);
  crossFinish_ = new SidebarSwitchRow(QStringLiteral("Cross Finishing"), {}, {}, reliefBox_);
  crossFinish_->onToggled = [this](bool on) { model_.setCrossFinish(on); };
  relief->addWidget(crossFinish_);
  // The estimate needs both the action and a document. Without either one, the two labels and the
  // estimate model stay uncreated, and showEstimate() returns at its first check.
  if (estimate && document) {
    const SidebarColors& c = sidebarColors();
    const auto note = [&](const char* name) {
      auto* label = new QLabel(reliefBox_);
      label->setObjectName(QString::fromUtf8(name));
      label->setWordWrap(true);
      label->setStyleSheet(QStringLiteral("color: %1;").arg(c.muted.name()));
      relief->addWidget(label);
      return label;
    };
    reliefEstimate_ = note("reliefEstimate");
    reliefEstimate_->setToolTip(
        QStringLiteral("Planned as Generate plans it, from the surface samples. Time uses "
                       "programmed feeds, spindle dwell and 2500 mm/min rapid speed; it "
                       "excludes acceleration and controller delays."));
    reliefEstimateDetail_ = note("reliefEstimateDetail");
    estimate_ = new ReliefEstimateModel(*document, std::move(estimate), this);
    connect(estimate_, &ReliefEstimateModel::changed, this, &CutSettingsCard::showEstimate);
    // Sets the texts and visibility once now; later updates arrive through the changed signal.
    showEstimate();
  }
  contentLayout()->addWidget(reliefBox_);

  // Binding adds the field to bound_ and sets its callback, so it must happen before refresh(true)
  // below, or these fields would miss their first text.
  bind(flatStepover_, JobSetting::pocketStepover);
  // The relief fields share job settings with the vector fields, but their edits go through
  // editRelief() with a relief parameter instead of editText().
  bindRelief(reliefStepover_, JobSetting::pocketStepover, ReliefMachiningParameter::stepover);
  bindRelief(passAngle_, JobSetting::pocketRasterAngle, ReliefMachiningParameter::angle);
  // Grid spacing has no JobSetting here, so it stays out of bound_ and is not mirrored.
  // pushTexts() fills it separately.
  gridSpacing_->onChanged = [this] { onReliefEdited(ReliefMachiningParameter::resolution, gridSpacing_); };

  if (document_) connect(document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  // Forced, so that the controls are filled whatever shownRevision_ holds, including when there is
  // no document.
  refresh(true);
}

// Takes label and unit from the setting's own options and binds the field at once, so callers must
// not bind it again: a second entry in bound_ would be redundant.
SidebarField* CutSettingsCard::settingField(JobSetting setting, const QString& help, bool sign, QWidget* owner) {
  auto* field = new SidebarField(settingFieldOptions(setting, help, sign), owner);
  bind(field, setting);
  return field;
}

void CutSettingsCard::bind(SidebarField* field, JobSetting setting) {
  bound_.emplace_back(field, setting);
  // The callback captures the field's own pointer, which is sound because the field itself holds
  // the callback.
  field->onChanged = [this, setting, field] {
    model_.editText(setting, field->text());
    // Copies the text as typed, after the model has received it, to the other fields of the same
    // setting. An edit of the pocket stepover thus appears in the flat area and relief stepover
    // fields too.
    mirror(setting, field);
  };
}

void CutSettingsCard::bindRelief(SidebarField* field, JobSetting setting, ReliefMachiningParameter parameter) {
  // Registered like any other field, so pushTexts() fills it and edits elsewhere reach it; only
  // the path of its own edits differs.
  bound_.emplace_back(field, setting);
  field->onChanged = [this, parameter, field] { onReliefEdited(parameter, field); };
}

void CutSettingsCard::pushTexts() {
  for (const auto& [field, setting] : bound_) field->setText(model_.text(setting));
  gridSpacing_->setText(model_.gridSpacingText());
}

void CutSettingsCard::mirror(JobSetting setting, SidebarField* edited) {
  for (const auto& [f, s] : bound_) {
    // The edited field is left out, so its text is not set again from itself.
    if (s == setting && f != edited) f->setText(edited->text());
  }
}

void CutSettingsCard::onReliefEdited(ReliefMachiningParameter parameter, SidebarField* field) {
  // Looks up which setting the field stands for and copies the text to its other fields. For grid
  // spacing nothing matches, so this loop does nothing and only the model is told.
  for (const auto& [f, setting] : bound_) {
    if (f == field) mirror(setting, field);
  }
  // When the model returns true, the whole card is redrawn by force, because the revision check
  // could otherwise skip it. On false, the error texts and the rest of the card stay as they were.
  if (model_.editRelief(parameter, field->text())) refresh(true);
}

void CutSettingsCard::showEstimate() {
  if (!estimate_) return;
  const QString summary = estimate_->summary();
  const QString detail = estimate_->detail();
  reliefEstimate_->setText(summary);
  // An empty text hides its label, so it takes no space in the relief column.
  reliefEstimate_->setVisible(!summary.isEmpty());
  reliefEstimateDetail_->setText(detail);
  reliefEstimateDetail_->setVisible(!detail.isEmpty());
}

void CutSettingsCard::refresh(bool force) {
  // Without a document the revision counts as 0. After the forced refresh in the constructor, an
  // unforced call then returns early.
  const std::int64_t revision = document_ ? document_->documentRevision() : 0;
  if (!force && revision == shownRevision_) return;
  shownRevision_ = revision;
  // Must come before anything is read from the model: the texts, the settings reference and the
  // relief state below are all taken after it.
  model_.sync();
  pushTexts();
  const GeneratorSettings& s = model_.settings();
  const bool relief = model_.isRelief();
  // The two groups exclude each other, and only the controls of the visible one are updated below.
  // The hidden group catches up in the refresh that shows it, although its bound text fields were
  // already filled by pushTexts().
  vectorBox_->setVisible(!relief);
  reliefBox_->setVisible(relief);
  if (relief) {
    const bool heightmap = model_.reliefIsHeightmap();
    std::vector<SidebarChoice> strategies;
    // A heightmap relief is offered Parallel only; other reliefs get Pattern-following first and
    // Parallel second.
    if (!heightmap) strategies.push_back(choice(ReliefStrategy::pattern, "Pattern-following"));
    strategies.push_back(choice(ReliefStrategy::parallel, "Parallel"));
    // The entries are replaced before the value is set, so that the value is chosen from the list
    // that belongs to this relief.
    reliefStrategy_->setItems(strategies);
    const ReliefStrategy shown = model_.shownReliefStrategy();
    reliefStrategy_->setValue(static_cast<int>(shown));
    reliefStrategy_->setToolTip(model_.reliefHasFinishing()
                                    ? QStringLiteral("Roughing always uses raster passes. Pattern-following finishing "
                                                     "completes connected features.")
                                    : QStringLiteral("Pattern-following completes connected features. Parallel uses "
                                                     "raster passes."));
    const bool cross = model_.reliefCrossFinish();
    // The angle matters to parallel passes and to the cross finishing pass. It is hidden only for
    // pattern-following without cross finishing.
    passAngle_->setVisible(shown == ReliefStrategy::parallel || cross);
    crossFinish_->setChecked(cross);
    // The direction of the extra pass depends on the strategy. At a pass angle of 30°, it runs at
    // 120° with Parallel, since the main passes already use 30°, and at 30° itself with
    // Pattern-following.
    crossFinish_->setSubtitle(shown == ReliefStrategy::parallel
                                  ? QStringLiteral("Extra finishing pass at 90° to the pass angle")
                                  : QStringLiteral("Extra raster finishing pass at the pass angle"));
    reliefStepover_->setErrorText(model_.reliefError(ReliefMachiningParameter::stepover));
    gridSpacing_->setErrorText(model_.reliefError(ReliefMachiningParameter::resolution));
    passAngle_->setErrorText(model_.reliefError(ReliefMachiningParameter::angle));
  } else {
    depthOrder_->setValue(static_cast<int>(s.depthPassOrder));
    // The profile type is the stored value and the operation is worked out from it, so the
    // operation control follows any change of placement or inlay piece.
    const MainOperation op = mainOperationOf(s.profileType);
    operation_->setValue(static_cast<int>(op));
    profileBox_->setVisible(op == MainOperation::profile);
    placement_->setValue(static_cast<int>(s.profileType));
    inlayBox_->setVisible(op == MainOperation::inlay);
    piece_->setValue(static_cast<int>(s.profileType));
    // Contour entry is shown for profiles and for the inlay plug, while the inlay pocket gets the
    // full pocket group below. With Inlay chosen, switching the piece from pocket to plug
    // therefore swaps the clearing options for the single entry control.
    contourEntryBox_->setVisible(op == MainOperation::profile || s.profileType == ProfileType::inlayPlug);
    contourEntry_->setValue(static_cast<int>(s.pocketEntry));
    pocketBox_->setVisible(op == MainOperation::pocket || s.profileType == ProfileType::inlayPocket);
    strategy_->setValue(static_cast<int>(s.pocketStrategy));
    direction_->setValue(static_cast<int>(s.pocketDirection));
    pocketEntry_->setValue(static_cast<int>(s.pocketEntry));
    // Depends on the strategy alone. If raster is stored while the operation is Profile, this box
    // is marked visible but stays out of sight, because pocketBox_ around it is hidden.
    rasterBox_->setVisible(s.pocketStrategy == PocketStrategy::raster);
    bidirectional_->setChecked(s.pocketRasterBidirectional);
    vcarveBox_->setVisible(op == MainOperation::vCarve);
  }
  // Runs for both kinds of design, after the sync, so the card's summary matches the values just
  // shown.
  setSummary(model_.summary());
}

}  // namespace carvolane::app::sidebar
