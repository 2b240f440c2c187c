/*
 * Puts one StudioSession on screen: a top bar, a library, a viewport and an inspector, placed by
 * hand for three classes of window width. The controls call the session's undo, redo, select and
 * apply; its changed signal comes back to refresh(), which pushes the new state into the bars, the
 * library and the viewport. Geometry belongs to arrange(), which runs before refresh() because
 * refresh() reads the layout class it sets. A normal close saves in runClose() and then ends in
 * finishClose(). Both coroutine members check a guarded pointer after waiting, before they touch
 * the view again.
 */
#include "views/studio_view.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document_controller.hpp"
#include "controllers/studio/studio_builder.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "controllers/studio/studio_store.hpp"
#include "domain/studio/studio_catalog.hpp"
#include "widgets/dashboard/dashboard_command_scope.hpp"
#include "widgets/studio/studio_colors.hpp"
#include "widgets/studio/studio_inspector.hpp"
#include "widgets/studio/studio_library.hpp"
#include "widgets/studio/studio_thumbnails.hpp"
#include "widgets/studio/studio_viewport.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace carvolane::app {

namespace {

constexpr int kTopBarHeight = 56;
constexpr int kApplyBarHeight = 64;
constexpr int kRule = 1;
// Room on each side of the top bar's apply label.
constexpr int kApplyLabelPadding = 12;

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

QString fullTitle(StudioOutput output) {
  return output == StudioOutput::vector ? QStringLiteral("Shape & Pattern Studio")
                                        : QStringLiteral("3D Relief Texture Studio");
}

QString shortTitle(StudioOutput output) {
  return output == StudioOutput::vector ? QStringLiteral("Shape & Pattern") : QStringLiteral("3D Relief Textures");
}

// The line is a plain widget filled with its palette's Window colour, which is what
// autoFillBackground paints. It has no size of its own; arrange() gives it one.
QWidget* makeRule(QWidget* parent) {
  auto* rule = new QWidget(parent);
  rule->setObjectName(QStringLiteral("studioRule"));
  rule->setAutoFillBackground(true);
  QPalette palette = rule->palette();
  palette.setColor(QPalette::Window, studioColors().fieldBorder);
  rule->setPalette(palette);
  return rule;
}

QToolButton* makeToolButton(const QString& label, const QString& tip, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(label);
  button->setToolTip(tip);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  button->setMinimumSize(40, 40);
  return button;
}

// Undo and Redo are the screen's wherever the focus is. Escape in a text
// field is the field's (it leaves the field, taking back the typing); only
// elsewhere does it close the studio.
// Ctrl+Y redoes as well as the desktop's own redo key: users of other
// editors press it by habit.
const QKeySequence kRedoAlso(Qt::CTRL | Qt::Key_Y);

// Tells which keys a child widget must leave to the screen's shortcuts. Escape depends on the
// target: with the focus in a QLineEdit the answer is false, with the focus in a button it is
// true.
bool isStudioKey(const QKeyEvent& key, const QWidget& target) {
  if (key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo)) return true;
  if (QKeySequence(key.keyCombination()) == kRedoAlso) return true;
  return key.key() == Qt::Key_Escape && qobject_cast<const QLineEdit*>(&target) == nullptr;
}

}  // namespace

// Each bound belongs to the wider class: a width of exactly kMediumWidth is medium, and one of
// exactly kWideWidth is wide.
StudioLayoutClass studioLayoutClassFor(int width) {
  if (width < StudioView::kMediumWidth) return StudioLayoutClass::compact;
  if (width < StudioView::kWideWidth) return StudioLayoutClass::medium;
  return StudioLayoutClass::wide;
}

// Gives the draft behind the open document, or nothing when the document is no relief or its hint
// does not parse. The source check has to come first, since the hint is dereferenced right after
// it.
std::optional<StudioDraft> StudioView::reopenDraftOf(DashboardCoordinator& coordinator) {
  const DocumentController& document = coordinator.document();
  if (!ReliefDocumentController::isReliefSource(document.sourceType(), document.sourceHint())) return std::nullopt;
  // Project restore reads the same hint with the same reader before the
  // document takes it, so a hint that fails here cannot have been restored.
  Result<StudioDraft> draft = StudioDraft::fromJson(document.sourceHint()->view());
  if (!draft) return std::nullopt;
  return std::move(draft).value();
}

