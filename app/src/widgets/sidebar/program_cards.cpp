/*
 * Builds two sidebar cards: one picks the dialect for generated G-code, the other shows whether an
 * opened program's setup is confirmed and what problems it has. Both redraw on the document's
 * changed signal and send user choices back through choosePostProcessor or the
 * ImportedProgramModel. The second card also scrolls a new problem into view. For that, refresh
 * sets sightPending_ and queues a scroll, and event repeats the scroll on moves and resizes until
 * a paint ends the pursuit. shownError_ and shownIssues_ hold what was last displayed and so
 * decide what counts as new.
 */
#include "widgets/sidebar/program_cards.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/sidebar/sidebar_inputs.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

namespace carvolane::app::sidebar {

namespace {

// A broken program can report a problem on every line; the card lists the
// first ones and counts the rest, so a huge file cannot flood the panel.
constexpr std::size_t kMaxIssueRows = 200;

// A row that reports a click when it has a handler.
class IssueRow : public QWidget {
 public:
  // An empty click function makes a plain row: the cursor stays as it is and the clickable
  // property is false. The cast is needed because std::function converts to bool only explicitly.
  IssueRow(const ProgramDiagnostic& issue, std::function<void()> click, QWidget* parent)
      : QWidget(parent), click_(std::move(click)) {
    const SidebarColors& c = sidebarColors();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* icon = new QLabel(issue.isError ? QStringLiteral("⛔") : QStringLiteral("⚠"), this);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(issue.isError ? c.error : c.warning)));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(ImportedProgramModel::issueText(issue), this);
    text->setObjectName(QStringLiteral("issueText"));
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    if (click_) setCursor(Qt::PointingHandCursor);
    setProperty("clickable", static_cast<bool>(click_));
  }
  // Shared by the mouse handler and ImportedProgramCard::clickIssue, so both take the same path.
  void click() {
    if (click_) click_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) click();
  }

 private:
  std::function<void()> click_;
};

}  // namespace

PostProcessorCard::PostProcessorCard(DocumentController& document, QWidget* parent)
    : SidebarCard(QStringLiteral("G-Code Post-Processor"), false, parent), document_(document) {
  setObjectName(QStringLiteral("postProcessorCard"));
  QWidget* body = content();
  auto* captionRow = new QHBoxLayout;
  captionRow->addWidget(new QLabel(QStringLiteral("Target Dialect"), body));
  captionRow->addWidget(makeHelpButton(
      QStringLiteral("G-Code Dialect"),
      QStringLiteral("Select the post-processor to format generated G-code specifically for your CNC controller."),
      body));
  captionRow->addStretch(1);
  contentLayout()->addLayout(captionRow);
  std::vector<SidebarChoice> items;
  for (const DialectEntry& entry : dialectTable()) {
    // The dialect's enum value serves as the choice id, which lets onChanged cast the id back and
    // refresh select the entry by casting the other way.
    items.push_back({static_cast<int>(entry.value),
                     QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size())),
                     {}});
  }
  dialect_ = new SidebarDropdownField(QString(), items, {}, body);
  dialect_->setObjectName(QStringLiteral("dialectDropdown"));
  dialect_->onChanged = [this](std::optional<int> v) {
    choosePostProcessor(document_,
                        v ? std::optional<PostProcessorType>(static_cast<PostProcessorType>(*v)) : std::nullopt);
  };
  contentLayout()->addWidget(dialect_);
  auto* info = new QFrame(body);
  info->setObjectName(QStringLiteral("dialectInfo"));
  const SidebarColors& c = sidebarColors();
  info->setStyleSheet(
      QStringLiteral("QFrame#dialectInfo { background: %1; border-radius: 6px; }").arg(cssColor(c.primaryTint)));
  auto* infoLayout = new QVBoxLayout(info);
  auto* heading = new QLabel(QStringLiteral("Dialect Info"), info);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  infoLayout->addWidget(heading);
  description_ = new QLabel(info);
  description_->setWordWrap(true);
  infoLayout->addWidget(description_);
  contentLayout()->addWidget(info);
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// The dropdown, the description and the summary are all derived from the one stored dialect, so
// they cannot disagree after a refresh.
void PostProcessorCard::refresh() {
  const PostProcessorType type = document_.settings().postProcessor;
  const DialectEntry& entry = dialectEntry(type);
  dialect_->setValue(static_cast<int>(type));
  description_->setText(QString::fromUtf8(entry.description));
  setSummary(QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size())));
}

