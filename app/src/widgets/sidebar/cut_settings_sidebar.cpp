/*
 * Builds the cut settings panel: a fixed header, import row and launchers, a stack of cards that
 * depends on whether a program was imported, and a footer that generates or clears G-code. The
 * document and generation controllers announce changes, and each one leads to refresh, which
 * rebuilds the cards on a mode switch and always brings the footer up to date. Buttons call
 * functions held in the services, so the panel knows little about the dialogs and pages behind
 * them. The factory at the end fills those services and ties in the project controller; the two
 * import functions read a chosen file and hand it to the coordinator.
 */
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "services/last_used_folder.hpp"
#include "widgets/inputs/scroll_wheel_guard.hpp"

#include "controllers/projects/project_controller.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "ground/utils/gcode_file_names.hpp"
#include "ground/utils/regular_file.hpp"
#include "services/business/version_info.hpp"
#include "widgets/preview/preview_panel_style.hpp"
#include "widgets/sidebar/sketch_sheet.hpp"
#include "widgets/sidebar/text_studio_sheet.hpp"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include "controllers/dashboard_coordinator.hpp"
#include "widgets/notice_placement.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/machining_cards.hpp"
#include "widgets/sidebar/material_setup_card.hpp"
#include "widgets/sidebar/program_cards.hpp"
#include "widgets/sidebar/sidebar_style.hpp"
#include "widgets/sidebar/sidebar_tasks.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"
#include "widgets/sidebar/vector_selection_card.hpp"

namespace carvolane::app {
namespace sidebar {

namespace {

// The pixmap is filled first because a new QPixmap has undefined contents. The clip rounds the
// corners of whatever the SVG draws; if the SVG cannot be loaded, the result is fully transparent
// but keeps its size, so the header layout does not shift.
QPixmap appIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/assets/app_icon.svg"));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, size, size), 8, 8);
  painter.setClipPath(clip);
  if (renderer.isValid()) renderer.render(&painter, QRectF(0, 0, size, size));
  return pixmap;
}

// The button shows a single glyph, so the tooltip text doubles as its accessible name. The object
// name is what restyle searches for; a launcher made without it would keep the default colours.
QToolButton* launcher(const QString& tooltip, const QString& glyph, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(glyph);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  // Ignoring the width hint, with a minimum of 1, lets the four launchers share a narrow row
  // equally instead of setting a least width for the panel.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  button->setMinimumWidth(1);
  button->setMinimumHeight(36);
  button->setObjectName(QStringLiteral("sidebarLauncher"));
  return button;
}

}  // namespace

// The coordinator must already be owned by a shared_ptr, or shared_from_this throws. The model is
// built from the services_ member, as the parameter has been moved from by then, so services_ has
// to be declared ahead of model_ in the class.
Sidebar::Sidebar(DashboardCoordinator& coordinator, SidebarServices services, QWidget* parent)
    : QWidget(parent),
      coordinator_(coordinator.shared_from_this()),
      services_(std::move(services)),
      model_(coordinator, services_.projects) {
  setObjectName(QStringLiteral("cutSettingsSidebar"));
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, content wider than the panel could not be reached. That is why the
  // name, the import button and the launchers ignore their width hints.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  guardScrollWheel(scroll_);
  auto* body = new QWidget(scroll_);
  body->setObjectName(QStringLiteral("sidebarBody"));
  body->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);

  // ---- Header ----
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(body);
  icon->setPixmap(appIcon(40));
  icon->setFixedSize(40, 40);
  header->addWidget(icon);
  auto* name = new QLabel(QStringLiteral("Carvolane"), body);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  name->setFont(bold);
  name->setMinimumWidth(20);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(name, 1);
  // Shows the badge for an empty version until the timer at the end of the constructor supplies
  // the real one.
  badge_ = new QLabel(SidebarPanelModel::versionBadge({}), body);
  badge_->setObjectName(QStringLiteral("versionBadge"));
  // A QLabel has no double-click signal, so the panel watches the badge's events in eventFilter.
  badge_->installEventFilter(this);
  header->addWidget(badge_);
  auto* settings = new QToolButton(body);
  settings->setText(QStringLiteral("⚙"));
  settings->setToolTip(QStringLiteral("Settings"));
  settings->setAutoRaise(true);
  // Here and in the buttons below, the function is looked up in services_ at the click. One that
  // is set after construction still takes effect, and an empty one makes the click do nothing.
  connect(settings, &QToolButton::clicked, this, [this] {
    if (services_.openSettings) services_.openSettings();
  });
  header->addWidget(settings);
  column->addLayout(header);