// The stock size is read at each call, not when the function is made, so a later change of
// material is picked up. The weak pointer keeps the session from holding the coordinator alive;
// once that is gone, the repeat keeps the values StudioRepeat starts with.
StudioSession::DefaultRepeat StudioView::defaultRepeatOf(std::weak_ptr<DashboardCoordinator> coordinator) {
  return [coordinator = std::move(coordinator)] {
    StudioRepeat repeat;
    if (const std::shared_ptr<DashboardCoordinator> c = coordinator.lock()) {
      const Material& stock = c->document().settings().material;
      repeat.width = stock.width;
      repeat.height = stock.height;
    }
    return repeat;
  };
}

// The order of the steps matters: the session comes first because the library, viewport and
// inspector are built from it, the changed signal is connected before initialize() can report
// anything, and arrange() runs last with refresh() because they touch nearly every widget made
// above.
StudioView::StudioView(StudioOutput output, std::optional<StudioItemKind> initialKind,
                       DashboardCoordinator& coordinator, StudioController& studio, Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), coordinator_(coordinator.weak_from_this()) {
  setObjectName(QStringLiteral("studioView"));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);

  StudioSession::Collaborators collaborators;
  // A test's collaborators replace the whole set, so neither the engine nor the studio store is
  // touched. Only the output is set for both branches, further down.
  if (parts_.collaboratorsForTests) {
    collaborators = parts_.collaboratorsForTests();
  } else {
    std::weak_ptr<DashboardCoordinator> weak = coordinator_;
    // A coroutine: its draft is a value, as a reference would dangle once it first waits.
    collaborators.applyDesign =
        [weak](StudioDraft draft, std::shared_ptr<const StudioBuildResult> result) -> QCoro::Task<DesignImportResult> {
      // The locked pointer and the draft live in the coroutine's frame, so both outlast the wait
      // for the import. When the coordinator is already gone, the result says superseded and
      // nothing is imported.
      std::shared_ptr<DashboardCoordinator> target = weak.lock();
      if (!target) {
        co_return DesignImportResult{DesignImportStatus::superseded, {}};
      }
      QCoro::Task<DesignImportResult> applying = applyStudioDesign(*target, draft, std::move(result));
      DesignImportResult outcome = co_await applying;
      co_return outcome;
    };
    // Shared because the build function captures it: the builder lives as long as some copy of
    // that function does.
    auto builder = std::make_shared<StudioBuilder>(StudioBuilder::CompileFunction(),
                                                   StudioBuilder::enginePreview(coordinator.engine()));
    collaborators.build = [builder](const StudioDraft& draft, std::int64_t revision) {
      return builder->build(draft, revision);
    };
    collaborators.defaultRepeat = defaultRepeatOf(weak);
    collaborators.store = std::make_shared<ControllerStudioStore>(studio);
  }
  collaborators.output = output;
  session_ = std::make_unique<StudioSession>(std::move(collaborators));

  // ---- Top bar ----
  topBar_ = new QWidget(this);
  topBar_->setObjectName(QStringLiteral("studioTopBar"));
  auto* bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(8, 4, 8, 4);
  closeButton_ = makeToolButton(QStringLiteral("✕"), QStringLiteral("Close Studio"), "studioClose", topBar_);
  libraryButton_ = makeToolButton(QStringLiteral("☰"), QStringLiteral("Show Library"), "studioLibraryButton", topBar_);
  libraryButton_->setCheckable(true);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  title_ = new QLabel(fullTitle(output), topBar_);
  title_->setObjectName(QStringLiteral("studioTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
  subtitle_ = new QLabel(topBar_);
  subtitle_->setObjectName(QStringLiteral("studioSubtitle"));
  subtitle_->setStyleSheet(QStringLiteral("font-size: 12px;"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  undoButton_ = makeToolButton(QStringLiteral("↶"), QStringLiteral("Undo"), "studioUndo", topBar_);
  redoButton_ = makeToolButton(QStringLiteral("↷"), QStringLiteral("Redo"), "studioRedo", topBar_);
  applyTop_ = new QPushButton(topBar_);
  applyTop_->setObjectName(QStringLiteral("studio-use-in-project-btn"));
  bar->addWidget(closeButton_);
  bar->addWidget(libraryButton_);
  bar->addLayout(titles, 1);
  bar->addWidget(undoButton_);
  bar->addWidget(redoButton_);
  bar->addWidget(applyTop_);

  // The second apply button, at the bottom for the compact layout. Both buttons exist all the time
  // and carry the same object name; arrange() shows one of them, and refresh() keeps their text
  // and enabled state equal.
  applyBarHost_ = new QWidget(this);
  applyBarHost_->setObjectName(QStringLiteral("studioApplyBar"));
  auto* applyBarLayout = new QHBoxLayout(applyBarHost_);
  applyBarLayout->setContentsMargins(12, 8, 12, 8);
  applyBar_ = new QPushButton(applyBarHost_);
  applyBar_->setObjectName(QStringLiteral("studio-use-in-project-btn"));
  applyBar_->setMinimumHeight(44);
  applyBarLayout->addWidget(applyBar_);

  connect(closeButton_, &QToolButton::clicked, this, &StudioView::requestClose);
  connect(libraryButton_, &QToolButton::clicked, this, &StudioView::openLibrary);
  connect(undoButton_, &QToolButton::clicked, this, [this] { session_->undo(); });
  connect(redoButton_, &QToolButton::clicked, this, [this] { session_->redo(); });
  connect(applyTop_, &QPushButton::clicked, this, &StudioView::requestApply);
  connect(applyBar_, &QPushButton::clicked, this, &StudioView::requestApply);

  // ---- Body ----
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("studioBody"));
  thumbnails_ = parts_.thumbnails;
  library_ = new StudioLibrary(libraryInputs(), body_);
  library_->setObjectName(QStringLiteral("studioLibrary"));
  libraryPanel_ = library_;
  viewport_ = new StudioViewport(studioViewportInputs(*session_), nullptr, body_);
  viewport_->setObjectName(QStringLiteral("studioViewport"));
  viewportPanel_ = viewport_;
  makeInspector();
  libraryRule_ = makeRule(body_);
  inspectorRule_ = makeRule(body_);

  // The scrim and the overlay frame are children of the screen and not of the body, so that they
  // can cover the top bar as well.
  scrim_ = new QWidget(this);
  scrim_->setObjectName(QStringLiteral("studioScrim"));
  scrim_->setAttribute(Qt::WA_StyledBackground);
  scrim_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 90);"));
  scrim_->installEventFilter(this);
  scrim_->hide();
  overlayFrame_ = new QWidget(this);
  overlayFrame_->setObjectName(QStringLiteral("studioLibraryOverlay"));
  overlayFrame_->setAutoFillBackground(true);
  overlayFrame_->setLayout(new QVBoxLayout);
  overlayFrame_->hide();

  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("studioNotice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("background: #323232; color: white; border-radius: 6px; padding: 10px 16px;"));
  notice_->hide();
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);

  // ---- Keys ----
  // A focused line edit takes Undo, Redo and Escape for itself through the
  // shortcut override; the filter below lets them through to these.
  auto* undo = new QShortcut(QKeySequence::Undo, this, [this] { session_->undo(); });
  auto* redo = new QShortcut(QKeySequence::Redo, this, [this] { session_->redo(); });
  // Only where the desktop's redo is not Ctrl+Y already: two shortcuts on
  // one key are ambiguous and neither fires.
  auto* redoAlso = new QShortcut(this);
  if (!QKeySequence::keyBindings(QKeySequence::Redo).contains(kRedoAlso)) redoAlso->setKey(kRedoAlso);
  connect(redoAlso, &QShortcut::activated, this, [this] { session_->redo(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { requestClose(); });
  // The desktop's quit key leaves the program from here too, once what the
  // user made is saved.
  auto* quit = new QShortcut(quitKeys(), this, [this] {
    QPointer<StudioView> self(this);
    QCoro::connect(session_->flushPersistence(), this, [self] {
      if (self && self->window()) self->window()->close();
    });
  });
  quit->setContext(Qt::WidgetWithChildrenShortcut);
  // With this context a shortcut fires only while the focus is on the screen or inside it, so a
  // page that keeps its focus elsewhere does not trigger undo or close here.
  for (QShortcut* shortcut : {undo, redo, redoAlso, escape}) {
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setAutoRepeat(true);
  }
  // Installed on the application, the filter sees the events of every widget in the program. That
  // is why eventFilter() tests isAncestorOf() before it acts on a key.
  qApp->installEventFilter(this);

  // Leaving the foreground saves at once: the program may not come back.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && !session_->isDisposed()) {
      QCoro::connect(session_->flushPersistence(), this, [] {});
    }
  });

  connect(session_.get(), &StudioSession::changed, this, &StudioView::refresh);
  std::optional<StudioDraft> reopen;
  // Only the surface output can reopen the document's own draft; for the vector output the session
  // gets none.
  if (output == StudioOutput::surface) reopen = reopenDraftOf(coordinator);
  // Drafts that did not read were kept aside; the session names where, and
  // the notice shows it where it is seen at once.
  QCoro::connect(session_->initialize(initialKind, std::move(reopen)), this, [this](auto&&...) {
    if (const auto& problem = session_->persistenceError()) showNotice(QString::fromStdString(*problem));
  });

  // A widget that is not shown yet gets its resize event only when it is shown, so the first
  // layout is done here by hand.
  resize(parent != nullptr ? parent->size() : QSize(1280, 800));
  arrange();
  refresh();
  // The shortcuts need the focus inside the screen. It is taken one turn of the event loop later,
  // after the caller has had the chance to place and show the view.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// The filter goes first, so that no event is routed into a view that is being torn down; then the
// session is told to stop.
StudioView::~StudioView() {
  qApp->removeEventFilter(this);
  session_->dispose();
}

// Makes a fresh set of inputs from the session's current state; refresh() hands it over after each
// change. Picking is disabled while the session starts, applies, or still has typing that is not
// finished.
StudioLibraryInputs StudioView::libraryInputs() {
  StudioLibraryInputs inputs;
  inputs.output = session_->output();
  inputs.selectedId = session_->selectedId();
  inputs.thumbnails = thumbnails_;
  inputs.enabled = !session_->hasPendingInputs() && !session_->isApplying() && !session_->isInitializing();
  QPointer<StudioView> self(this);
  inputs.onSelected = [self](const StudioCatalogItem& item) {
    // After the library's own click has finished: selecting redraws it.
    QTimer::singleShot(0, self, [self, picked = item] {
      if (!self) return;
      self->session_->select(picked);
      self->hideLibraryOverlay();
    });
  };
  return inputs;
}

// Two separate states answer this: the wide layout has a column the user can collapse, the
// narrower ones an overlay. Collapsing the column therefore does not affect the overlay, nor the
// reverse.
bool StudioView::libraryShown() const {
  if (layoutClass_ == StudioLayoutClass::wide) return libraryVisible_;
  return overlay_ != Overlay::none;
}

// isVisible() is also false while the screen itself is hidden, so a notice set before the view is
// shown reads as empty until then.
QString StudioView::noticeText() const { return notice_->isVisible() ? notice_->text() : QString(); }

// Shows one message at a time: a new one replaces the text and restarts the timer. The width is
// the screen's less 32, held between 200 and 560. A screen 1280 wide gives 560 at x = 360; one 400
// wide gives 368 at x = 16. The width is fixed before adjustSize(), so that the height fits the
// wrapped text.
void StudioView::showNotice(const QString& message) {
  notice_->setText(message);
  const int width = std::min(560, std::max(200, this->width() - 32));
  notice_->setFixedWidth(width);
  notice_->adjustSize();
  notice_->move((this->width() - width) / 2, height() - notice_->height() - 24);
  notice_->show();
  notice_->raise();
  noticeTimer_->start(kNoticeMs);
}

// A key press reaches this filter twice: first as ShortcutOverride, which decides whether a
// shortcut may have it, then as KeyPress if none took it. Accepting the override gives the key to
// the focused widget; returning true with the event ignored leaves it to the shortcuts.
bool StudioView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    hideLibraryOverlay();
    return true;
  }
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit != nullptr && isAncestorOf(edit) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // Escape in a text field is the field's: taken from the screen's
      // shortcut; a number field takes back its typing itself, any other
      // field just gives the focus to the screen.
      if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
      }
      bool numberField = false;
      // The line edit can sit some levels inside the number field, so the whole chain of parents
      // is searched for the name.
      for (QObject* up = edit->parent(); up != nullptr && !numberField; up = up->parent())
        numberField = up->objectName() == QStringLiteral("studio-number-field");
      if (numberField) return false;
      setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  if (event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget != this && isAncestorOf(widget) &&
        isStudioKey(*static_cast<QKeyEvent*>(event), *widget)) {
      // Left unaccepted, the key goes on to this screen's shortcuts.
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The first close is refused and turned into a request, because saving takes time and may fail.
// Once finishClose() has set closed_, the next close event is accepted.
void StudioView::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  requestClose();
}

