#include "views/dashboard_view.hpp"

#include <QApplication>
#include <QHideEvent>

#include <algorithm>
#include <vector>

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controllers/dashboard_coordinator.hpp"
#include "ground/utils/excerpt.hpp"
#include "services/business/preferences_store.hpp"
#include "views/design_outline_view.hpp"
#include "widgets/dashboard/dashboard_chrome_style.hpp"
#include "widgets/dashboard/dashboard_mobile_tab_selector.hpp"
#include "widgets/dashboard/dashboard_top_bar.hpp"
#include "widgets/dashboard/first_run_guide_overlay.hpp"
#include "widgets/gcode_viewer/gcode_viewer.hpp"
#include "widgets/notice_placement.hpp"
#include "widgets/projects/project_colors.hpp"

namespace carvolane::app {

namespace {

QString borderStyle(const char* name, const char* side) {
  return QStringLiteral("#%1 { border-%2: 1px solid palette(mid); }").arg(QLatin1String(name), QLatin1String(side));
}

void detach(QWidget* widget) {
  if (widget != nullptr) widget->setParent(nullptr);
}

}  // namespace

DashboardView::DashboardView(DashboardCoordinator& dashboard, Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("dashboardView"));
  std::shared_ptr<DashboardCoordinator> coordinator = dashboard.shared_from_this();
  DashboardServices services = parts_.services;
  if (!services.notice) {
    services.notice = [this](const QString& text, NoticeKind kind) { showNotice(text, kind); };
  }
  if (!services.navigate && parts_.commands.navigate) {
    services.navigate = [navigate = parts_.commands.navigate](const QString& location) {
      const QByteArray path = location.toUtf8();
      navigate(path.constData());
    };
  }
  actions_ = std::make_unique<DashboardActions>(coordinator, std::move(services), this);
  // The screens in the slots start the dashboard's own import and send, so
  // every way in takes the same checks.
  QPointer<DashboardView> self(this);
  parts_.commands.importFile = [self] {
    if (self) QCoro::connect(self->actions_->pickFile(), self.data(), [] {});
  };
  parts_.commands.sendToMachine = [self] {
    if (self) QCoro::connect(self->actions_->sendToMachine(), self.data(), [] {});
  };

  sidebar_ = makeSlot(parts_.slotFactories.sidebar, "sidebarSlot");
  topBar_ = makeSlot(parts_.slotFactories.topBar, "topBarSlot");
  if (topBar_ != nullptr) topBar_->installEventFilter(this);
  if (auto* bar = qobject_cast<DashboardTopBar*>(topBar_)) {
    connect(bar, &DashboardTopBar::settingsRequested, this, &DashboardView::openDrawer);
  }
  banner_ = makeSlot(parts_.slotFactories.banner, "bannerSlot");
  simulation_ = makeSlot(parts_.slotFactories.simulationView, "simulationSlot");
  if (simulation_ == nullptr) {
    // Until a simulation view is built in, the middle shows the design flat,
    // so an imported drawing is on screen.
    simulation_ = new DesignOutlineView(coordinator->document(), this);
  }
  console_ = makeSlot(parts_.slotFactories.console, "consoleSlot");
  if (console_ != nullptr) {
    GCodeViewer* viewer = qobject_cast<GCodeViewer*>(console_);
    if (viewer == nullptr) viewer = console_->findChild<GCodeViewer*>();
    if (viewer != nullptr) {
      QPointer<GCodeViewer> held(viewer);
      parts_.commands.exportGcode = [held] {
        if (held) QCoro::connect(held->exportGCode(), held.data(), [] {});
      };
    }
  }
  commandScope_ = makeSlot(parts_.slotFactories.commandScope, "commandScopeSlot");
  if (commandScope_ != nullptr) {
    // Its shortcuts act for the window; it draws nothing of its own unless
    // it is the window's menu bar, which then runs along the top.
    if (qobject_cast<QMenuBar*>(commandScope_) == nullptr) commandScope_->setGeometry(0, 0, 0, 0);
  }

