/*
 * Builds the console's widgets once and then refills them from each new set of inputs. setInputs
 * stores the inputs, renews the listing and distances if they changed, then the operation chooser,
 * figures and buttons, and last the lit line. Between inputs, changes in the preview or simulation
 * controller go straight to refreshActiveLine, which repaints the affected rows and scrolls to the
 * line. Copy and export are coroutines that may outlive the viewer while a dialog is open, so they
 * hold what they need and check that it still exists after each wait.
 */
#include "widgets/gcode_viewer/gcode_viewer.hpp"
#include "widgets/preview/preview_panel_style.hpp"

#include "controllers/activity_controller.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "widgets/gcode_viewer/choice_field.hpp"
#include "widgets/gcode_viewer/console_colors.hpp"
#include "widgets/gcode_viewer/console_services.hpp"
#include "widgets/gcode_viewer/gcode_list_model.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace carvolane::app {

namespace {

// Sized in pixels, not points, because the listing's row height is a fixed pixel count.
QFont monospace() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

// The object name is how the label can be found from outside; the "0" stands until updateStatsBox
// writes the first figures.
QLabel* statValue(QWidget* parent, const char* name) {
  auto* value = new QLabel(QStringLiteral("0"), parent);
  value->setObjectName(QLatin1String(name));
  QFont font = monospace();
  font.setBold(true);
  value->setFont(font);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return value;
}

QWidget* statRow(QWidget* parent, const QString& label, QLabel* value) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->addWidget(new QLabel(label, row));
  layout->addStretch(1);
  value->setParent(row);
  layout->addWidget(value);
  return row;
}

// Has no colour of its own: restyle finds the dividers by this object name and colours them for
// the theme.
QFrame* thinDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setObjectName(QStringLiteral("consoleDivider"));
  return line;
}

// The pointer test spares comparing long move lists. A missing toolpath equals one without moves,
// since both give zero distances.
bool sameMoves(const std::shared_ptr<const Toolpath>& a, const std::shared_ptr<const Toolpath>& b) {
  if (a == b) return true;
  if (!a || !b) return (a ? a->moves.empty() : true) && (b ? b->moves.empty() : true);
  return a->moves == b->moves;
}

