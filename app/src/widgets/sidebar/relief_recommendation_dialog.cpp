/*
 * Asks for roughing and finishing values that suit the document's relief, shows them beside the
 * current ones and applies them on request. The model holds the state: request() takes a snapshot
 * of the inputs with their revision and a request number, onAnswer() accepts the newest number
 * only, and apply() gives the document the proposal with that revision. The dialog builds its
 * widgets once, and refresh() rewrites them from the model on each changed signal. close() ends
 * the model's work, so late answers and later calls have no effect.
 */
#include "widgets/sidebar/relief_recommendation_dialog.hpp"

#include <utility>

#include "common/number_text.hpp"
#include "controllers/document_controller.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "widgets/motion_policy.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/dialog_barrier.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app {

namespace {

// The dialog is 40 px wider than its column: 24 go to the 12 px margins on both sides, and 16 are
// left for the scroll bar.
constexpr int kDialogMaxWidth = 480;
constexpr int kColumnWidth = 440;

const QString kDash = QStringLiteral("\u2014");

QString q(const std::string& s) { return QString::fromStdString(s); }
// Sizes of cutters: "6.0", "3.175".
QString size(double mm) { return q(text::shortest_real(mm)); }
QString mm3(double mm) { return q(text::fixed(mm, 3)); }

}  // namespace

ReliefRecommendAction defaultReliefRecommendAction(std::shared_ptr<const EngineCamBackend> engine) {
  // The action keeps a share in the engine, so it can be called for as long as someone holds it.
  return [engine](const ReliefDefinition& definition, GeneratorSettings settings, std::string quality) {
    return ReliefService(*engine).recommend(definition, std::move(settings), std::move(quality));
  };
}

QString reliefToolKindText(ToolType type) {
  // There is no default case, so a compiler can warn when a tool type is added here without a
  // text. A value outside the list gives an empty string.
  switch (type) {
    case ToolType::flat: return QStringLiteral("flat");
    case ToolType::ballNose: return QStringLiteral("ball nose");
    case ToolType::vBit: return QStringLiteral("v-bit");
    case ToolType::chamfer: return QStringLiteral("chamfer");
    case ToolType::bullNose: return QStringLiteral("bull nose");
    case ToolType::taperedBallNose: return QStringLiteral("tapered ball nose");
  }
  return {};
}

// ---- Model ----

ReliefRecommendationModel::ReliefRecommendationModel(DocumentController& document, ReliefRecommendAction recommend,
                                                     QObject* parent)
    : QObject(parent), document_(document), recommend_(std::move(recommend)), settings_(document.settings()) {
  // The handle is kept so that close() can cut exactly this connection while the model still
  // exists.
  documentConnection_ =
      connect(&document_, &DocumentController::changed, this, &ReliefRecommendationModel::onDocumentChanged);
}

// Harmless after the dialog has closed the model, since a second close() returns at once.
ReliefRecommendationModel::~ReliefRecommendationModel() { close(); }

// Starts over with the inputs as they are now. The dialog's opening, a new quality and Recalculate
// all come through here, and whatever was shown before is dropped.
void ReliefRecommendationModel::request() {
  if (closed_) return;
  std::optional<ReliefDefinition> definition;
  auto surface = document_.relief().reliefSurface();
  if (surface && *surface) definition = **surface;
  // Revision, settings and finishing values are taken together. The summaries and the Current
  // column read this snapshot and not the document, so a proposal stands beside the values it was
  // worked out from.
  askedRevision_ = document_.generationRevision();
  settings_ = document_.settings();
  finishing_ = definition ? definition->machining().finishing : std::nullopt;
  // Retires a question that is still out: if request 1 is running, the number becomes 2 and answer
  // 1 no longer matches. This comes before the checks below, so a refused request retires the
  // older one too.
  ++request_;
  recommendation_.reset();
  message_.reset();
  stale_ = false;
  // Nothing is sent to the engine without a surface and finishing values, or while a finishing
  // edit is still pending. The user gets a message in place of a proposal.
  if (!definition || !finishing_ || document_.relief().hasPendingReliefFinishing() || !recommend_) {
    message_ = QStringLiteral("Enter valid roughing and finishing settings first.");
    busy_ = false;
    emit changed();
    return;
  }
  busy_ = true;
  emit changed();
  // Copied for the callback, since request_ may have moved on by the time the answer comes.
  const std::int64_t asked = request_;
  // The answer may arrive at once (a finished task): the state above is
  // already that of a running request.
  QCoro::connect(recommend_(*definition, settings_, quality_), this,
                 [this, asked](const EngineResult<ReliefRecommendation>& answer) { onAnswer(asked, answer); });
}