  DashboardActivityController& activity = coordinator->activity();
  // The actions hold the coordinator for as long as the view has overlays
  // to press.
  DashboardCoordinator* c = coordinator.get();
  overlays_ = new DashboardActivityOverlays(
      activity, [c] { c->cancelGeneration(); }, parts_.correctionForm,
      [this, c](std::shared_ptr<const GenerationCorrection> correction, std::vector<CorrectionValue> values) {
        QCoro::connect(c->applyGenerationCorrection(std::move(correction), std::move(values)), this,
                       [](const Status&) {});
      },
      this);
  guide_ = new FirstRunGuideOverlay(coordinator->firstRunGuide(), this);
  // After the overlays have stacked themselves: the guide stays above them.
  // The error card is modal, though: its scrim covers the guide too.
  connect(&activity, &BatchedChangeNotifier::changed, this, [this] {
    if (guide_->isVisible()) guide_->raise();
    if (overlays_->failed() && overlays_->error()) overlays_->error()->raise();
    if (notice_) notice_->raise();
  });
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  connect(noticeTimer_, &QTimer::timeout, this, [this] {
    if (notice_) notice_->deleteLater();
  });
  // A tool put in place of the user's by a change of cut kind is said
  // aloud, once per swap.
  DocumentController* document = &coordinator->document();
  const auto& swap = document->lastToolSwap();
  announcedToolSwap_ = swap ? swap->serial : 0;
  const auto hasDesign = [document] {
    const GeometryPtr geometry = document->geometry();
    return document->relief().isRelief() || document->importedProgram().has_value() ||
           (geometry && !geometry->paths.empty());
  };
  guide_->setHasDesign(hasDesign());
  connect(document, &BatchedChangeNotifier::changed, this, [this, document, hasDesign] {
    guide_->setHasDesign(hasDesign());
    const auto& now = document->lastToolSwap();
    if (!now || now->serial == announcedToolSwap_) return;
    announcedToolSwap_ = now->serial;
    showNotice(QString::fromStdString(now->message), NoticeKind::info);
  });
  applyLayout(width() > 0 && width() < kDesktopMinWidth);
  // A preferences file that did not read was kept aside and repaired; said
  // once, when the dashboard can show it.
  // So is a design state kept aside because it did not read; the studio
  // writes over its store only once this is shown.
  std::optional<QString> told = takePreferencesNotice();
  if (parts_.services.takeStoredStateNotice) {
    if (std::optional<QString> kept = parts_.services.takeStoredStateNotice()) {
      told = told ? *told + QLatin1Char('\n') + *kept : *kept;
    }
  }
  if (told) {
    QTimer::singleShot(0, this, [this, text = *told] { showNotice(text, NoticeKind::info); });
  }
}

QRect DashboardView::guideArea() const {
  // Below the top bar, over the column it heads: the card must not hide the
  // project's name and commands.
  // In the narrow window the tabs come under the bar, and stay in reach too.
  QWidget* above = tabs_ != nullptr && tabs_->isVisibleTo(this) && !tabs_->size().isEmpty() ? tabs_ : topBar_;
  if (above == nullptr || !above->isVisibleTo(this) || above->size().isEmpty()) return contentRect();
  const QRect bar(above->mapTo(this, QPoint(0, 0)), above->size());
  QRect area(bar.left(), bar.bottom() + 1, bar.width(), std::max(0, height() - bar.bottom() - 1));
  // An open drawer holds the settings the card sends the user to: the card
  // stands beside it, not over its fields.
  if (drawer_ != nullptr && drawer_->isVisible() && drawer_->geometry().right() + 1 < area.right()) {
    area.setLeft(std::max(area.left(), drawer_->geometry().right() + 1));
  }
  return area;
}

QRect DashboardView::contentRect() const {
  auto* menus = qobject_cast<QMenuBar*>(commandScope_);
  return menus != nullptr ? rect().adjusted(0, menus->sizeHint().height(), 0, 0) : rect();
}

QWidget* DashboardView::makeSlot(const DashboardSlotScreen& factory, const char* name) {
  if (!factory) return nullptr;
  QWidget* widget = factory(parts_.commands, this);
  if (widget != nullptr && widget->objectName().isEmpty()) widget->setObjectName(QLatin1String(name));
  return widget;
}