  // ---- Import row ----
  auto* importRow = new QHBoxLayout;
  import_ = new QPushButton(QStringLiteral("IMPORT FILE"), body);
  import_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  import_->setObjectName(QStringLiteral("importFileButton"));
  import_->setToolTip(QStringLiteral("Import SVG, DXF or G-CODE"));
  import_->setMinimumHeight(38);
  import_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  QFont importFont = import_->font();
  importFont.setBold(true);
  import_->setFont(importFont);
  connect(import_, &QPushButton::clicked, this, [this] {
    if (services_.onImport) services_.onImport();
  });
  importRow->addWidget(import_, 1);
  menuButton_ = new QToolButton(body);
  menuButton_->setText(QStringLiteral("⋮"));
  menuButton_->setToolTip(QStringLiteral("Project Options (Save, Open)"));
  menuButton_->setMinimumSize(38, 38);
  // The menu is built anew for each click, so the save label and its bold mark match the project
  // at that moment. Because exec blocks until the menu closes, deleteLater can follow directly;
  // without it each click would leave another menu behind as a child of the panel.
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    QMenu* menu = buildProjectMenu();
    menu->exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    menu->deleteLater();
  });
  importRow->addWidget(menuButton_);
  column->addLayout(importRow);

  // ---- Launchers ----
  auto* launchers = new QHBoxLayout;
  QToolButton* shapes = launcher(QStringLiteral("Shape & Pattern Studio"), QStringLiteral("▦"), body);
  QToolButton* text = launcher(QStringLiteral("Create CNC Text"), QStringLiteral("T"), body);
  QToolButton* relief = launcher(QStringLiteral("3D Relief Textures"), QStringLiteral("⛰"), body);
  QToolButton* sketch = launcher(QStringLiteral("Sketch to SVG"), QStringLiteral("✎"), body);
  connect(shapes, &QToolButton::clicked, this, [this] {
    if (services_.navigate) services_.navigate("/shapes");
  });
  connect(relief, &QToolButton::clicked, this, [this] {
    if (services_.navigate) services_.navigate("/relief");
  });
  connect(text, &QToolButton::clicked, this, [this] {
    if (services_.openTextSheet) services_.openTextSheet();
  });
  connect(sketch, &QToolButton::clicked, this, [this] {
    if (services_.openSketchSheet) services_.openSketchSheet();
  });
  for (QToolButton* b : {shapes, text, relief, sketch}) launchers->addWidget(b, 1);
  column->addLayout(launchers);

  // The cards get a layout of their own, so rebuildCards can append to it without knowing what
  // surrounds it. The stretch after it keeps a short stack at the top.
  cardsLayout_ = new QVBoxLayout;
  cardsLayout_->setSpacing(10);
  column->addLayout(cardsLayout_);
  column->addStretch(1);
  // The body gets its layout before it is handed over, as QScrollArea requires. From here on it is
  // reached through scroll_->widget().
  scroll_->setWidget(body);
  outer->addWidget(scroll_, 1);

  // ---- Footer ----
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("sidebarFooter"));
  footer_->setAutoFillBackground(true);
  auto* foot = new QVBoxLayout(footer_);
  foot->setContentsMargins(12, 8, 12, 12);
  notice_ = new QLabel(QStringLiteral("ⓘ  Settings changed. Regenerate toolpath to apply."), footer_);
  notice_->setObjectName(QStringLiteral("pendingNotice"));
  static_cast<QLabel*>(notice_)->setWordWrap(true);
  foot->addWidget(notice_);
  auto* buttons = new QHBoxLayout;
  generate_ = new QPushButton(QStringLiteral("GENERATE G-CODE"), footer_);
  generate_->setObjectName(QStringLiteral("generateButton"));
  // A notice over the drawer's foot would hide the one button the guide and
  // the pending notice send the user to.
  keepClearOfNotices(*footer_);
  generate_->setMinimumHeight(42);
  QFont spaced = generate_->font();
  spaced.setBold(true);
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  generate_->setFont(spaced);
  // The layout sits on the button itself, so the progress bar appears inside it. refreshFooter
  // blanks the button's text while the bar is visible, as the two would overlap.
  auto* progressLayout = new QHBoxLayout(generate_);
  progressLayout->setAlignment(Qt::AlignCenter);
  auto* progress = new QProgressBar(generate_);
  // An equal minimum and maximum of 0 makes the bar a busy indicator, with no percentage to
  // report.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(48, 6);
  progressLayout->addWidget(progress);
  progress_ = progress;
  connect(generate_, &QPushButton::clicked, this, [this] { model_.generate(); });
  buttons->addWidget(generate_, 1);
  clear_ = new QPushButton(QStringLiteral("🗑"), footer_);
  clear_->setObjectName(QStringLiteral("clearButton"));
  clear_->setToolTip(QStringLiteral("Clear and reset the generated G-code and toolpath."));
  clear_->setMinimumSize(42, 42);
  connect(clear_, &QPushButton::clicked, this, [this] { model_.clear(); });
  buttons->addWidget(clear_);
  foot->addLayout(buttons);
  outer->addWidget(footer_);

  // A direct child of the panel and in no layout, so it can float over the cards; doubleClickBadge
  // sizes and places it by hand.
  floating_ = new QLabel(this);
  floating_->setObjectName(QStringLiteral("floatingMessage"));
  floating_->setWordWrap(true);
  floating_->hide();

  for (BatchedChangeNotifier* n :
       std::initializer_list<BatchedChangeNotifier*>{&coordinator_->generation(), &coordinator_->document()}) {
    // Either controller may announce a change often. That stays cheap for the cards, because
    // rebuildCards returns at once while the mode is the same.
    connect(n, &BatchedChangeNotifier::changed, this, [this] { refresh(); });
  }
  // The guide's step affects the ring around the generate button and none of the cards, so the
  // footer alone is refreshed.
  connect(&coordinator_->firstRunGuide(), &FirstRunGuideController::changed, this, [this] { refreshFooter(); });
  // The version is read once the panel is placed, like any platform answer.
  QTimer::singleShot(0, this,
                     [this] { badge_->setText(SidebarPanelModel::versionBadge(applicationVersion().version)); });
  // Has to come after the widgets are made, since restyle touches the footer, badge, notice,
  // buttons and floating message without null checks.
  restyle();
  // The cards take their colours as they are made: a turn of the theme
  // makes them again from the document, with the panel's own colours.
  panels::followTheme(this, [this] {
    restyle();
    // Forgetting the mode is what forces the rebuild; otherwise rebuildCards would see the same
    // mode and keep the cards in their old colours.
    cardsImported_.reset();
    rebuildCards();
  });
  // Creates the first set of cards, as no mode has been recorded yet.
  refresh();
}