void StudioView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
  refresh();
}

std::function<void()> StudioView::pickFromLibrary() {
  // Below the wide layout the library is out of sight: the inspector offers
  // the way to it.
  if (layoutClass_ == StudioLayoutClass::wide) return {};
  return [this] { openLibrary(); };
}

// Replaces the inspector with a new one; deleting a null pointer on the first call does nothing.
// inspectorWide_ records which layout the library callback was made for, so that arrange() can
// tell when it is out of date.
void StudioView::makeInspector() {
  StudioInspectorOptions options;
  options.onPickFromLibrary = pickFromLibrary();
  options.onCloseWithoutSaving = [this] { closeWithoutSaving(); };
  options.showNotice = [this](const QString& message) { showNotice(message); };
  options.chooser = parts_.chooser;
  delete inspectorPanel_;
  inspectorPanel_ = new StudioInspector(session_.get(), std::move(options), body_);
  inspectorPanel_->setObjectName(QStringLiteral("studioInspector"));
  inspectorWide_ = layoutClass_ == StudioLayoutClass::wide;
}

void StudioView::arrange() {
  const StudioLayoutClass next = studioLayoutClassFor(width());
  // A drawer does not fit the sheet's layout, nor either of them the wide one, so a change of
  // class closes the overlay. That calls arrange() again from inside this call; the nested
  // hideLibraryOverlay() returns at once, as overlay_ is already none, and the recursion ends
  // there.
  if (arranged_ && next != layoutClass_) hideLibraryOverlay();
  layoutClass_ = next;
  // The same panel, told of the new way to the library: a new one would
  // drop what the user is typing while the session still counts it.
  if (inspectorPanel_ != nullptr && inspectorWide_ != (layoutClass_ == StudioLayoutClass::wide)) {
    inspectorWide_ = layoutClass_ == StudioLayoutClass::wide;
    inspectorPanel_->setPickFromLibrary(pickFromLibrary());
  }
  arranged_ = true;
  const bool compact = layoutClass_ == StudioLayoutClass::compact;
  const int w = width();
  topBar_->setGeometry(0, 0, w, kTopBarHeight);
  const int applyBar = compact ? kApplyBarHeight : 0;
  applyBarHost_->setVisible(compact);
  applyTop_->setVisible(!compact);
  applyBarHost_->setGeometry(0, height() - applyBar, w, applyBar);
  const int bodyTop = kTopBarHeight;
  // What the bars leave over: a screen 800 high gives the body 680 in the compact layout (800 - 56
  // - 64) and 744 in the others, which have no bottom bar.
  const int bodyHeight = std::max(0, height() - bodyTop - applyBar);
  body_->setGeometry(0, bodyTop, w, bodyHeight);

  if (overlay_ == Overlay::none && libraryPanel_->parentWidget() != body_) {
    libraryPanel_->setParent(body_);
  }
  // While an overlay is open, the panel belongs to its frame, and the narrow layouts must not hide
  // it.
  const bool libraryInBody = libraryPanel_->parentWidget() == body_;
  switch (layoutClass_) {
    case StudioLayoutClass::compact: {
      // The viewport gets a share of the body's height up to a fixed limit; the inspector below
      // takes the rest, so a taller window ends up giving its extra height to the inspector.
      const int viewport = std::min(kCompactViewportMax, static_cast<int>(bodyHeight * kCompactViewportShare));
      viewportPanel_->setGeometry(0, 0, w, viewport);
      inspectorRule_->setGeometry(0, viewport, w, kRule);
      inspectorPanel_->setGeometry(0, viewport + kRule, w, std::max(0, bodyHeight - viewport - kRule));
      libraryRule_->hide();
      if (libraryInBody) libraryPanel_->hide();
      break;
    }
    case StudioLayoutClass::medium: {
      const int viewport = std::max(0, w - kInspectorWidth - kRule);
      viewportPanel_->setGeometry(0, 0, viewport, bodyHeight);
      inspectorRule_->setGeometry(viewport, 0, kRule, bodyHeight);
      inspectorPanel_->setGeometry(viewport + kRule, 0, kInspectorWidth, bodyHeight);
      libraryRule_->hide();
      if (libraryInBody) libraryPanel_->hide();
      break;
    }
    case StudioLayoutClass::wide: {
      int x = 0;
      if (libraryVisible_) {
        libraryPanel_->setGeometry(0, 0, kLibraryWidth, bodyHeight);
        libraryPanel_->show();
        libraryRule_->setGeometry(kLibraryWidth, 0, kRule, bodyHeight);
        libraryRule_->show();
        x = kLibraryWidth + kRule;
      } else {
        libraryPanel_->hide();
        libraryRule_->hide();
      }
      // The inspector and the library keep their widths and the viewport takes what remains. x is
      // 0 when the library is collapsed, so the viewport grows by the library's width and its
      // rule.
      const int viewport = std::max(0, w - x - kInspectorWidth - kRule);
      viewportPanel_->setGeometry(x, 0, viewport, bodyHeight);
      inspectorRule_->setGeometry(x + viewport, 0, kRule, bodyHeight);
      inspectorPanel_->setGeometry(x + viewport + kRule, 0, kInspectorWidth, bodyHeight);
      break;
    }
  }
  inspectorRule_->show();
  viewportPanel_->show();
  inspectorPanel_->show();
  placeLibraryOverlay();
}