void DashboardView::applyLayout(bool compact) {
  if (layoutMade_ && compact == compact_) return;
  const bool wasOpen = isDrawerOpen();
  compact_ = compact;
  // The slot screens move to the new layout; they are made once and keep
  // their state across switches.
  // A slot screen that hid itself (the sequence banner without a relief
  // job) stays hidden in the new layout.
  // The compact pages hide whichever tab is not open; that is the stack's
  // doing, not the screen's, and must not follow it into the wide row.
  std::vector<QWidget*> hiddenByThemselves;
  for (QWidget* w : {sidebar_, topBar_, banner_, simulation_, console_}) {
    const bool stackedPage = compactPages_ != nullptr && w != nullptr && compactPages_->indexOf(w) >= 0;
    if (w != nullptr && !stackedPage && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
      hiddenByThemselves.push_back(w);
    }
  }
  for (QWidget* w : {sidebar_, topBar_, banner_, simulation_, console_}) detach(w);
  for (QWidget* old : {content_, scrim_, drawer_}) {
    if (old != nullptr) old->deleteLater();
  }
  content_ = new QWidget(this);
  content_->setObjectName(compact ? QStringLiteral("compactLayout") : QStringLiteral("desktopLayout"));
  sidebarHolder_ = consoleHolder_ = scrim_ = drawer_ = nullptr;
  tabs_ = nullptr;
  compactPages_ = nullptr;

  if (!compact) {
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (sidebar_ != nullptr) {
      sidebarHolder_ = new QWidget(content_);
      sidebarHolder_->setObjectName(QStringLiteral("sidebarHolder"));
      sidebarHolder_->setAttribute(Qt::WA_StyledBackground);
      sidebarHolder_->setStyleSheet(borderStyle("sidebarHolder", "right"));
      sidebarHolder_->setFixedWidth(kSidebarWidth);
      auto* holder = new QVBoxLayout(sidebarHolder_);
      holder->setContentsMargins(0, 0, 1, 0);
      holder->addWidget(sidebar_);
      row->addWidget(sidebarHolder_);
    }
    auto* middle = new QVBoxLayout;
    middle->setSpacing(0);
    if (topBar_ != nullptr) middle->addWidget(topBar_);
    if (banner_ != nullptr) middle->addWidget(banner_);
    middle->addWidget(simulation_, 1);
    row->addLayout(middle, 1);
    if (console_ != nullptr) {
      consoleHolder_ = new QWidget(content_);
      consoleHolder_->setObjectName(QStringLiteral("consoleHolder"));
      consoleHolder_->setAttribute(Qt::WA_StyledBackground);
      consoleHolder_->setStyleSheet(borderStyle("consoleHolder", "left"));
      consoleHolder_->setFixedWidth(kConsoleWidth);
      auto* holder = new QVBoxLayout(consoleHolder_);
      holder->setContentsMargins(1, 0, 0, 0);
      holder->addWidget(console_);
      row->addWidget(consoleHolder_);
    }
  } else {
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (topBar_ != nullptr) column->addWidget(topBar_);
    if (banner_ != nullptr) column->addWidget(banner_);
    // The top bar's own "Settings" button opens the drawer here.
    tabs_ = new DashboardMobileTabSelector(
        mobileTab_, [this](DashboardMobileTab tab) { selectMobileTab(tab); }, content_);
    tabs_->setObjectName(QStringLiteral("compactTabSelector"));
    column->addWidget(tabs_);
    tabs_->installEventFilter(this);
    compactPages_ = new QStackedWidget(content_);
    compactPages_->addWidget(simulation_);
    compactPages_->addWidget(console_ != nullptr ? console_ : new QWidget(compactPages_));
    column->addWidget(compactPages_, 1);

    scrim_ = new QWidget(this);
    scrim_->setObjectName(QStringLiteral("drawerScrim"));
    scrim_->setAttribute(Qt::WA_StyledBackground);
    scrim_->setStyleSheet(QStringLiteral("#drawerScrim { background: rgba(0, 0, 0, 110); }"));
    scrim_->installEventFilter(this);
    scrim_->hide();
    drawer_ = new QWidget(this);
    drawer_->setObjectName(QStringLiteral("sidebarDrawer"));
    drawer_->setAutoFillBackground(true);
    auto* drawerLayout = new QVBoxLayout(drawer_);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    if (sidebar_ != nullptr) drawerLayout->addWidget(sidebar_);
    drawer_->hide();
    selectMobileTab(mobileTab_);
  }
  for (QWidget* w : {sidebar_, topBar_, banner_, simulation_, console_}) {
    if (w == nullptr ||
        std::find(hiddenByThemselves.begin(), hiddenByThemselves.end(), w) != hiddenByThemselves.end()) {
      continue;
    }
    // The stack shows only the open tab's page.
    if (compactPages_ != nullptr && compactPages_->indexOf(w) >= 0) {
      w->setVisible(w == compactPages_->currentWidget());
    } else {
      w->show();
    }
  }
  // Only the compact bar offers the drawer; the desktop row shows the
  // sidebar itself.
  if (auto* bar = qobject_cast<DashboardTopBar*>(topBar_)) bar->setShowSettingsButton(compact);
  guide_->setCompact(compact);
  content_->setGeometry(contentRect());
  content_->show();
  content_->lower();
  layoutMade_ = true;
  if (compact && wasOpen) openDrawer();
  placeOverlays();
}

bool DashboardView::isDrawerOpen() const { return drawer_ != nullptr && drawer_->isVisible(); }