void Sidebar::restyle() {
  const SidebarColors& c = sidebarColors();
  // From the application's palette: a copy of the panel's own would keep
  // the old theme's other roles.
  QPalette pal = QApplication::palette();
  pal.setColor(QPalette::Window, c.background);
  setPalette(pal);
  scroll_->widget()->setPalette(pal);
  QPalette footerPalette = pal;
  footerPalette.setColor(QPalette::Window, c.surface);
  footer_->setPalette(footerPalette);
  badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; padding: 2px 8px; }")
                            .arg(cssColor(c.primaryTint), cssColor(c.primary)));
  import_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; }")
                             .arg(cssColor(c.secondaryContainer), cssColor(c.onSecondaryContainer)));
  // The launchers are not kept as members, so they are found by the object name that launcher
  // gives them.
  for (QToolButton* launcher : findChildren<QToolButton*>(QStringLiteral("sidebarLauncher"))) {
    launcher->setStyleSheet(
        QStringLiteral("QToolButton { font-size: 16px; background: %1; color: %2; border-radius: 8px; }")
            .arg(cssColor(c.secondaryContainer), cssColor(c.onSecondaryContainer)));
  }
  notice_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 6px; }")
                             .arg(cssColor(c.primaryTint), cssColor(c.text)));
  clear_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1.5px solid %1; border-radius: 8px; }"
                                       " QPushButton:disabled { color: %2; border-color: %2; }")
                            .arg(cssColor(c.error), cssColor(c.outline)));
  floating_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 8px; }")
                               .arg(cssColor(c.text), cssColor(c.surface)));
  // The generate button's colours depend on the pending state as well as the theme, so its style
  // is left to refreshFooter.
  refreshFooter();
}