// Also called at the end of each arrange(), so an open overlay follows a resize. The drawer runs
// down the left edge at full height; the sheet spans the full width at the bottom. The order of
// the raise() calls is the stacking order: scrim, library, then the notice, which stays readable
// on top.
void StudioView::placeLibraryOverlay() {
  if (overlay_ == Overlay::none) return;
  scrim_->setGeometry(rect());
  if (overlay_ == Overlay::drawer) {
    overlayFrame_->setGeometry(0, 0, kLibraryWidth + 24, height());
  } else {
    const int sheet = static_cast<int>(height() * kSheetHeightShare);
    overlayFrame_->setGeometry(0, height() - sheet, width(), sheet);
  }
  scrim_->show();
  scrim_->raise();
  overlayFrame_->show();
  overlayFrame_->raise();
  notice_->raise();
}

void StudioView::hideLibraryOverlay() {
  if (overlay_ == Overlay::none) return;
  // Set before anything else, because arrange() below uses it to decide whether the overlay is
  // still to be placed.
  overlay_ = Overlay::none;
  scrim_->hide();
  overlayFrame_->hide();
  overlayFrame_->layout()->removeWidget(libraryPanel_);
  // setParent() hides the widget; arrange() shows it again if the wide layout has its column open.
  libraryPanel_->setParent(body_);
  arrange();
  refresh();
}