void ReliefRecommendationModel::onAnswer(std::int64_t asked, const EngineResult<ReliefRecommendation>& answer) {
  // An outdated answer leaves busy_ alone, because that flag belongs to the newest request.
  if (closed_ || asked != request_) return;
  busy_ = false;
  if (!answer) {
    message_ = q(answer.text());
  } else if (document_.generationRevision() == askedRevision_) {
    recommendation_ = *answer;
  } else {
    stale_ = true;
  }
  emit changed();
}

// Asks again at once, with no separate confirmation. The answer for the former quality is turned
// away by its number.
void ReliefRecommendationModel::setQuality(const std::string& quality) {
  if (closed_) return;
  quality_ = quality;
  request();
}

bool ReliefRecommendationModel::apply() {
  if (closed_ || !canApply()) return false;
  // A copy, because applying changes the document; if its signal arrives during the call,
  // onDocumentChanged() resets recommendation_ while the proposal is still being read.
  const ReliefRecommendation proposal = *recommendation_;
  // The revision goes along so that the document can refuse a proposal made for other inputs. A
  // refusal is treated like a change: the proposal is dropped and the model turns stale, which
  // brings up Recalculate.
  if (document_.relief().applyReliefRecommendation(proposal, askedRevision_)) return true;
  stale_ = true;
  recommendation_.reset();
  emit changed();
  return false;
}

// Final and repeatable: request(), setQuality() and apply() do nothing afterwards. No changed
// signal goes out, because this also runs from destructors, where the dialog must not be redrawn.
void ReliefRecommendationModel::close() {
  if (closed_) return;
  closed_ = true;
  disconnect(documentConnection_);
  // Gives a question still under way an outdated number, in addition to the closed_ check in
  // onAnswer().
  ++request_;
  busy_ = false;
}

void ReliefRecommendationModel::onDocumentChanged() {
  // A change that keeps the revision leaves the proposal valid, so it stays on show.
  if (closed_ || document_.generationRevision() == askedRevision_) return;
  // Already stale with nothing left to drop, so a run of edits causes one redraw and not one per
  // edit.
  if (stale_ && !recommendation_) return;
  // This can happen while a question is out. The stale strip then shows together with the busy row
  // until the answer comes.
  stale_ = true;
  recommendation_.reset();
  emit changed();
}

// Empty when the snapshot has no finishing settings, which lets callers print a dash where a
// number would stand.
std::optional<double> ReliefRecommendationModel::finishingValue(const char* key) const {
  if (!finishing_) return std::nullopt;
  return finishing_->value(key);
}

QString ReliefRecommendationModel::roughingSummary() const {
  return QStringLiteral("Roughing: ") + size(settings_.tool.diameter) + QStringLiteral(" mm ") +
         reliefToolKindText(settings_.tool.toolType);
}