// Unlike a missing toolpath, a missing text is not the same as an empty one: the first shows the
// empty state, the second a listing with one empty line.
bool sameText(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace

// Services and controllers are kept as references and not owned, so they must stay alive as long
// as the viewer uses them.
GCodeViewer::GCodeViewer(ConsoleServices& services, PreviewController& preview, SimulationController& simulation,
                         FirstRunGuideController& guide, QWidget* parent)
    : QWidget(parent), services_(services), preview_(preview), simulation_(simulation), guide_(guide) {
  setObjectName(QStringLiteral("gcodeViewer"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(12, 12, 12, 12);
  layout_->setSpacing(10);

  // 1. Title row.
  auto* titleRow = new QHBoxLayout;
  auto* codeIcon = new QLabel(QStringLiteral("</>"), this);
  QFont iconFont = monospace();
  iconFont.setBold(true);
  codeIcon->setFont(iconFont);
  auto* title = new QLabel(QStringLiteral("G-Code Console"), this);
  title->setObjectName(QStringLiteral("consoleTitle"));
  title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  titleRow->addWidget(codeIcon);
  titleRow->addWidget(title, 1);
  layout_->addLayout(titleRow);

  // 2. Operation chooser and its note, only for a job of several operations.
  operationBox_ = new QWidget(this);
  operationBox_->setObjectName(QStringLiteral("operationBox"));
  auto* operationLayout = new QVBoxLayout(operationBox_);
  operationLayout->setContentsMargins(0, 0, 0, 0);
  operationLayout->setSpacing(6);
  auto* info = new QFrame(operationBox_);
  info->setObjectName(QStringLiteral("operationInfo"));
  auto* infoLayout = new QHBoxLayout(info);
  auto* infoIcon = new QLabel(info);
  infoIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  infoIcon->setAlignment(Qt::AlignTop);
  auto* infoText =
      new QLabel(QStringLiteral("Run roughing first. Before finishing, change the tool and re-establish tool Z while "
                                "preserving XY work offsets."),
                 info);
  infoText->setWordWrap(true);
  infoText->setStyleSheet(QStringLiteral("font-size: 11px;"));
  infoLayout->addWidget(infoIcon);
  infoLayout->addWidget(infoText, 1);
  operationLayout->addWidget(info);
  // Hidden until rebuildOperationField finds operations. The chooser itself is not made here, as
  // its entries depend on the inputs; it is later inserted above this note.
  operationBox_->hide();
  layout_->addWidget(operationBox_);

  // 3. Statistics box.
  auto* stats = new QFrame(this);
  stats->setObjectName(QStringLiteral("statsBox"));
  auto* statsLayout = new QVBoxLayout(stats);
  statsLayout->setContentsMargins(10, 6, 10, 6);
  statsLayout->setSpacing(2);
  totalLinesValue_ = statValue(stats, "totalLinesValue");
  statsLayout->addWidget(statRow(stats, QStringLiteral("Total Lines"), totalLinesValue_));
  // The distance figures and their dividers share one container, so an opened program can hide
  // them together and keep the line count.
  distanceRows_ = new QWidget(stats);
  auto* distanceLayout = new QVBoxLayout(distanceRows_);
  distanceLayout->setContentsMargins(0, 0, 0, 0);
  distanceLayout->setSpacing(2);
  cutValue_ = statValue(distanceRows_, "cutDistanceValue");
  rapidValue_ = statValue(distanceRows_, "rapidDistanceValue");
  distanceLayout->addWidget(thinDivider(distanceRows_));
  distanceLayout->addWidget(statRow(distanceRows_, QStringLiteral("Cut Distance"), cutValue_));
  distanceLayout->addWidget(thinDivider(distanceRows_));
  distanceLayout->addWidget(statRow(distanceRows_, QStringLiteral("Rapid Distance"), rapidValue_));
  statsLayout->addWidget(distanceRows_);
  layout_->addWidget(stats);

  // 4. Listing, or the empty state.
  listingStack_ = new QStackedWidget(this);
  listingStack_->setObjectName(QStringLiteral("listingStack"));
  // The stack paints the listing's background from its palette, which restyle sets; the list and
  // its viewport are left transparent so that this colour shows through.
  listingStack_->setAutoFillBackground(true);
  auto* empty =
      new QLabel(QStringLiteral("Import an SVG and click\n\"Generate G-Code\"\nto view instructions."), listingStack_);
  empty->setObjectName(QStringLiteral("emptyListing"));
  empty->setAlignment(Qt::AlignCenter);
  // Page order matters: the empty state is page 0 and the list page 1, and updateListingIfNeeded
  // picks them by number.
  listingStack_->addWidget(empty);

  model_ = new GcodeListModel(this);
  list_ = new QListView(listingStack_);
  list_->setObjectName(QStringLiteral("gcodeListing"));
  list_->setModel(model_);
  list_->setItemDelegate(new GcodeRowDelegate(list_));
  // Every row the same height: the view lays out and paints only what is
  // visible, and a line's scroll offset is (line - 1) * 18.
  list_->setUniformItemSizes(true);
  // Scroll bar values are then pixels, the unit scrollTargetForLine works in. In per-item mode
  // they would be row numbers and each jump would go far wrong.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The lit row comes from the model's ActiveRole. A view selection would be a second highlight,
  // which the preview and simulation know nothing of.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setWordWrap(false);
  list_->setSpacing(0);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFont(monospace());
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->viewport()->setAutoFillBackground(false);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { onRowClicked(index.row()); });
  listingStack_->addWidget(list_);
  layout_->addWidget(listingStack_, 1);

  // 5. Send.
  sendButton_ =
      new QPushButton(style()->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("SEND TO MACHINE"), this);
  sendButton_->setObjectName(QStringLiteral("sendToMachineButton"));
  // The first-run guide finds its target by this property.
  sendButton_->setProperty("firstRunStep", QStringLiteral("sendToMachine"));
  sendButton_->setMinimumHeight(36);
  sendButton_->setStyleSheet(
      QStringLiteral("QPushButton { background: palette(highlight); color: "
                     "palette(highlighted-text); border: none; border-radius: 8px; "
                     "font-weight: 600; padding: 8px; }"));
  connect(sendButton_, &QPushButton::clicked, this, &GCodeViewer::sendToMachine);
  layout_->addWidget(sendButton_);

  // 6. Copy and export.
  exportRow_ = new QWidget(this);
  auto* exportLayout = new QHBoxLayout(exportRow_);
  exportLayout->setContentsMargins(0, 0, 0, 0);
  auto* copy =
      new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("COPY"), exportRow_);
  copy->setObjectName(QStringLiteral("copyButton"));
  copy->setMinimumHeight(34);
  copy->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 6px; "
                     "padding: 6px; background: transparent; }"));
  auto* save =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("EXPORT"), exportRow_);
  save->setObjectName(QStringLiteral("exportButton"));
  save->setMinimumHeight(34);
  exportLayout->addWidget(copy, 1);
  exportLayout->addWidget(save, 1);
  // The returned task is dropped here. QCoro starts a coroutine at once and lets it finish without
  // its task object, which is why the coroutines guard themselves against the viewer's end.
  connect(copy, &QPushButton::clicked, this, [this] { copyGCode(); });
  connect(save, &QPushButton::clicked, this, [this] { exportGCode(); });
  layout_->addWidget(exportRow_);

  // Both controllers feed the same slot because the lit line depends on both: the preview's
  // selected line wins over the simulation's position.
  connect(&preview_, &PreviewController::changed, this, &GCodeViewer::refreshActiveLine);
  connect(&simulation_, &SimulationController::changed, this, &GCodeViewer::refreshActiveLine);

  // Must come after the widgets above, since it looks them up by object name.
  restyle();
  panels::followTheme(this, [this] { restyle(); });
  // Empty inputs bring the widgets into a matching state: no lines, the empty page, and no send,
  // copy or export buttons. This also creates the first listing_.
  setInputs({});
}