ImportedProgramCard::ImportedProgramCard(DashboardCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), model_(coordinator), document_(coordinator.document()) {
  setObjectName(QStringLiteral("importedProgramCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new SidebarCard(QStringLiteral("Imported Program Setup"), true, this);
  outer->addWidget(card_);
  QWidget* body = card_->content();
  const SidebarColors& c = sidebarColors();
  auto* note =
      new QLabel(QStringLiteral("Original G-code is preserved. Sidebar changes affect simulation only."), body);
  note->setWordWrap(true);
  QFont small = note->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  note->setFont(small);
  note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.muted)));
  card_->contentLayout()->addWidget(note);
  confirm_ = new QCheckBox(QStringLiteral("Stock and cutter match my setup"), body);
  // clicked is not emitted by setChecked, so a refresh cannot confirm the setup on the user's
  // behalf.
  connect(confirm_, &QCheckBox::clicked, this, [this](bool on) { model_.setConfirmed(on); });
  card_->contentLayout()->addWidget(confirm_);
  error_ = new QLabel(body);
  error_->setWordWrap(true);
  error_->setObjectName(QStringLiteral("importedError"));
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
  card_->contentLayout()->addWidget(error_);
  success_ = new QWidget(body);
  auto* successRow = new QHBoxLayout(success_);
  successRow->setContentsMargins(0, 0, 0, 0);
  auto* check = new QLabel(QStringLiteral("✔"), success_);
  check->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.success)));
  successRow->addWidget(check);
  successRow->addWidget(new QLabel(QStringLiteral("No setup or motion issues detected."), success_), 1);
  card_->contentLayout()->addWidget(success_);
  issuesBox_ = new QWidget(body);
  auto* issues = new QVBoxLayout(issuesBox_);
  issues->setContentsMargins(0, 0, 0, 0);
  issues->setSpacing(2);
  card_->contentLayout()->addWidget(issuesBox_);
  connect(&document_, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  refresh();
}

