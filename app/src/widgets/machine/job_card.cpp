/*
 * Shows the job the machine controller holds and turns button presses into controller calls. The
 * constructor builds an empty page and a job page; refresh() then gathers controller facts into a
 * JobCardInputs, lets jobCardView() decide what is shown and enabled, and writes the answer to the
 * widgets, again on every changed signal. The flows at the end are coroutines that wait on files,
 * dialogs and controller tasks while the event loop keeps running, so the card, a dialog or the
 * controller can be destroyed during a wait. They hold QPointers and test them before going on.
 */
#include "widgets/machine/job_card.hpp"

#include "controllers/machine/machine_controller.hpp"
#include "domain/machine/gcode_validator.hpp"
#include "ground/utils/regular_file.hpp"
#include "widgets/machine/machine_style.hpp"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace carvolane::app::machine_screen {

namespace {

const QString kOpenFailed = QStringLiteral("Unable to open G-code: ");

// The "#name" selector ties the border and fill to this frame alone. A rule without a selector
// would also be taken up by the labels placed inside it, and each would draw its own border.
QFrame* outlinedBox(const QString& name, const QColor& border, const QColor& fill) {
  auto* box = new QFrame;
  box->setObjectName(name);
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                         .arg(name, tint(fill, 24), css(border)));
  return box;
}

QToolButton* roundButton(const QString& name, const QString& glyph, const QString& tip) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setText(glyph);
  b->setToolTip(tip);
  b->setFixedSize(44, 40);
  return b;
}

// The whole file, or the sentence that says why not. The size is checked
// before anything is read, and the read is bounded by it, so a file that
// grows meanwhile cannot pull more than the limit into memory.
struct ReadOutcome {
  QByteArray bytes;
  // Set exactly when the read failed, and bytes is empty then, so a caller tests this first and
  // never sees a partial program.
  std::optional<QString> failure;
};
ReadOutcome readProgram(const QString& path) {
  constexpr qint64 limit = machine::GcodeValidator::kMaxProgramBytes;
  const QString tooLarge = QStringLiteral("The program exceeds the 50 MB safety limit.");
  QFile file;
  if (Status opened = openRegularFile(file, path); !opened) return {{}, QString::fromStdString(opened.error())};
  if (file.size() > limit) return {{}, tooLarge};
  ReadOutcome out;
  // Asking for one byte more than the limit is what tells a full file from an oversized one: a
  // file of exactly the limit yields limit bytes and passes, while one that has grown yields limit
  // + 1 and is refused on the next line.
  out.bytes = file.read(limit + 1);
  if (out.bytes.size() > limit) return {{}, tooLarge};
  // A read that breaks off midway still returns the bytes it got. Without this test a truncated
  // program would pass for a whole one.
  if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
  return out;
}

}  // namespace

JobCard::JobCard(machine::MachineController& controller, MachineScreenServices services, QWidget* parent)
    : PanelCard(QStringLiteral("G-Code Job Execution"), QStringLiteral("\u2692"), parent),
      controller_(controller),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("jobCard"));
  // A card held to its size hint cuts its wrapped lines (issues, the
  // preview's stop) wherever they need more lines than the hint guessed; the
  // columns' stretch takes the spare room instead.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  loadNew_ = new QPushButton(QStringLiteral("\U0001F4C2 LOAD NEW"));
  loadNew_->setObjectName(QStringLiteral("loadNewButton"));
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle. The flow therefore has to guard itself against the card's destruction.
  connect(loadNew_, &QPushButton::clicked, this, [this] { importJob(); });
  addTrailing(loadNew_);
  pages_ = new OnePageStack;
  // The order fixes the page numbers refresh() switches between: 0 is the empty page, 1 the job
  // page.
  pages_->addPage(buildEmpty());
  pages_->addPage(buildJob());
  body()->addWidget(pages_);
  // Connected only after both pages exist, because refresh() writes to their widgets without null
  // checks. The direct call that follows fills in the first state, since no signal may come for a
  // while.
  connect(&controller_, &machine::MachineController::changed, this, &JobCard::refresh);
  refresh();
}