GCodeViewer::~GCodeViewer() = default;

// Runs at construction and again through followTheme. Widgets are looked up by object name and
// skipped if not found, so renaming one loses its colours without an error.
void GCodeViewer::restyle() {
  const bool dark = console_colors::isDarkTheme();
  for (QFrame* line : findChildren<QFrame*>(QStringLiteral("consoleDivider"))) {
    // The form with alpha keeps a translucent colour translucent; plain name() would drop the
    // alpha.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(console_colors::divider(dark).name(QColor::HexArgb)));
  }
  if (auto* info = findChild<QFrame*>(QStringLiteral("operationInfo"))) {
    info->setStyleSheet(QStringLiteral("#operationInfo { background: %1; border-radius: 6px; }")
                            .arg(console_colors::infoBackground(dark).name()));
  }
  if (auto* stats = findChild<QFrame*>(QStringLiteral("statsBox"))) {
    stats->setStyleSheet(QStringLiteral("#statsBox { background: %1; border-radius: 6px; }")
                             .arg(console_colors::statsBackground(dark).name(QColor::HexArgb)));
  }
  QPalette p = listingStack_->palette();
  // Window is the role that the stack's auto-filled background is painted with.
  p.setColor(QPalette::Window, console_colors::listingBackground(dark));
  listingStack_->setPalette(p);
  if (auto* empty = findChild<QLabel*>(QStringLiteral("emptyListing"))) {
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(console_colors::mutedText(dark).name()));
  }
  if (auto* save = findChild<QPushButton*>(QStringLiteral("exportButton"))) {
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                       "padding: 6px; font-weight: 700; }")
                            .arg(console_colors::secondary(dark).name(), console_colors::onSecondary(dark).name()));
  }
}

// The order counts. The listing comes first because the line total, the distances and the move
// lines are read from it; the lit line comes last because it needs the new model rows, operations
// and selected index.
void GCodeViewer::setInputs(GcodeViewerInputs inputs) {
  inputs_ = std::move(inputs);
  updateListingIfNeeded();
  rebuildOperationField();
  updateStatsBox();
  updateButtons();
  refreshActiveLine();
}