QString ReliefRecommendationModel::finishingSummary() const {
  const std::optional<double> diameter = finishingValue("diameter");
  const std::optional<double> taper = finishingValue("taper_angle");
  QString kind = QStringLiteral("ball nose");
  // A missing taper angle or one of 0 means a plain ball nose. A 6 mm cutter without taper reads
  // "Finishing: 6.0 mm ball nose".
  if (taper && *taper > 0) {
    kind =
        QStringLiteral("tapered ball nose (tip radius ") + size(*finishingValue("tip_radius")) + QStringLiteral(" mm)");
  }
  return QStringLiteral("Finishing: ") + (diameter ? size(*diameter) : kDash) + QStringLiteral(" mm ") + kind;
}

std::vector<ReliefRecommendationModel::Row> ReliefRecommendationModel::rows() const {
  const auto current = [this](const char* key) {
    const std::optional<double> v = finishingValue(key);
    return v ? mm3(*v) : kDash;
  };
  // A stored 0 means the stepover is chosen automatically, so the table shows the word and not
  // 0.000.
  const double roughingStepover = settings_.tool.stepover;
  std::vector<Row> out = {
      {QStringLiteral("Roughing stepover"),
       roughingStepover == 0 ? QStringLiteral("Automatic") : mm3(roughingStepover),
       {}},
      {QStringLiteral("Roughing pass depth"), mm3(settings_.maxDepthPerPass), {}},
      {QStringLiteral("Stepover"), current("stepover"), {}},
      {QStringLiteral("Finishing pass depth"), current("pass_depth"), {}},
      {QStringLiteral("Stock to leave"), current("allowance"), {}},
  };
  if (recommendation_) {
    const ReliefRecommendation& r = *recommendation_;
    // Must keep the order of the rows above, because the loop pairs the two by index and runs over
    // all rows: a row added there needs its value here. Without a proposal the last column stays
    // empty.
    const double proposed[] = {r.roughingStepover, r.roughingPassDepth, r.finishingStepover, r.finishingPassDepth,
                               r.finishingAllowance};
    for (std::size_t i = 0; i < out.size(); ++i) out[i].proposed = mm3(proposed[i]);
  }
  return out;
}

QString ReliefRecommendationModel::scallopText() const {
  if (!recommendation_) return {};
  return QStringLiteral("Flat-surface scallop estimate: ") + mm3(recommendation_->scallopEstimate) +
         QStringLiteral(" mm");
}

// ---- Dialog ----

namespace {

QLabel* note(const QString& text, QWidget* parent, const QColor& colour) {
  auto* l = new QLabel(text, parent);
  // The notes are longer than the fixed column is wide, and without wrapping they would be cut
  // off.
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(sidebar::cssColor(colour)));
  return l;
}

QFrame* strip(QWidget* parent, const QColor& tint, const QColor& edge) {
  auto* f = new QFrame(parent);
  f->setObjectName(QStringLiteral("reliefRecommendStrip"));
  // The rule names the object because QLabel is itself a QFrame: a plain QFrame selector would
  // draw the border and background around the labels inside as well. HexArgb keeps the tint's
  // alpha, which a plain colour name would lose.
  f->setStyleSheet(QStringLiteral("QFrame#reliefRecommendStrip { background: %1; border: 1px solid %2;"
                                  " border-radius: 8px; }")
                       .arg(tint.name(QColor::HexArgb), sidebar::cssColor(edge)));
  return f;
}

// Works on its own copy, so the shared sidebar colours stay unchanged.
QColor withAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

}  // namespace

ReliefRecommendationDialog::ReliefRecommendationDialog(DocumentController& document, ReliefRecommendAction recommend,
                                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("reliefRecommendationDialog"));
  setWindowTitle(QStringLiteral("Recommend roughing & finishing"));
  setModal(true);
  // The order matters from here on. build() reads the model's quality, so the model comes first.
  // request() emits changed before it returns, and refresh() writes to the widgets, so they must
  // exist before the signal is connected and the first question is asked.
  model_ = new ReliefRecommendationModel(document, std::move(recommend), this);
  build();
  connect(model_, &ReliefRecommendationModel::changed, this, &ReliefRecommendationDialog::refresh);
  model_->request();
  refresh();
}