// Builds the page shown without a job. The icon, heading and line stay blank here; refresh() fills
// them, as the same labels serve both "nothing loaded" and "validating".
QWidget* JobCard::buildEmpty() {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  // Lines take the page's width (their text is centred), so a wrapped line
  // is measured at the width it is drawn at.
  emptyIcon_ = new QLabel;
  emptyIcon_->setAlignment(Qt::AlignCenter);
  emptyIcon_->setStyleSheet(QStringLiteral("font-size: 26px; color: %1;").arg(css(machineColors().muted)));
  col->addWidget(emptyIcon_);
  emptyHeading_ = new QLabel;
  emptyHeading_->setObjectName(QStringLiteral("emptyHeading"));
  emptyHeading_->setAlignment(Qt::AlignCenter);
  QFont bold = emptyHeading_->font();
  bold.setBold(true);
  emptyHeading_->setFont(bold);
  col->addWidget(emptyHeading_);
  emptyLine_ = new QLabel;
  emptyLine_->setObjectName(QStringLiteral("emptyLine"));
  emptyLine_->setAlignment(Qt::AlignCenter);
  emptyLine_->setWordWrap(true);
  emptyLine_->setStyleSheet(QStringLiteral("color: %1;").arg(css(machineColors().muted)));
  col->addWidget(emptyLine_);
  validating_ = new QProgressBar;
  validating_->setObjectName(QStringLiteral("validatingBar"));
  // An equal minimum and maximum of 0 puts a QProgressBar into its busy animation, which suits a
  // wait with no known length.
  validating_->setRange(0, 0);
  validating_->setTextVisible(false);
  validating_->setFixedHeight(6);
  col->addWidget(validating_);
  upload_ = new QPushButton(QStringLiteral("\U0001F4C2 UPLOAD G-CODE FILE"));
  upload_->setObjectName(QStringLiteral("uploadButton"));
  connect(upload_, &QPushButton::clicked, this, [this] { importJob(); });
  upload_->setMinimumWidth(240);
  col->addWidget(upload_, 0, Qt::AlignHCenter);
  return page;
}