// Compares contents where pointers differ, so inputs rebuilt with equal data leave the listing,
// scroll position and distances alone. A change in the moves or safe Z alone renews the distances
// but keeps the split text.
void GCodeViewer::updateListingIfNeeded() {
  const bool textSame = listing_ && sameText(listing_->text(), inputs_.gcode);
  const bool unchanged = textSame && sameMoves(statsToolpath_, inputs_.toolpath) && statsSafeZ_ == inputs_.safeZ &&
                         statsImported_ == inputs_.isImportedProgram;
  if (unchanged) return;
  // Counts every pass beyond the test above, including those that renew only the distances.
  ++listingBuilds_;
  // An equal text under a new pointer keeps the old listing: no re-split.
  if (!textSame || statsImported_ != inputs_.isImportedProgram) {
    // Move lines are sought only in generated programs, as an opened one takes its lit line from
    // the preview alone. Because that flag decides both this search and the row numbers, a change
    // of it rebuilds the listing even for an equal text.
    listing_ = std::make_shared<const GcodeListing>(inputs_.gcode, !inputs_.isImportedProgram);
    model_->setListing(listing_, inputs_.isImportedProgram);
    // The view keeps its offset across a model reset: another program would
    // open where the last one was scrolled to.
    if (QScrollBar* bar = list_->verticalScrollBar()) bar->setValue(0);
    // Forgetting the last line lets the new program scroll to its lit line even if the number is
    // the same as before. A tap in the old program must not hold back that jump.
    lastActiveLine_.reset();
    tappedLine_.reset();
  }
  // These three record what the listing and distances were made from; the next call compares
  // against them.
  statsToolpath_ = inputs_.toolpath;
  statsSafeZ_ = inputs_.safeZ;
  statsImported_ = inputs_.isImportedProgram;
  distances_ = inputs_.toolpath ? consoleDistances(inputs_.toolpath->moves, inputs_.safeZ) : ConsoleDistances{};
  // Goes by whether a text is present, not by its length.
  listingStack_->setCurrentIndex(listing_->hasText() ? 1 : 0);
}

void GCodeViewer::rebuildOperationField() {
  const bool any = inputs_.operations && !inputs_.operations->empty();
  operationBox_->setVisible(any);
  if (!any) {
    // Clearing the remembered state as well makes the next list build a new field, even if it is
    // the one shown before.
    retireOperationField();
    fieldOperations_.reset();
    fieldBuilt_ = false;
    return;
  }
  // Keeps the field through updates that concern other inputs, so a combo box in use is not
  // replaced.
  if (fieldBuilt_ && fieldOperations_ == inputs_.operations && fieldSelectedIndex_ == inputs_.selectedOperationIndex) {
    return;
  }
  // Rebuilt afresh for another list or index, so no stale choice survives.
  retireOperationField();
  std::vector<ChoiceEntry> entries;
  for (std::size_t i = 0; i < inputs_.operations->size(); ++i) {
    // The entry's value is its position in the operations list, which is what onOperationSelected
    // receives.
    entries.push_back({static_cast<int>(i), QString::fromStdString(operationChoiceLabel((*inputs_.operations)[i]))});
  }
  // The field outlives its retirement until the event loop deletes it, so its callback checks the
  // viewer through a guarded pointer. It reads inputs_ when called and so reaches the latest
  // handler, not the one present when the field was built.
  QPointer<GCodeViewer> self = this;
  operationField_ = makeChoiceField(
      QStringLiteral("Program to export"), style()->standardIcon(QStyle::SP_FileDialogListView), entries,
      inputs_.selectedOperationIndex,
      [self](int index) {
        if (self && self->inputs_.onOperationSelected) self->inputs_.onOperationSelected(index);
      },
      operationBox_);
  operationField_->setObjectName(QStringLiteral("operationField"));
  // Position 0 puts the field above the fixed note.
  static_cast<QVBoxLayout*>(operationBox_->layout())->insertWidget(0, operationField_);
  fieldOperations_ = inputs_.operations;
  fieldSelectedIndex_ = inputs_.selectedOperationIndex;
  fieldBuilt_ = true;
}

void GCodeViewer::retireOperationField() {
  if (!operationField_) return;
  // Later, not now: the choice that led here may still be running inside
  // the old field's combo box.
  operationField_->hide();
  // Without its name the old field cannot be found in place of the new one during the time both
  // exist.
  operationField_->setObjectName(QString());
  operationField_->deleteLater();
  operationField_ = nullptr;
}

void GCodeViewer::updateStatsBox() {
  // The total includes the empty line after a final line feed: "G21\n" counts as 2.
  totalLinesValue_->setText(QString::number(static_cast<qulonglong>(totalLines())));
  distanceRows_->setVisible(!inputs_.isImportedProgram);
  cutValue_->setText(QString::fromStdString(distanceText(distances_.cut)));
  rapidValue_->setText(QString::fromStdString(distanceText(distances_.rapid)));
}