// Runs on each document change. While the card is not shown it returns early and leaves the rows
// and the remembered error and issues untouched, so the same problems do not count as new when it
// is shown again.
void ImportedProgramCard::refresh() {
  const bool shown = model_.isShown();
  card_->setVisible(shown);
  setVisible(shown);
  if (!shown) return;
  {
    const QSignalBlocker block(confirm_);
    confirm_->setChecked(model_.confirmed());
  }
  const auto error = model_.errorText();
  error_->setText(error.value_or(QString()));
  error_->setVisible(error.has_value());
  success_->setVisible(model_.showsSuccess());
  std::vector<ProgramDiagnostic> issues = model_.issues();
  // The card sits below the material and tool cards: a reason that appears
  // here is brought into sight, or nobody learns why the view stays empty.
  const bool newReason = (error && error != shownError_) || (issues != shownIssues_ && !issues.empty());
  // Overwritten only after newReason has been worked out, as that test needs the previous error.
  // An error that goes away is not a new reason, but a changed text is.
  shownError_ = error;
  if (issues != shownIssues_) {
    // Hiding and unparenting take the old rows off the list at once, while deletion waits for the
    // event loop. A row's click can lead back to this refresh, and deleting directly could then
    // destroy the row whose handler is still running.
    for (QWidget* row : rows_) {
      row->hide();
      row->setParent(nullptr);
      row->deleteLater();
    }
    rows_.clear();
    // A program can report many problems; the list shows them all but only
    // builds its rows again when they change.
    std::size_t made = 0;
    for (const ProgramDiagnostic& issue : issues) {
      // The counter is compared before it is raised, so the 201st issue ends the loop. With 250
      // issues the card gets 200 rows and a last line saying 50 more; with exactly 200 there is no
      // such line.
      if (made++ == kMaxIssueRows) {
        auto* more = new QLabel(
            QStringLiteral("… and ") + QString::number(issues.size() - kMaxIssueRows) + QStringLiteral(" more"),
            issuesBox_);
        issuesBox_->layout()->addWidget(more);
        // The counting label joins rows_ too, so it is removed with the others on the next rebuild
        // and the scroll takes it in as the end of the list.
        rows_.push_back(more);
        break;
      }
      std::function<void()> click;
      if (ImportedProgramModel::isClickable(issue)) {
        // The line number is copied for the handler, because a reference to the issue would dangle
        // once the list is replaced.
        const std::uint32_t line = issue.line;
        click = [this, line] { model_.selectLine(line); };
      }
      auto* row = new IssueRow(issue, std::move(click), issuesBox_);
      issuesBox_->layout()->addWidget(row);
      rows_.push_back(row);
    }
    // The local list may be moved from here, as nothing below reads it again.
    shownIssues_ = std::move(issues);
  }
  card_->setSummary(model_.summary());
  if (newReason) {
    // The cards above are still being laid out: their sizes move this one
    // down, so it follows until it is first drawn in its settled place.
    sightPending_ = true;
    // Queued rather than called, so that layout work already under way can finish first. The card
    // as context object cancels the call if it is destroyed before then.
    QTimer::singleShot(0, this, [this] { bringReasonIntoSight(); });
  }
}

bool ImportedProgramCard::event(QEvent* event) {
  // The base class handles the event first, so the steps below act on a move, resize or paint that
  // has already been carried out.
  const bool handled = QWidget::event(event);
  if (sightPending_) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
      QTimer::singleShot(0, this, [this] { bringReasonIntoSight(); });
    } else if (event->type() == QEvent::Paint) {
      // Not from inside the paint: scrolling moves what is being drawn.
      QTimer::singleShot(0, this, [this] {
        // The flag falls only after this last scroll, since bringReasonIntoSight returns at once
        // without it. Further calls still queued then do nothing, and later scrolling by the user
        // is left alone.
        bringReasonIntoSight();
        sightPending_ = false;
      });
    }
  }
  return handled;
}

void ImportedProgramCard::bringReasonIntoSight() {
  if (!sightPending_) return;
  QScrollArea* area = nullptr;
  // Climbs to the nearest enclosing scroll area and stops there, so the card need not know how
  // deep it sits in the panel.
  for (QWidget* up = parentWidget(); up != nullptr && area == nullptr; up = up->parentWidget()) {
    area = qobject_cast<QScrollArea*>(up);
  }
  // The flag stays set here, so a card that is still hidden gets another try on its next move,
  // resize or paint.
  if (area == nullptr || !isVisible()) return;
  // Delivers the pending layout requests now; otherwise the scroll would aim at positions that are
  // about to change.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The error label stands above the rows, so it is the first line whenever it shows. isVisibleTo
  // asks about the label's own state within the card.
  QWidget* first = error_->isVisibleTo(this) ? error_ : (rows_.empty() ? nullptr : rows_.front());
  if (first == nullptr) return;
  // The whole list when it fits, else from its first line.
  if (!rows_.empty()) area->ensureWidgetVisible(rows_.back(), 0, 8);
  // Comes after the scroll to the last row, so when the list is taller than the viewport the first
  // line wins. The 8 pixels are vertical clearance.
  area->ensureWidgetVisible(first, 0, 8);
}

// An index past the end is ignored. The cast gives null for the counting label, which is no
// IssueRow, and a row without a handler does nothing.
void ImportedProgramCard::clickIssue(std::size_t row) {
  if (row >= rows_.size()) return;
  if (auto* issue = dynamic_cast<IssueRow*>(rows_[row])) issue->click();
}

}  // namespace carvolane::app::sidebar