// Works as a toggle in every layout: it folds or unfolds the column in the wide one, and opens or
// closes the overlay in the others.
void StudioView::openLibrary() {
  switch (studioLayoutClassFor(width())) {
    case StudioLayoutClass::wide:
      libraryVisible_ = !libraryVisible_;
      arrange();
      break;
    case StudioLayoutClass::medium:
    case StudioLayoutClass::compact:
      if (overlay_ != Overlay::none) {
        hideLibraryOverlay();
        break;
      }
      overlay_ = layoutClass_ == StudioLayoutClass::medium ? Overlay::drawer : Overlay::sheet;
      // addWidget() moves the panel from the body into the overlay's frame. It was hidden
      // explicitly by arrange(), so it needs its own show() and would not appear with the frame
      // alone.
      overlayFrame_->layout()->addWidget(libraryPanel_);
      libraryPanel_->show();
      placeLibraryOverlay();
      break;
  }
  refresh();
}

void StudioView::refresh() {
  const StudioSession& s = *session_;
  const bool compact = layoutClass_ == StudioLayoutClass::compact;
  const bool wide = layoutClass_ == StudioLayoutClass::wide;
  closeButton_->setEnabled(!s.isApplying());
  // The button is checked only for the wide column. An open drawer or sheet leaves it unchecked,
  // with the tip to show the library.
  const bool libraryOn = wide && libraryVisible_;
  libraryButton_->setToolTip(libraryOn ? QStringLiteral("Collapse Library") : QStringLiteral("Show Library"));
  libraryButton_->setChecked(libraryOn);
  title_->setText(compact ? shortTitle(s.output()) : fullTitle(s.output()));
  subtitle_->setVisible(!compact);
  subtitle_->setText(fromStd(s.item().name()));
  undoButton_->setEnabled(s.canUndo());
  redoButton_->setEnabled(s.canRedo());
  const QString label = s.isApplying() ? QStringLiteral("⌛ Applying…") : QStringLiteral("✓ Use in Project");
  for (QPushButton* apply : {applyTop_, applyBar_}) {
    apply->setText(label);
    apply->setEnabled(s.canApply());
  }
  // The style leaves a few pixels beside the label, and the check mark's
  // glyph, drawn from another font, reaches past what is measured: the top
  // bar's button would show its text against the border.
  applyTop_->setMinimumWidth(applyTop_->fontMetrics().horizontalAdvance(label) + 2 * kApplyLabelPadding);
  library_->setInputs(libraryInputs());
  viewport_->setInputs(studioViewportInputs(s));
}