// Builds the job page from top to bottom and stores the widgets that refresh() updates. The
// optional boxes (issues, storage, checkpoints, preview limit, door) are all created once here and
// later only shown or hidden, so their pointers stay valid for the card's life.
QWidget* JobCard::buildJob() {
  const MachineColors& c = machineColors();
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("jobName"));
  // The name comes from a file, and a QLabel left to itself would render text that looks like
  // markup.
  name_->setTextFormat(Qt::PlainText);
  // A small explicit minimum replaces the one the label derives from its text. Otherwise a long
  // file name would force the whole card to be at least that wide.
  name_->setMinimumWidth(10);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  titles->addWidget(name_);
  blocks_ = new QLabel;
  blocks_->setObjectName(QStringLiteral("jobBlocks"));
  blocks_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted)));
  titles->addWidget(blocks_);
  head->addLayout(titles, 1);
  badge_ = new QLabel;
  badge_->setObjectName(QStringLiteral("runStateBadge"));
  head->addWidget(badge_, 0, Qt::AlignTop);
  col->addLayout(head);

  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("jobProgressBar"));
  // A thousand steps give the bar a resolution of a tenth of a percent; refresh() scales the 0 to
  // 1 fraction to match.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  col->addWidget(bar_);
  auto* counters = new QHBoxLayout;
  // Looping over the addresses of the members creates the three counters alike. The members are
  // null until this loop has run, so their object names are set after it.
  for (QLabel** label : {&progress_, &line_, &elapsed_}) {
    *label = new QLabel;
    (*label)->setFont(monospaceFont(0.9));
    counters->addWidget(*label);
  }
  progress_->setObjectName(QStringLiteral("progressCounter"));
  line_->setObjectName(QStringLiteral("lineCounter"));
  elapsed_->setObjectName(QStringLiteral("elapsedCounter"));
  counters->addStretch(1);
  col->addLayout(counters);

  QFrame* issues = outlinedBox(QStringLiteral("issuesBox"), c.danger, c.danger);
  auto* issuesCol = new QVBoxLayout(issues);
  auto* issuesHead = new QLabel(QStringLiteral("\u26a0 VALIDATION WARNINGS"));
  issuesHead->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(css(c.danger)));
  issuesCol->addWidget(issuesHead);
  // The lines live in a widget of their own, below the heading, so that refillIssues() can empty
  // this layout completely without deleting the heading.
  issueLines_ = new QWidget;
  new QVBoxLayout(issueLines_);
  issueLines_->layout()->setContentsMargins(0, 0, 0, 0);
  issuesCol->addWidget(issueLines_);
  issues_ = issues;
  col->addWidget(issues_);

  storageBox_ = new QWidget;
  auto* storageCol = new QVBoxLayout(storageBox_);
  storageCol->setContentsMargins(0, 0, 0, 0);
  storage_ = new QCheckBox(QStringLiteral("Run from Controller Storage"));
  storage_->setObjectName(QStringLiteral("storageSwitch"));
  // The member, not the checkbox, is what showPreflight() and the public getter read. It only
  // records a wish: the start path is chosen together with whether the controller can use its
  // storage at that moment.
  connect(storage_, &QCheckBox::toggled, this, [this](bool on) {
    runFromControllerStorage_ = on;
    refresh();
  });
  storageCol->addWidget(storage_);
  auto* storageNote =
      new QLabel(QStringLiteral("Recommended for long networks or mobile platforms to bypass streaming lag."));
  storageNote->setWordWrap(true);
  storageNote->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(c.muted)));
  storageCol->addWidget(storageNote);
  col->addWidget(storageBox_);

  // No border is set here, since its colour depends on the connection; refresh() applies the style
  // whenever the box is shown.
  auto* checkpoints = new QFrame;
  checkpoints->setObjectName(QStringLiteral("checkpointBox"));
  auto* checkpointRow = new QHBoxLayout(checkpoints);
  auto* checkpointCol = new QVBoxLayout;
  auto* checkpointHead = new QLabel(QStringLiteral("Recovery Checkpoints Available"));
  checkpointHead->setFont(bold);
  checkpointCol->addWidget(checkpointHead);
  checkpointText_ = new QLabel;
  checkpointText_->setObjectName(QStringLiteral("checkpointSummary"));
  checkpointText_->setWordWrap(true);
  checkpointCol->addWidget(checkpointText_);
  checkpointRow->addLayout(checkpointCol, 1);
  restart_ = new QPushButton(QStringLiteral("\u21ba RESTART"));
  restart_->setObjectName(QStringLiteral("restartButton"));
  connect(restart_, &QPushButton::clicked, this, [this] { chooseRestart(); });
  checkpointRow->addWidget(restart_);
  checkpoints_ = checkpoints;
  col->addWidget(checkpoints_);

  QFrame* limit = outlinedBox(QStringLiteral("previewLimitBox"), c.warning, c.warning);
  auto* limitCol = new QVBoxLayout(limit);
  auto* limitHead = new QLabel(QStringLiteral("\u26a0 PREVIEW STOPPED"));
  limitHead->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(css(c.warning)));
  limitCol->addWidget(limitHead);
  previewLimitText_ = new QLabel;
  previewLimitText_->setObjectName(QStringLiteral("previewLimitText"));
  previewLimitText_->setTextFormat(Qt::PlainText);
  previewLimitText_->setWordWrap(true);
  limitCol->addWidget(previewLimitText_);
  previewLimit_ = limit;
  col->addWidget(previewLimit_);

  QFrame* door = outlinedBox(QStringLiteral("doorBox"), c.warning, c.warning);
  auto* doorRow = new QHBoxLayout(door);
  doorRow->addWidget(new QLabel(QStringLiteral("\U0001F6AA")));
  doorText_ = new QLabel;
  doorText_->setObjectName(QStringLiteral("doorText"));
  doorText_->setWordWrap(true);
  doorRow->addWidget(doorText_, 1);
  door_ = door;
  col->addWidget(door_);

  auto* controls = new QHBoxLayout;
  start_ = new QPushButton(QStringLiteral("\u25b6 START JOB"));
  start_->setObjectName(QStringLiteral("startButton"));
  start_->setMinimumHeight(40);
  // The placeholders are filled by number, not by position: %1 is the enabled background, %2 the
  // disabled one and %3 the text colour, although %3 comes second in the string.
  start_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %3; font-weight: bold; border-radius: 6px; }"
                     " QPushButton:disabled { background: %2; }")
          .arg(css(c.live), tint(c.neutral, 120), css(c.onTone)));
  connect(start_, &QPushButton::clicked, this, [this] { showPreflight(); });
  controls->addWidget(start_, 1);
  pauseResume_ =
      roundButton(QStringLiteral("pauseResumeButton"), QStringLiteral("\u2016"), QStringLiteral("Pause Motion"));
  // The action follows the run state at the moment of the click, not the symbol on the button. In
  // any state other than holding or running the click does nothing.
  connect(pauseResume_, &QToolButton::clicked, this, [this] {
    // A hold or a resume that did not reach the controller says so: the
    // machine is not doing what the button now shows.
    if (controller_.runState() == MachineRunState::holding) {
      // Being held is not enough to resume. The controller is asked again here, because its answer
      // can differ from the one the button was last drawn with.
      if (controller_.canResume()) noticeOnFailure(this, QString(), controller_.resume());
    } else if (controller_.runState() == MachineRunState::running) {
      noticeOnFailure(this, QString(), controller_.pause());
    }
  });
  controls->addWidget(pauseResume_);
  safetyDoor_ = roundButton(QStringLiteral("safetyDoorButton"), QStringLiteral("\U0001F6AA"),
                            QStringLiteral("Safety Door (hold and stop spindle)"));
  connect(safetyDoor_, &QToolButton::clicked, this,
          [this] { noticeOnFailure(this, QString(), controller_.safetyDoor()); });
  controls->addWidget(safetyDoor_);
  abort_ = roundButton(QStringLiteral("abortButton"), QStringLiteral("\u25a0"), QStringLiteral("EMERGENCY ABORT"));
  abort_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %3; border-radius: 6px; }"
                                       " QToolButton:disabled { background: %2; }")
                            .arg(css(c.danger), tint(c.danger, 90), css(c.onTone)));
  connect(abort_, &QToolButton::clicked, this, [this] { abortJob(); });
  controls->addWidget(abort_);
  col->addLayout(controls);
  return page;
}