Sidebar::~Sidebar() = default;

void Sidebar::setProjectActions(SidebarProjectActions projects) {
  // Both the services and the model hold the actions. The copy must come first, because the next
  // line moves the argument away.
  services_.projects = projects;
  model_.setProjects(std::move(projects));
}

void Sidebar::refresh() {
  rebuildCards();
  refreshFooter();
}

// The recorded mode has three states: empty before the first build or after a theme change, then
// true or false for the cards on show. An equal mode returns early, which keeps the existing
// cards, and whatever the user is typing in them, through ordinary document changes.
void Sidebar::rebuildCards() {
  const bool imported = model_.importedMode();
  if (cardsImported_ && *cardsImported_ == imported) return;
  cardsImported_ = imported;
  // A mode switch can start inside a card's own handler; the old cards are
  // released once that handler has returned.
  for (QWidget* card : cards_) {
    // Hiding comes before the parent is removed because a widget without a parent counts as a
    // window of its own. Removing the parent also takes the card out of the layout, so the new
    // cards do not share it with the old ones while those wait to be deleted.
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
  }
  cards_.clear();
  QWidget* body = scroll_->widget();
  DocumentController& document = coordinator_->document();
  cards_.push_back(new MaterialSetupCard(*coordinator_, body));
  // Both modes use the same tool card at different places: second for an imported program, fourth
  // for a design. A lambda makes it where it is needed, so just one is created per build.
  auto toolCard = [&] {
    return new ToolSettingsCard(document, body, defaultReliefRecommendAction(coordinator_->engine()));
  };
  if (imported) {
    cards_.push_back(toolCard());
    cards_.push_back(new ImportedProgramCard(*coordinator_, body));
  } else {
    cards_.push_back(new VectorSelectionCard(*coordinator_, body));
    cards_.push_back(new CutSettingsCard(&document, body, defaultReliefEstimateAction(coordinator_->engine())));
    cards_.push_back(toolCard());
    cards_.push_back(new SpindleCoolantCard(document, body));
    cards_.push_back(new AllowancesFinishingCard(document, body));
    cards_.push_back(new TabsLeadInsCard(document, body));
    cards_.push_back(new PostProcessorCard(document, body));
  }
  // The order of cards_ is the order on screen, so moving a push_back above moves its card.
  for (QWidget* card : cards_) cardsLayout_->addWidget(card);
}

// Derives the whole footer from the model and the guide on each call and keeps no state of its
// own, so it can be called at any time once the widgets exist.
void Sidebar::refreshFooter() {
  const SidebarColors& c = sidebarColors();
  footer_->setVisible(!model_.importedMode());
  const bool pending = model_.pendingChanges();
  const bool generating = model_.generating();
  const bool output = model_.hasOutput();
  notice_->setVisible(pending);
  // Disabled during a run so that a second click cannot start another one.
  generate_->setEnabled(!generating);
  generate_->setText(generating ? QString() : QStringLiteral("GENERATE G-CODE"));
  progress_->setVisible(generating);
  generate_->setProperty("primary", pending);
  // The first-run guide marks the button with a thick ring in the warning colour. It is
  // independent of pending: the ring goes into the third placeholder of whichever style is chosen
  // below.
  const bool highlighted = coordinator_->firstRunGuide().step() == FirstRunGuideStep::generate;
  const QString ring =
      highlighted ? QStringLiteral("border: 3px solid %1;").arg(cssColor(c.warning)) : QStringLiteral("border: none;");
  generate_->setStyleSheet(
      pending ? QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; %3 }"
                               " QPushButton:disabled { background: %4; color: %5; }")
                    .arg(cssColor(c.primary), cssColor(c.onPrimary), ring, cssColor(c.outline), cssColor(c.muted))
              : QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; %3 }"
                               " QPushButton:disabled { background: %4; color: %5; }")
                    .arg(cssColor(c.secondaryContainer), cssColor(c.onSecondaryContainer), ring, cssColor(c.outline),
                         cssColor(c.muted)));
  // Clearing is offered only when there is output. During a run it stays in place but disabled, so
  // the button row does not jump.
  clear_->setVisible(output);
  clear_->setEnabled(!generating);
}