void GCodeViewer::updateButtons() {
  // The buttons follow the inputs: no send handler hides the send button, and no program hides
  // copy and export.
  sendButton_->setVisible(static_cast<bool>(inputs_.onSendToMachine));
  exportRow_->setVisible(inputs_.gcode != nullptr);
}

std::size_t GCodeViewer::totalLines() const { return listing_ ? listing_->lineCount() : 0; }

const std::vector<std::uint32_t>& GCodeViewer::moveLineNumbers() const {
  // A lasting empty list, so that the returned reference stays valid when there is no listing.
  static const std::vector<std::uint32_t> kNone;
  return listing_ ? listing_->moveLineNumbers() : kNone;
}

std::optional<std::int64_t> GCodeViewer::activeLine() const { return model_->activeLine(); }

// Gathers the controllers' state and the shown operation's place in the job; the choice between
// them is left to resolveActiveLine.
ActiveLineQuery GCodeViewer::activeLineQuery() const {
  ActiveLineQuery query;
  query.isImportedProgram = inputs_.isImportedProgram;
  query.selectedLine = preview_.selectedGcodeLine();
  query.simTime = simulation_.simTime();
  if (const auto& update = simulation_.currentUpdate()) {
    query.hasFrame = true;
    query.frameMoveIndex = update->frame.moveIndex;
  }
  // The simulation runs every operation of a job one after another; the
  // shown program is one of them, so its lines start at its own offset.
  if (inputs_.operations && !inputs_.operations->empty()) {
    const auto& ops = *inputs_.operations;
    // A negative index becomes 0 and one past the end becomes the last operation. The list is
    // known not to be empty here, so size() - 1 cannot wrap. With 100, 40 and 60 moves and index
    // 1, the offset is 100, the count is 40, and it is not the last operation.
    const std::size_t shown =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, inputs_.selectedOperationIndex)), ops.size() - 1);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < shown; ++i) offset += static_cast<std::int64_t>(ops[i].toolpath.moves.size());
    query.moveOffset = offset;
    query.operationMoves = static_cast<std::int64_t>(ops[shown].toolpath.moves.size());
    query.isLastOperation = shown + 1 == ops.size();
  }
  return query;
}

// Called for every change of either controller, so it does little when the line stays the same: no
// row is repainted and syncActiveLineScroll returns at once.
void GCodeViewer::refreshActiveLine() {
  const std::optional<std::int64_t> line = resolveActiveLine(activeLineQuery(), moveLineNumbers());
  const std::optional<std::int64_t> old = model_->activeLine();
  if (old != line) {
    // The two rows are repainted directly: a model change report costs a
    // pass over every row of a long listing in the view.
    model_->setActiveLine(line, false);
    repaintLine(old);
    repaintLine(line);
  }
  // Outside the test above on purpose: after a new program the lit number may equal the old one,
  // yet the view has gone back to the top and must scroll again. lastActiveLine_, reset with the
  // listing, tells the two cases apart.
  syncActiveLineScroll(line);
}

void GCodeViewer::repaintLine(std::optional<std::int64_t> line) {
  // The old line may belong to a longer program that has just been replaced.
  if (!line || *line < 1 || *line > model_->rowCount()) return;
  list_->update(model_->index(static_cast<int>(*line - 1)));
}

void GCodeViewer::syncActiveLineScroll(std::optional<std::int64_t> line) {
  if (line == lastActiveLine_) return;
  lastActiveLine_ = line;
  if (!line) return;
  // A tapped row is already under the pointer, so the list must not jump away from it. The mark is
  // used up once, and a later return to the same line scrolls as usual.
  if (line == tappedLine_) {
    tappedLine_.reset();
    return;
  }
  // After the frame that lit the line; dropped when another line came since.
  const std::int64_t target = *line;
  // Passing this as the context cancels the call if the viewer is destroyed first.
  QTimer::singleShot(0, this, [this, target] {
    if (lastActiveLine_ == target) scrollToLine(target);
  });
}