// The task starts running at once, up to its first real wait. The buttons, Escape and the close
// event all come through here, and runClose() itself turns away the requests that come at a bad
// time.
void StudioView::requestClose() {
  QCoro::connect(runClose(), this, [] {});
}

void StudioView::requestApply() {
  QCoro::connect(runApply(), this, [] {});
}

// Saves the drafts, then leaves. The screen stays open when input is unfinished or the save
// reports an error; in that case closeWithoutSaving() is the way out that does not depend on
// saving.
QCoro::Task<> StudioView::runClose() {
  StudioSession& s = *session_;
  if (closing_ || closed_ || s.isApplying() || s.isInitializing()) co_return;
  // Typing not yet applied is applied as the field loses its focus, before
  // the drafts are saved.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
    setFocus(Qt::OtherFocusReason);
  }
  if (s.hasPendingInputs()) {
    showNotice(QStringLiteral("Finish the current input or use Undo/Reset before closing."));
    co_return;
  }
  // Blocks a second close while the flush is under way. It is cleared again before the error
  // check, so that the user can try once more after a failed save.
  closing_ = true;
  QPointer<StudioView> self(this);
  QCoro::Task<> flushing = s.flushPersistence();
  co_await flushing;
  // The session belongs to the view, so the reference s may be used below only once the view is
  // known to be alive.
  if (!self) co_return;
  closing_ = false;
  if (s.persistenceError()) {
    refresh();
    co_return;
  }
  finishClose();
}

// Applies the design and, on success, closes through runClose(), so the drafts are saved on this
// way out too. When apply() returns false, the studio stays open with everything as it was on
// screen.
QCoro::Task<> StudioView::runApply() {
  // A field finishes its typed input when it loses focus.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
    setFocus(Qt::OtherFocusReason);
  }
  QPointer<StudioView> self(this);
  QCoro::Task<bool> applying = session_->apply();
  const bool applied = co_await applying;
  if (!self || !applied) co_return;
  QCoro::Task<> closing = runClose();
  co_await closing;
}

// Skips the checks for unfinished input and the flush of runClose().
void StudioView::closeWithoutSaving() { finishClose(); }

// closed_ is never set back here, so the signal and the leave callback happen at most once. It is
// set before the signal goes out, so a slot that closes the widget has its close event accepted
// instead of starting a new request.
void StudioView::finishClose() {
  if (closed_) return;
  closed_ = true;
  emit closedChanged();
  // After this frame: the click that closes must not land on the page beneath.
  QPointer<StudioView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->parts_.leave) self->parts_.leave();
  });
}

}  // namespace carvolane::app