// The model is a child and is deleted later, in the base class destructor. Closing it now keeps an
// answer from reaching a dialog that is already partly gone.
ReliefRecommendationDialog::~ReliefRecommendationDialog() { model_->close(); }

void ReliefRecommendationDialog::build() {
  const sidebar::SidebarColors& c = sidebar::sidebarColors();
  setMaximumWidth(kDialogMaxWidth);
  setStyleSheet(
      QStringLiteral("QDialog#reliefRecommendationDialog { background: %1; }").arg(sidebar::cssColor(c.surface)));

  auto* outer = new QVBoxLayout(this);
  // The column keeps its width beside the scroll bar within the dialog's.
  outer->setContentsMargins(12, 20, 12, 16);
  outer->setSpacing(12);

  auto* title = new QLabel(windowTitle(), this);
  title->setObjectName(QStringLiteral("reliefRecommendTitle"));
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 600;").arg(sidebar::cssColor(c.text)));
  outer->addWidget(title);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The column has a fixed width that fits beside the vertical bar, so sideways scrolling is not
  // needed.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // The viewport would otherwise paint its own background over the dialog's surface colour.
  scroll->viewport()->setAutoFillBackground(false);
  // Created without a parent; the scroll area takes ownership in setWidget() further down.
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("reliefRecommendColumn"));
  column->setFixedWidth(kColumnWidth);
  column->setStyleSheet(QStringLiteral("QWidget#reliefRecommendColumn { background: transparent; }"));
  auto* body = new QVBoxLayout(column);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(12);

  // The two cutters the proposal is for.
  auto* summary = strip(column, withAlpha(c.primaryTint, 255), c.outline);
  auto* summaryLayout = new QVBoxLayout(summary);
  summaryLayout->setContentsMargins(12, 10, 12, 10);
  summaryLayout->setSpacing(4);
  roughing_ = new QLabel(summary);
  finishing_ = new QLabel(summary);
  for (QLabel* l : {roughing_, finishing_}) {
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(sidebar::cssColor(c.text)));
    summaryLayout->addWidget(l);
  }
  body->addWidget(summary);

  // The first text of each pair is the value passed on to the recommend action, the second is what
  // the user reads. Changing the first changes the request.
  quality_ = new inputs::AdaptiveDropdown({{QVariant(QStringLiteral("fast")), QStringLiteral("Fast")},
                                           {QVariant(QStringLiteral("balanced")), QStringLiteral("Balanced")},
                                           {QVariant(QStringLiteral("fine")), QStringLiteral("Fine")}},
                                          column);
  quality_->setObjectName(QStringLiteral("reliefRecommendQuality"));
  quality_->setLabel(QStringLiteral("Surface quality"));
  // Set before the signal is connected, so filling in the starting value cannot set off a request.
  quality_->setValue(QVariant(QString::fromStdString(model_->quality())));
  connect(quality_, &inputs::AdaptiveDropdown::selected, this, [this](const QVariant& value) {
    // An invalid value means no choice was made, and the current quality stays.
    if (value.isValid()) model_->setQuality(value.toString().toStdString());
  });
  body->addWidget(quality_);

  body->addWidget(note(QStringLiteral("Geometry-based starting points for your selected cutters. Feed rates, RPM, "
                                      "spindle delay and cutter dimensions stay unchanged. Pass depths will not "
                                      "increase."),
                       column, c.muted));

  busyRow_ = new QWidget(column);
  auto* busy = new QHBoxLayout(busyRow_);
  busy->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new QProgressBar(busyRow_);
  // Still while motion is reduced.
  if (MotionPolicy::animationsEnabled()) {
    // QProgressBar shows an endless animation when both ends of its range are 0. The other branch
    // draws a bar that stands at 1 of 3.
    spinner->setRange(0, 0);
  } else {
    spinner->setRange(0, 3);
    spinner->setValue(1);
  }
  spinner->setTextVisible(false);
  spinner->setFixedSize(48, 6);
  busy->addWidget(spinner);
  busy->addWidget(note(QStringLiteral("Analyzing relief geometry..."), busyRow_, c.text), 1);
  body->addWidget(busyRow_);

  auto* stale = strip(column, withAlpha(c.warning, 40), c.warning);
  staleStrip_ = stale;
  auto* staleLayout = new QHBoxLayout(stale);
  staleLayout->setContentsMargins(12, 8, 8, 8);
  staleLayout->addWidget(note(QStringLiteral("Settings changed. Recalculate before applying."), stale, c.text), 1);
  recalculate_ = new QPushButton(QStringLiteral("Recalculate"), stale);
  recalculate_->setObjectName(QStringLiteral("reliefRecalculate"));
  // request() clears the stale flag, so the strip that holds this button disappears with the
  // click.
  connect(recalculate_, &QPushButton::clicked, this, [this] { model_->request(); });
  staleLayout->addWidget(recalculate_);
  body->addWidget(stale);

  message_ = new QLabel(column);
  message_->setObjectName(QStringLiteral("reliefRecommendMessage"));
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("QLabel#reliefRecommendMessage { color: %1; background: %2;"
                                         " border: 1px solid %1; border-radius: 8px; padding: 8px 12px; }")
                              .arg(sidebar::cssColor(c.error), withAlpha(c.error, 30).name(QColor::HexArgb)));
  body->addWidget(message_);

  // The proposal: the table, the scallop strip and the closing note.
  result_ = new QWidget(column);
  auto* resultLayout = new QVBoxLayout(result_);
  resultLayout->setContentsMargins(0, 0, 0, 0);
  resultLayout->setSpacing(10);
  table_ = new QWidget(result_);
  table_->setObjectName(QStringLiteral("reliefRecommendTable"));
  auto* grid = new QGridLayout(table_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(0, 1);
  const QString headers[] = {QStringLiteral("Setting"), QStringLiteral("Current\n(mm)"), QStringLiteral("New\n(mm)")};
  // Row 0 holds the headers and rows 1 to 5 the settings, so entry i of the model's rows() belongs
  // in cells_[i + 1].
  cells_.assign(6, std::vector<QLabel*>(3, nullptr));
  for (int col = 0; col < 3; ++col) {
    auto* h = new QLabel(headers[col], table_);
    h->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(sidebar::cssColor(c.muted)));
    h->setAlignment(col == 0 ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignRight | Qt::AlignBottom);
    grid->addWidget(h, 0, col);
    cells_[0][col] = h;
  }
  // The five rows here must match the number that rows() returns, since refresh() indexes the
  // cells by it without a bounds check.
  for (int row = 1; row <= 5; ++row) {
    for (int col = 0; col < 3; ++col) {
      auto* l = new QLabel(table_);
      if (col == 2) {
        l->setStyleSheet(QStringLiteral("color: %1; background: %2; font-weight: 600; border-radius: 4px;"
                                        " padding: 2px 6px;")
                             .arg(sidebar::cssColor(c.onSecondaryContainer), sidebar::cssColor(c.secondaryContainer)));
      } else {
        l->setStyleSheet(QStringLiteral("color: %1; padding: 2px 0px;").arg(sidebar::cssColor(c.text)));
      }
      l->setAlignment(col == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(l, row, col);
      cells_[row][col] = l;
    }
  }
  resultLayout->addWidget(table_);

  auto* scallopStrip = strip(result_, withAlpha(c.primary, 24), c.outline);
  auto* scallopLayout = new QVBoxLayout(scallopStrip);
  scallopLayout->setContentsMargins(12, 8, 12, 8);
  scallopLayout->setSpacing(2);
  scallop_ = new QLabel(scallopStrip);
  scallop_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(sidebar::cssColor(c.text)));
  scallopLayout->addWidget(scallop_);
  scallopLayout->addWidget(note(QStringLiteral("Slopes and inaccessible detail can leave more stock; inspect Tool "
                                               "reach in the 3D tab."),
                                scallopStrip, c.muted));
  resultLayout->addWidget(scallopStrip);
  resultLayout->addWidget(note(QStringLiteral("Uses parallel finishing. Verify feeds, RPM and cutting depth for your "
                                              "material and machine before cutting."),
                               result_, c.muted));
  body->addWidget(result_);
  body->addStretch(1);
  // Comes after the column has its layout and content, because Qt wants the layout in place before
  // the widget is handed over.
  scroll->setWidget(column);
  // Room for the column, the style's scroll bar and 2 px to spare. With a 14 px bar this is 456,
  // just the 480 of the dialog less its two 12 px margins.
  scroll->setMinimumWidth(kColumnWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("reliefRecommendCancel"));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel_);
  apply_ = new QPushButton(QStringLiteral("Apply recommendations"), this);
  apply_->setObjectName(QStringLiteral("reliefRecommendApply"));
  // Enter presses this button, and has no effect while refresh() keeps it disabled.
  apply_->setDefault(true);
  connect(apply_, &QPushButton::clicked, this, [this] {
    // When the document refuses the proposal the dialog stays open, and the signal from apply()
    // brings up the stale strip.
    if (model_->apply()) accept();
  });
  buttons->addWidget(apply_);
  outer->addLayout(buttons);
  resize(kDialogMaxWidth, 680);
}