void GCodeViewer::scrollToLine(std::int64_t line) {
  QScrollBar* bar = list_->verticalScrollBar();
  const int height = list_->viewport()->height();
  // Without a height, as before the first layout, or without a text there is nothing to scroll.
  if (!bar || height <= 0 || !listing_ || !listing_->hasText()) return;
  const std::optional<int> target = scrollTargetForLine(line, bar->value(), height, bar->maximum());
  // No target means that the line is already well inside the view, so a running simulation does
  // not move the list at each line.
  if (target) bar->setValue(*target);
}

void GCodeViewer::onRowClicked(int row) {
  if (!inputs_.onLineTap || row < 0) return;
  const std::int64_t line = row + 1;
  // Set before the handler runs, because the handler may change the preview's selection and so
  // bring refreshActiveLine here before it returns.
  tappedLine_ = line;
  // Called through a copy: the handler may lead to setInputs, which replaces inputs_ and would
  // destroy the function while it runs.
  const auto tap = inputs_.onLineTap;
  tap(line);
}

// Gives true at once when nothing is pending, else the user's answer. The action is taken by value
// so that it lives in the coroutine across the wait.
QCoro::Task<bool> GCodeViewer::confirmIfStale(std::string action) {
  if (!inputs_.hasPendingChanges) co_return true;
  QCoro::Task<bool> asked = services_.confirmStaleProgram(this, action);
  const bool confirmed = co_await asked;
  co_return confirmed;
}

QCoro::Task<> GCodeViewer::copyGCode() {
  QPointer<GCodeViewer> self = this;
  // Holding the text keeps the program that was shown at the click, even if new inputs arrive
  // while the question is open.
  const std::shared_ptr<const std::string> text = inputs_.gcode;
  QCoro::Task<bool> asked = confirmIfStale("copy");
  const bool go = co_await asked;
  // The viewer is tested before any member is touched, since it may have been destroyed during the
  // wait.
  if (!self || !go) co_return;
  const QString copied = text ? QString::fromStdString(*text) : QString();
  services_.setClipboardText(copied);
  services_.showNotice(this, QStringLiteral("G-Code copied to clipboard"), NoticeKind::info);
}

QCoro::Task<> GCodeViewer::exportGCode() {
  const std::shared_ptr<const std::string> text = inputs_.gcode;
  // A missing or empty program ends here, before any question or file dialog.
  if (!text || text->empty()) co_return;
  QPointer<GCodeViewer> self = this;
  // The viewer may close while the dialog is open; the services outlive it.
  ConsoleServices& services = services_;
  // Copied before the first wait for the same reason as the text, so that name and content belong
  // together.
  const std::string fileName = inputs_.exportFileName;
  QCoro::Task<bool> asked = confirmIfStale("export");
  const bool go = co_await asked;
  if (!self || !go) co_return;
  // The extension is handed over separately, so the name goes without it: "sign_finish.nc" is
  // passed as "sign_finish" and "nc".
  const std::string base = exportBaseName(fileName);
  // A copy of the bytes, moved into the save call, so saving does not depend on the shared string.
  QByteArray bytes(text->data(), static_cast<qsizetype>(text->size()));
  QCoro::Task<Result<std::optional<QString>>> saving = saveDocumentFile(services, this, std::move(bytes), "nc", base);
  const Result<std::optional<QString>> saved = co_await saving;
  // Checked again, since this second wait can outlast the viewer too; the notices below need it as
  // their parent.
  if (!self) co_return;
  if (!saved) {
    services.showNotice(this, QStringLiteral("Failed to export G-Code: ") + QString::fromStdString(saved.error()),
                        NoticeKind::error);
    co_return;
  }
  // Saving succeeded but gave no path: it ends quietly, with no notice and no export counted.
  if (!saved.value()) co_return;
  // Reached only with a path in hand, so failed or pathless saves do not enter the log or the
  // review count.
  services.logExportEvent();
  services.showNotice(this, QStringLiteral("G-Code exported successfully"), NoticeKind::success);
  services.recordExportForReview();
}

void GCodeViewer::sendToMachine() {
  // The guide is told first and without regard to a handler, so its step does not wait for the
  // send routine.
  guide_.sentToMachine();
  if (inputs_.onSendToMachine) {
    // Copied as in onRowClicked, because sending may replace the inputs; nothing of the viewer is
    // used after the call.
    const auto send = inputs_.onSendToMachine;
    send();
  }
}

}  // namespace carvolane::app