// Returns a menu owned by the panel; the caller shows it and disposes of it. Entries whose action
// is empty still appear but do nothing when chosen.
QMenu* Sidebar::buildProjectMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("projectMenu"));
  const SidebarProjectActions& p = model_.projects();
  auto add = [menu](const QString& label, const QString& hint, const std::function<void()>& run, const char* value) {
    // Qt draws the text after the tab in the shortcut column. It is display only and does not bind
    // the key, so the real shortcuts have to be set up elsewhere and kept in line with these
    // hints.
    QAction* action = menu->addAction(label + QStringLiteral("\t") + hint);
    action->setData(QString::fromLatin1(value));
    // The function is captured by value, so an open menu keeps working with its own copy even if
    // setProjectActions replaces the panel's actions meanwhile.
    QObject::connect(action, &QAction::triggered, menu, [run] {
      if (run) run();
    });
    return action;
  };
  QAction* save = add(model_.saveLabel(), QStringLiteral("Ctrl+S"), p.save, "save");
  // Unsaved changes are marked by a bold save entry.
  if (model_.projectDirty()) {
    QFont font = save->font();
    font.setBold(true);
    save->setFont(font);
  }
  add(QStringLiteral("Save Project As…"), QStringLiteral("Ctrl+Shift+S"), p.saveAs, "saveAs");
  add(QStringLiteral("Set Project Name…"), QStringLiteral("F2"), p.setName, "setName");
  menu->addSeparator();
  add(QStringLiteral("Open Project…"), QStringLiteral("Ctrl+O"), p.open, "open");
  add(QStringLiteral("New Project"), QStringLiteral("Ctrl+N"), p.newProject, "new");
  return menu;
}

void Sidebar::doubleClickBadge() {
  const QString message = model_.toggleDiagnostics();
  floating_->setText(message);
  floating_->adjustSize();
  // Leaves 12 pixels on each side: a panel 300 wide gives a message of 276, and a very narrow one
  // still gets 120. The width is fixed before the second adjustSize, because the height of wrapped
  // text depends on it.
  floating_->setFixedWidth(std::max(120, width() - 24));
  floating_->adjustSize();
  // Sits 12 pixels above the footer, or above the panel's bottom edge when the footer is hidden.
  // With a height of 800, a message of 40 and a footer of 110, the top is 800 - 40 - 110 - 12 =
  // 638. The outer max keeps it from leaving the top of a low panel.
  floating_->move(12,
                  std::max(0, height() - floating_->height() - (footer_->isVisible() ? footer_->height() : 0) - 12));
  floating_->show();
  floating_->raise();
  QTimer::singleShot(2000, floating_, [label = floating_, message] {
    // A newer message keeps its own two seconds.
    if (label->text() == message) label->hide();
  });
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == badge_ && event->type() == QEvent::MouseButtonDblClick) {
    doubleClickBadge();
    // Returning true ends the event here. Everything else goes to the base class, so the badge
    // otherwise behaves as a plain label.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void importFileWithDialog(DashboardCoordinator& coordinator, QWidget* parent) {
  const QString path =
      QFileDialog::getOpenFileName(parent, QStringLiteral("Import file"), lastUsedFolder(QStringLiteral("import")),
                                   QStringLiteral("Designs and programs (*.svg *.SVG %1)").arg(gcodeFilePatterns()));
  // The path is empty when the dialog is cancelled; nothing is imported and the remembered folder
  // stays as it was.
  if (path.isEmpty()) return;
  // Stored before the file is read, so the next dialog opens in the same folder even if this
  // import fails.
  rememberUsedFolder(QStringLiteral("import"), path);
  importFileAt(coordinator, path);
}