void DashboardView::openDrawer() {
  if (drawer_ == nullptr) return;
  placeOverlays();
  scrim_->show();
  scrim_->raise();
  drawer_->show();
  drawer_->raise();
  guide_->placeIn(guideArea());
  if (overlays_->busy() && overlays_->loading()) overlays_->loading()->raise();
  if (guide_->isVisible()) guide_->raise();
  if (overlays_->failed() && overlays_->error()) overlays_->error()->raise();
}

void DashboardView::closeDrawer() {
  if (drawer_ == nullptr) return;
  drawer_->hide();
  scrim_->hide();
  guide_->placeIn(guideArea());
}

void DashboardView::selectMobileTab(DashboardMobileTab tab) {
  mobileTab_ = tab;
  if (compactPages_ == nullptr) return;
  compactPages_->setCurrentIndex(dashboardMobileTabIndex(tab));
  tabs_->setSelected(tab);
}

QLabel* DashboardView::currentNotice() const { return notice_.data(); }

void DashboardView::showNotice(const QString& text, NoticeKind kind) {
  if (notice_) {
    notice_->hide();  // gone at once, so the new one does not step over it
    notice_->deleteLater();
  }
  auto* notice = new QLabel(noticeText(text), this);
  notice->setObjectName(QStringLiteral("dashboardNotice"));
  keepClearOfNotices(*notice);
  notice->setWordWrap(true);
  notice->setTextFormat(Qt::PlainText);
  notice->setMargin(12);
  notice->setFixedWidth(std::min(kNoticeWidth, std::max(120, width() - 32)));
  // The box stands out from the dashboard in either theme (3:1) and its text
  // reads on it (4.5:1): deep green and red under white, and the inverse of
  // the surface for plain information, as the project's notices are drawn.
  QColor background;
  QColor foreground = Qt::white;
  switch (kind) {
    case NoticeKind::success: background = QColor(0x2E, 0x7D, 0x32); break;
    case NoticeKind::error: background = QColor(0xC6, 0x28, 0x28); break;
    case NoticeKind::info: {
      const project_colors::NoticeColors colors = project_colors::noticeColors(chrome::isDarkTheme(), false);
      background = colors.background;
      foreground = colors.text;
      break;
    }
  }
  notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; }")
                            .arg(background.name(), foreground.name()));
  notice->adjustSize();
  notice_ = notice;
  placeOverlays();
  notice->show();
  notice->raise();
  noticeTimer_->start(kNoticeMs);
}

void DashboardView::placeOverlays() {
  if (auto* menus = qobject_cast<QMenuBar*>(commandScope_)) {
    menus->setGeometry(0, 0, width(), menus->sizeHint().height());
    menus->raise();
  }
  if (content_ != nullptr) content_->setGeometry(contentRect());
  if (scrim_ != nullptr) scrim_->setGeometry(rect());
  if (drawer_ != nullptr) drawer_->setGeometry(0, 0, std::min(kDrawerWidth, width()), height());
  overlays_->cover();
  guide_->placeIn(guideArea());
  if (notice_) {
    // A notice shown before the dashboard had its size (one told at start)
    // takes its width again once it has one.
    const int noticeWidth = std::min(kNoticeWidth, std::max(120, width() - 32));
    notice_->setFixedWidth(noticeWidth);
    const int wrapped = notice_->heightForWidth(noticeWidth);
    notice_->resize(noticeWidth, wrapped > 0 ? wrapped : notice_->sizeHint().height());
    const QRect wanted((width() - notice_->width()) / 2, height() - notice_->height() - 24, notice_->width(),
                       notice_->height());
    notice_->move(noticePlaceAvoidingCards(*this, notice_, wanted).topLeft());
  }
}

void DashboardView::resizeEvent(QResizeEvent*) {
  applyLayout(width() < kDesktopMinWidth);
  placeOverlays();
}

void DashboardView::hideEvent(QHideEvent* event) {
  if (event->spontaneous()) return;  // the window minimised: nothing left the screen
  // Another page takes the window (the machine screen, help). A field left
  // focused here would take the first wheel turn over it on the way back
  // and change a setting, a tool for one, that nobody asked to change.
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
  }
}

void DashboardView::showEvent(QShowEvent*) {
  applyLayout(width() < kDesktopMinWidth);
  // After the first frame, a narrow window shows the sidebar once.
  if (!drawerOpenedOnce_) {
    drawerOpenedOnce_ = true;
    QPointer<DashboardView> guard(this);
    QTimer::singleShot(0, this, [guard] {
      if (guard && guard->compact_) guard->openDrawer();
    });
  }
}

bool DashboardView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    closeDrawer();
    return true;
  }
  if ((watched == topBar_ || (watched == tabs_ && tabs_ != nullptr)) && guide_ != nullptr &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    guide_->placeIn(guideArea());
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace carvolane::app