QLabel* ReliefRecommendationDialog::tableCell(int row, int column) const {
  // Row 0 is the header row. A position outside the table gives null, which the caller has to
  // check for.
  if (row < 0 || row >= static_cast<int>(cells_.size()) || column < 0 || column > 2) return nullptr;
  return cells_[row][column];
}

// Sets the visibility of each part on every call and not just what changed, so it can run at any
// time after build() and in any state of the model.
void ReliefRecommendationDialog::refresh() {
  const ReliefRecommendationModel& m = *model_;
  roughing_->setText(m.roughingSummary());
  finishing_->setText(m.finishingSummary());
  busyRow_->setVisible(m.busy());
  // One strip at a time: stale before a message before the proposal.
  staleStrip_->setVisible(m.stale());
  message_->setVisible(!m.stale() && m.message().has_value());
  if (m.message()) message_->setText(*m.message());
  // Just after a valid request() the model is neither stale nor holds a message or proposal, so
  // the busy row stands alone.
  const bool showResult = !m.stale() && !m.message() && m.recommendation().has_value();
  result_->setVisible(showResult);
  // The rows are written even while the table is hidden, so no old proposal is left in the cells
  // when it appears again.
  const auto rows = m.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    cells_[i + 1][0]->setText(rows[i].label);
    cells_[i + 1][1]->setText(rows[i].current);
    cells_[i + 1][2]->setText(rows[i].proposed);
  }
  scallop_->setText(m.scallopText());
  apply_->setEnabled(m.canApply());
}

void ReliefRecommendationDialog::done(int result) {
  // Accepting and rejecting both end in done(). The model is closed before the base class hides
  // the dialog and emits finished, so an answer still on its way is ignored.
  model_->close();
  QDialog::done(result);
}

ReliefRecommendationDialog* openReliefRecommendationDialog(DocumentController& document,
                                                           ReliefRecommendAction recommend, QWidget* parent) {
  auto* dialog = new ReliefRecommendationDialog(document, std::move(recommend), parent);
  // The dialog deletes itself once finished, so the returned pointer is valid only until then.
  // deleteLater() waits for the event loop, because finished is emitted from within the dialog's
  // own code.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  openOverWindow(dialog);
  return dialog;
}

}  // namespace carvolane::app