void importFileAt(DashboardCoordinator& coordinator, const QString& path) {
  // The same size limit and sentences as the dashboard's own import.
  Result<QByteArray> read = readOpenedFile(path);
  if (!read) {
    // A failed read is reported through the activity state and ends here, before the coordinator
    // is asked to import, so the current design is untouched.
    coordinator.activity().setError("Error loading file: " + read.error());
    return;
  }
  const QByteArray bytes = std::move(read).value();
  const QString name = QFileInfo(path).fileName();
  // The suffix alone decides the route, in lower case so that Part.SVG counts as svg. Any other
  // ending is treated as G-code, so a caller that passes a path without the dialog's filter has to
  // rule out other kinds itself.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("svg")) {
    startDetached(coordinator.importSvg(name.toStdString(), bytes.toStdString()), &coordinator.document());
  } else {
    ImportedGcode program;
    program.filename = name.toStdString();
    program.content = bytes.toStdString();
    startDetached(coordinator.importGcode(program), &coordinator.document());
  }
}

}  // namespace sidebar

QWidget* createCutSettingsSidebar(DashboardCoordinator& coordinator, StudioController& studio,
                                  ProjectController* projects, const DashboardSlotCommands& commands, QWidget* parent) {
  // The services are filled first because the panel takes its copy at construction; changing this
  // local object later would not reach the panel.
  sidebar::SidebarServices services;
  services.navigate = commands.navigate;
  services.openSettings = [open = commands.openSettings, from = QPointer<QWidget>(parent)] { open(from.data()); };
  // The sheets open over the window the sidebar is in once it is shown.
  auto anchor = std::make_shared<QPointer<QWidget>>();
  // The panel does not own the studio. A QPointer turns null once the studio is destroyed, and
  // both launchers then do nothing.
  QPointer<StudioController> kept(&studio);
  // At this point the anchor is still empty; it is filled once the panel exists. Both sheet
  // functions share it through the shared_ptr, so they see the panel when they are clicked, and
  // see null again after it is destroyed.
  services.openTextSheet = [anchor, held = coordinator.shared_from_this(), kept] {
    if (*anchor && kept) openTextStudioSheet(anchor->data(), textStudioSheetServices(*held, *kept));
  };
  services.openSketchSheet = [anchor, weak = coordinator.weak_from_this(), kept] {
    if (*anchor && kept) sidebar::openSketchSheet(*kept, sidebar::coordinatorSketchSink(weak), anchor->data());
  };
  auto* panel = new sidebar::Sidebar(coordinator, services, parent);
  *anchor = panel;
  panel->setImportAction(commands.importFile);
  // Projects are optional. Without a controller the actions stay empty, so the project menu still
  // opens but its entries have no effect.
  if (projects != nullptr) {
    QObject::connect(projects, &ProjectController::changed, panel, &sidebar::Sidebar::refresh);
    QPointer<ProjectController> held(projects);
    QPointer<sidebar::Sidebar> view(panel);
    // Each command runs on its own; the controller keeps them in turn.
    const auto run = [held, view](QCoro::Task<bool> (ProjectController::*command)(QWidget*)) {
      // Binds one controller method into a plain function for the menu. Both pointers are checked
      // at the click, since the controller or the panel may be gone by then. The panel is the
      // window passed to the task and also the context for its result, whose bool is ignored.
      return [held, view, command] {
        if (held && view) QCoro::connect(((*held).*command)(view.data()), view.data(), [](bool) {});
      };
    };
    sidebar::SidebarProjectActions actions;
    // A controller that has been destroyed counts as having no unsaved changes.
    actions.isDirty = [held] { return held && held->isDirty(); };
    actions.save = run(&ProjectController::saveProject);
    actions.saveAs = run(&ProjectController::saveProjectAs);
    actions.setName = run(&ProjectController::promptSetProjectName);
    actions.open = run(&ProjectController::openProject);
    actions.newProject = run(&ProjectController::newProject);
    panel->setProjectActions(std::move(actions));
  }
  return panel;
}

}  // namespace carvolane::app