// Rebuilds the list of issue lines, but only when the job or the firmware issues have changed.
// refresh() runs on every controller change, and recreating the labels each time would be wasted
// work while a job streams.
void JobCard::refillIssues() {
  const std::shared_ptr<const machine::CncJob> job = controller_.job();
  std::vector<machine::ValidationIssue> firmware = controller_.firmwareIssues();
  // Jobs are compared by pointer, so loading the same file again counts as a new job. Before the
  // first load both sides are null and both issue lists empty, and nothing is done.
  if (job == issuesOf_ && firmware == firmwareIssuesShown_) return;
  issuesOf_ = job;
  firmwareIssuesShown_ = std::move(firmware);
  QLayout* layout = issueLines_->layout();
  // takeAt() hands over the layout item but not its widget's lifetime, so both are deleted. Taking
  // index 0 until nothing is left avoids skipping entries as the rest move up.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Placed after the clearing, so an unloaded job also takes its lines with it. By now issuesOf_
  // is null as well, which lets go of the old job.
  if (!job) return;
  const IssueLines lines = issueLines(controller_.jobIssues());
  for (const QString& text : lines.lines) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("issueLine"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  // Present only when issueLines() has something to say beyond the lines it returned.
  if (lines.more) {
    auto* more = new QLabel(*lines.more);
    more->setObjectName(QStringLiteral("issueMore"));
    more->setStyleSheet(
        QStringLiteral("color: %1; font-style: italic; font-size: 11px;").arg(css(machineColors().muted)));
    layout->addWidget(more);
  }
}

// Brings every widget in line with the controller. It keeps no record of what changed, so it may
// be called at any time after the pages are built and as often as needed.
void JobCard::refresh() {
  const MachineColors& c = machineColors();
  machine::MachineController& m = controller_;
  // The local shared pointer keeps the job alive through the whole refresh, even if the controller
  // lets go of it meanwhile.
  const std::shared_ptr<const machine::CncJob> job = m.job();
  JobCardInputs in;
  in.hasJob = job != nullptr;
  in.jobValid = m.jobStartable();
  in.run = m.runState();
  in.connected = m.connectionState() == MachineConnectionState::connected;
  in.hasUnfinishedJob = m.hasUnfinishedJob();
  in.canResume = m.canResume();
  in.canUseStorage = m.canUseControllerStorage();
  in.hasCheckpoints = !m.restartCheckpoints().empty();
  in.controllerState = m.snapshot().controllerState();
  in.doorPhase = m.snapshot().doorPhase();
  in.uploadProgress = m.uploadProgress();
  in.lostAcknowledgements = m.lostAcknowledgements();
  in.jobProgress = m.jobProgress();
  const JobCardView v = jobCardView(in);
  // Hidden without a job because the empty page has its own upload button that starts the same
  // flow.
  loadNew_->setVisible(in.hasJob);
  loadNew_->setEnabled(v.loadNewEnabled);
  pages_->setCurrentIndex(in.hasJob ? 1 : 0);
  if (!in.hasJob) {
    const bool validating = in.run == MachineRunState::validating;
    emptyIcon_->setText(validating ? QStringLiteral("\u2611") : QStringLiteral("\u21ea"));
    emptyHeading_->setText(validating ? QStringLiteral("Validating G-code\u2026") : QStringLiteral("No G-code loaded"));
    emptyLine_->setText(validating
                            ? QStringLiteral("Checking the generated program for GRBL compatibility.")
                            : QStringLiteral("Load a GRBL program via sidebar, dashboard, or upload a local file to "
                                             "control motion."));
    validating_->setVisible(validating);
    upload_->setEnabled(v.uploadEnabled);
    // Needed before the early return: it drops the lines of the previous job and the reference
    // that keeps that job in memory. Everything below this block dereferences job and must not run
    // without one.
    refillIssues();
    return;
  }
  name_->setText(job->name);
  const std::vector<machine::ValidationIssue> issues = m.jobIssues();
  // Errors are counted over the controller's combined list, which can change with the link,
  // whereas the warning count is taken from the job itself.
  const int errors =
      static_cast<int>(std::count_if(issues.begin(), issues.end(), [](const machine::ValidationIssue& i) {
        return i.severity == machine::ValidationSeverity::error;
      }));
  blocks_->setText(blocksLine(job->blockCount(), job->warningCount(), errors));
  badge_->setText(v.badge);
  const QColor badgeColor = v.badgePrimary ? c.primary : c.neutral;
  badge_->setStyleSheet(
      QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px; font-weight: bold;")
          .arg(css(v.badgePrimary ? c.onTone : c.text), v.badgePrimary ? css(badgeColor) : tint(badgeColor, 40)));
  // Clamped first, then rounded to the bar's steps: 0.4567 becomes 457, and 1.2 becomes 1000.
  // QProgressBar ignores a value outside its range, so an unclamped one would leave the old
  // position standing.
  bar_->setValue(static_cast<int>(std::lround(std::clamp(v.barValue, 0.0, 1.0) * 1000)));
  progress_->setText(progressCounter(v.barValue));
  line_->setText(lineCounter(m.lastAcknowledgedLine()));
  elapsed_->setText(elapsedCounter(m.elapsed()));
  issues_->setVisible(!issues.empty());
  refillIssues();
  previewLimit_->setVisible(job->previewLimit.has_value());
  if (job->previewLimit) {
    previewLimitText_->setText(*job->previewLimit +
                               QStringLiteral("\nGRBL runs the whole program; from there on it was not simulated or "
                                              "checked against the stock."));
  }
  storageBox_->setVisible(v.storageSwitchShown);
  storage_->setEnabled(v.storageSwitchEnabled);
  checkpoints_->setVisible(v.checkpointBoxShown);
  // The summary and border are worked out only for a visible box; what they held before stays in
  // place unseen.
  if (v.checkpointBoxShown) {
    checkpointText_->setText(checkpointSummary(m.suggestedRestartCheckpoint(), m.restartCheckpoints().size()));
    checkpoints_->setStyleSheet(QStringLiteral("#checkpointBox { border: 1px solid %1; border-radius: 8px; }")
                                    .arg(css(in.connected ? c.primary : c.border)));
  }
  restart_->setEnabled(v.restartEnabled);
  door_->setVisible(v.doorBoxShown);
  // The dereference relies on jobCardView() asking for the door box only when the inputs carry a
  // door phase. A change to that rule has to keep this in mind.
  if (v.doorBoxShown) doorText_->setText(doorPhaseText(*in.doorPhase));
  start_->setEnabled(v.startEnabled);
  pauseResume_->setText(v.pauseResumeShowsResume ? QStringLiteral("\u25b6") : QStringLiteral("\u2016"));
  pauseResume_->setToolTip(v.pauseResumeShowsResume ? QStringLiteral("Resume Motion") : QStringLiteral("Pause Motion"));
  pauseResume_->setEnabled(v.pauseResumeEnabled);
  safetyDoor_->setEnabled(v.safetyDoorEnabled);
  abort_->setEnabled(v.abortEnabled);
}

// ---- flows ----------------------------------------------------------------------------

QCoro::Task<> JobCard::importJob() {
  // The service is an optional callback. Without it there is no way to pick a file, and the button
  // quietly does nothing.
  if (!services_.chooseGcodeFile) co_return;
  QPointer<JobCard> self(this);
  auto choose = services_.chooseGcodeFile(this);
  const std::optional<QString> path = co_await std::move(choose);
  // An empty path means no file was chosen. The card is tested first, since importFile() is a
  // member and the chooser may have stayed open longer than the card lived.
  if (!self || !path) co_return;
  auto task = importFile(*path);
  co_await std::move(task);
}

// Takes the path by value, so the coroutine owns it across its waits. The checks run from cheap to
// costly and all finish before the first wait: read the file, test its encoding, look for the
// import service. Only then is the dashboard given the program, and after it the controller.
QCoro::Task<> JobCard::importFile(QString path) {
  QPointer<JobCard> self(this);
  ReadOutcome read = readProgram(path);
  if (read.failure) {
    showTransientNotice(this, kOpenFailed + *read.failure);
    co_return;
  }
  if (const std::optional<QString> malformed = machine::utf8Error(QByteArrayView(read.bytes))) {
    showTransientNotice(this, kOpenFailed + *malformed);
    co_return;
  }
  if (!services_.importGcode) {
    showTransientNotice(this, kOpenFailed + QStringLiteral("The dashboard is not available."));
    co_return;
  }
  try {
    const QString name = QFileInfo(path).fileName();
    ImportedGcode file;
    file.filename = name.toStdString();
    // A copy for the dashboard. The original bytes stay untouched in read and are moved to the
    // controller further down, so both work from the same content.
    file.content = read.bytes.toStdString();
    file.setupConfirmed = true;
    const std::function<std::optional<QString>()> previewLimit = services_.previewLimit;
    // The dashboard shows the program too; the job is loaded here, where the
    // user asked for it, and the card says what the preview could not read.
    auto task = services_.importGcode(std::move(file));
    const bool opened = co_await std::move(task);
    if (!self) co_return;
    std::optional<QString> limit;
    // A dashboard that could not open the program does not stop the load. The reason is passed
    // along as the limit text, and the job still goes to the controller.
    if (!opened) {
      limit = QStringLiteral("The dashboard could not open it.");
    } else if (previewLimit) {
      limit = previewLimit();
    }
    auto loading = controller_.loadImportedJobInBackground(std::move(read.bytes), name, std::move(limit));
    co_await std::move(loading);
  } catch (const std::exception& e) {
    // A broken invariant of the import: a failed open, never a crash.
    if (self) showTransientNotice(self, kOpenFailed + machine::errorText(e));
  }
}

// Holds the machine first, asks second and resets last, so motion is not left running while the
// user makes up their mind. Declining leaves the machine held.
QCoro::Task<> JobCard::abortJob() {
  QPointer<JobCard> self(this);
  // The abort goes on once the card has gone (a new layout or a turn of the
  // theme remakes it), and the question it waits on is the window's, which
  // outlasts the controller.
  QPointer<machine::MachineController> controller(&controller_);
  // A hold that was not written is shown, and the abort is still offered:
  // its reset is what stops a machine that did not hold.
  auto hold = noticeOnFailure(self.data(), QString(), controller->holdForAbort());
  co_await std::move(hold);
  // Gone: the machine stays held.
  if (!self || !controller) co_return;
  QPointer<AbortDialog> dialog = new AbortDialog(window());
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  // The dialog belongs to the window and is destroyed with it. Without a dialog there is no
  // answer, and no answer is never taken as consent.
  if (!dialog) co_return;
  const bool confirmed = dialog->result() == QDialog::Accepted;
  // The result is read before this. Deferring the deletion to the event loop keeps the dialog from
  // being destroyed inside its own finished signal.
  dialog->deleteLater();
  // Only the controller is tested here, not the card: a confirmed abort must go out even if the
  // card was rebuilt while the question was open.
  if (!confirmed || !controller) co_return;
  auto abort = noticeOnFailure(self.data(), QString(), controller->confirmAbort());
  co_await std::move(abort);
}

// Every start from this card comes through here. With a checkpoint it is a recovery start, without
// one a start from the beginning; the dialog gets a copy, because the checkpoint is needed again
// after the wait.
QCoro::Task<> JobCard::showPreflight(std::optional<RestartCheckpoint> restart) {
  QPointer<JobCard> self(this);
  QPointer<PreflightDialog> dialog = new PreflightDialog(controller_, restart, window());
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return;
  const bool yes = dialog->result() == QDialog::Accepted;
  // Copied out while the dialog still exists; the controller gets it with whichever start is
  // chosen.
  const bool travelConfirmed = dialog->travelConfirmed();
  dialog->deleteLater();
  // Unlike the abort, a start is dropped when the card has gone: the choice below reads the card's
  // members.
  if (!yes || !self) co_return;
  QCoro::Task<machine::MachineStatus> start = [&] {
    // Storage ability is asked after the dialog closes, not before, as the link may have changed
    // while it was open. Dereferencing restart relies on startPathFor() choosing the checkpoint
    // path only when told there is one.
    switch (startPathFor(restart.has_value(), runFromControllerStorage_, controller_.canUseControllerStorage())) {
      case StartPath::controllerStorage: return controller_.startControllerJob(travelConfirmed);
      case StartPath::streamingFromCheckpoint: return controller_.startStreamingFrom(*restart, travelConfirmed);
      case StartPath::streaming: break;
    }
    return controller_.startStreaming(travelConfirmed);
  }();
  auto guarded = noticeOnFailure(self.data(), QString(), std::move(start));
  co_await std::move(guarded);
}

QCoro::Task<> JobCard::chooseRestart() {
  QPointer<JobCard> self(this);
  // A copy, so the indices used by the dialog keep their meaning even if the controller's list
  // changes while it is open.
  const std::vector<RestartCheckpoint> list = controller_.restartCheckpoints();
  const std::optional<std::size_t> initial = preselectedCheckpoint(list, controller_.suggestedRestartCheckpoint());
  // RestartCheckpointDialog shows an entry as soon as it is built and so cannot take an empty
  // list; this test is what keeps one from reaching it.
  if (list.empty()) {
    showTransientNotice(this, QStringLiteral("No safe restart checkpoints were found in this job."));
    co_return;
  }
  QPointer<RestartCheckpointDialog> dialog = new RestartCheckpointDialog(list, initial, window());
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return;
  const bool chosen = dialog->result() == QDialog::Accepted;
  // Copied before the dialog is released, because the preflight that follows outlives it.
  const RestartCheckpoint checkpoint = dialog->selected();
  dialog->deleteLater();
  if (!chosen || !self) co_return;
  auto preflight = showPreflight(checkpoint);
  co_await std::move(preflight);
}

}  // namespace carvolane::app::machine_screen
