/*
 * Builds the dashboard's top strip from nested widgets: the bar holds the buttons and the title,
 * and the title holds the project name, the unsaved dot and the file chip. Changes in the project
 * and the document reach two separate refresh methods, which read the current state and rewrite
 * the labels. User actions leave by a signal for settings, a stored function for help and a direct
 * call for renaming. Colours are computed in code, so each widget registers a function that sets
 * them again when the theme changes.
 */
#include "widgets/dashboard/dashboard_top_bar.hpp"

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document_controller.hpp"
#include "ground/utils/excerpt.hpp"
#include "widgets/dashboard/dashboard_chrome_style.hpp"
#include "widgets/dashboard/elided_label.hpp"
#include "widgets/dashboard/project_commands.hpp"
#include "widgets/preview/preview_panel_style.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace carvolane::app {

namespace {

constexpr int kChipMaxWidth = 160;
// Less the bar's 6 px margins above and below, 40 px remain, enough for the 36 px icon buttons.
constexpr int kBarHeight = 52;

// The help bubble of a control. A tooltip opened by hovering for now; the
// shared info pop-up takes this place, with the bubble under the control.
void attachInfoPopup(QWidget* target, const QString& message) { target->setToolTip(message); }

QToolButton* iconButton(chrome::Glyph glyph, const QString& tooltip, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  // The colour is drawn into the icon, so a theme change needs a newly made icon, not just a
  // repaint.
  panels::followTheme(button, [button, glyph] {
    button->setIcon(chrome::glyphIcon(glyph, chrome::surfaceText(chrome::isDarkTheme()), 20));
  });
  // Gives the button its first icon now, without relying on a theme change to supply it.
  button->setIcon(chrome::glyphIcon(glyph, chrome::surfaceText(chrome::isDarkTheme()), 20));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setFixedSize(36, 36);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

SourceFileChip::SourceFileChip(const QString& fileName, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sourceFileChip"));
  // A plain QWidget subclass does not paint a stylesheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  setMaximumWidth(kChipMaxWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 8, 3);
  layout->setSpacing(4);
  auto* icon = new QLabel(this);
  layout->addWidget(icon);
  label_ = new ElidedLabel(fileName, this);
  label_->setObjectName(QStringLiteral("sourceFileName"));
  QFont font = label_->font();
  font.setPixelSize(12);
  label_->setFont(font);
  // The stretch gives the name all the width the icon leaves. At the full 160 px that is 160 - 6 -
  // 8 for the margins, - 14 for the icon and - 4 for the spacing, so 128 px before the name is
  // cut.
  layout->addWidget(label_, 1);
  // Colours from the theme now and after every turn of it.
  const auto restyle = [this, icon] {
    const bool dark = chrome::isDarkTheme();
    // The id selector keeps the background off the child labels. HexArgb carries the colour's
    // alpha into the stylesheet, which the default name() would drop.
    setStyleSheet(QStringLiteral("#sourceFileChip { background: %1; border-radius: 6px; }")
                      .arg(chrome::chipBackground(dark).name(QColor::HexArgb)));
    icon->setPixmap(chrome::glyphIcon(chrome::Glyph::fileOutline, chrome::mutedText(dark), 14).pixmap(14, 14));
    label_->setColor(chrome::mutedText(dark));
  };
  restyle();
  panels::followTheme(this, restyle);
}

void SourceFileChip::setFileName(const QString& fileName) { label_->setText(fileName); }
QString SourceFileChip::fileName() const { return label_->text(); }

// Both sources may be null. They are held in QPointers, so they also turn null if the objects are
// destroyed first, and the refresh methods test them each time.
ProjectTitle::ProjectTitle(ProjectCommands* projects, DocumentController* document, QWidget* parent)
    : QWidget(parent), projects_(projects), document_(document) {
  setObjectName(QStringLiteral("projectTitle"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  nameButton_ = new QWidget(this);
  nameButton_->setObjectName(QStringLiteral("project-name-header-button"));
  nameButton_->setCursor(Qt::PointingHandCursor);
  // A plain QWidget has no clicked signal, so eventFilter watches this one and turns a mouse
  // release into a click.
  nameButton_->installEventFilter(this);
  auto* nameLayout = new QHBoxLayout(nameButton_);
  nameLayout->setContentsMargins(4, 2, 4, 2);
  nameLayout->setSpacing(4);
  nameLabel_ = new ElidedLabel(QString(), nameButton_);
  nameLabel_->setObjectName(QStringLiteral("projectNameLabel"));
  QFont nameFont = nameLabel_->font();
  nameFont.setPixelSize(15);
  nameFont.setWeight(QFont::DemiBold);
  nameLabel_->setFont(nameFont);
  nameLayout->addWidget(nameLabel_, 1);
  auto* rename = new QLabel(nameButton_);
  nameLayout->addWidget(rename);
  attachInfoPopup(nameButton_, QStringLiteral("Click to set project name (F2)"));
  layout->addWidget(nameButton_);

  dirtyDot_ = new QWidget(this);
  dirtyDot_->setObjectName(QStringLiteral("unsavedChangesDot"));
  // The 4 px radius in the stylesheet below is half this size, which makes the square a circle;
  // change the two together.
  dirtyDot_->setFixedSize(8, 8);
  dirtyDot_->setAttribute(Qt::WA_StyledBackground, true);
  attachInfoPopup(dirtyDot_, QStringLiteral("Unsaved changes (Ctrl+S to save)"));
  layout->addWidget(dirtyDot_);

  chip_ = new SourceFileChip(QString(), this);
  layout->addWidget(chip_);

  const auto restyle = [this, rename] {
    const bool dark = chrome::isDarkTheme();
    nameLabel_->setColor(chrome::surfaceText(dark));
    rename->setPixmap(chrome::glyphIcon(chrome::Glyph::renameOutline, chrome::mutedText(dark), 14).pixmap(14, 14));
    dirtyDot_->setStyleSheet(
        QStringLiteral("#unsavedChangesDot { background: %1; border-radius: 4px; }").arg(chrome::primary(dark).name()));
  };
  // Has to come after the name label, the rename icon and the dot are made, since it uses all
  // three.
  restyle();
  panels::followTheme(this, restyle);
  if (projects_) connect(projects_, &ProjectCommands::changed, this, &ProjectTitle::refreshProject);
  if (document_) connect(document_, &DocumentController::changed, this, &ProjectTitle::refreshFileName);
  // The first fill also runs when a source is null and nothing was connected above; the labels
  // then show their fallback texts.
  refreshProject();
  refreshFileName();
}

// Without project commands the title reads "Untitled Project" and the dot stays hidden, as there
// is nothing to report as unsaved.
void ProjectTitle::refreshProject() {
  nameLabel_->setText(projects_ ? displayName(projects_->projectName()) : QStringLiteral("Untitled Project"));
  dirtyDot_->setVisible(projects_ && projects_->isDirty());
}

void ProjectTitle::refreshFileName() {
  // Only a new name redraws the chip; other document changes pass by.
  // A new project keeps the default file name over an empty drawing: the
  // chip must not name a file that is no longer on the canvas.
  const bool emptyDrawing = document_ != nullptr && !document_->importedGcode() && !document_->relief().isRelief() &&
                            document_->geometry() != nullptr && document_->geometry()->paths.empty();
  // A document counts as empty only if it has geometry and that geometry has no paths. Null
  // geometry, imported G-code or a relief each keep the file name in the chip, for G-code and
  // relief even when there are no paths.
  const bool shows = document_ != nullptr && !emptyDrawing;
  chip_->setFileName(shows ? displayName(document_->svgFilename()) : QStringLiteral("No file selected"));
}

// Acts on release rather than press, so the user can cancel by dragging off the name before
// letting go: Qt still sends the release to the pressed widget, but with a position outside its
// rectangle. Such a click is consumed even when there are no project commands to call.
bool ProjectTitle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == nameButton_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && nameButton_->rect().contains(mouse->position().toPoint())) {
      if (projects_) projects_->promptSetProjectName(this);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

DashboardTopBar::DashboardTopBar(bool showSettingsButton, std::function<void()> onOpenHelp, ProjectCommands* projects,
                                 DocumentController* document, QWidget* parent)
    : QWidget(parent), onOpenHelp_(std::move(onOpenHelp)) {
  setObjectName(QStringLiteral("dashboardTopBar"));
  setFixedHeight(kBarHeight);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(12, 6, 8, 6);
  layout_->setSpacing(6);

  settings_ = iconButton(chrome::Glyph::gear, QStringLiteral("Settings"), "settingsButton", this);
  connect(settings_, &QToolButton::clicked, this, &DashboardTopBar::settingsRequested);
  layout_->addWidget(settings_);
  // The button is always created and only hidden, so setShowSettingsButton can switch it at run
  // time and settingsButton() is never null.
  settings_->setVisible(showSettingsButton);

  title_ = new ProjectTitle(projects, document, this);
  layout_->addWidget(title_);
  // Takes up the free width and so pushes the help button, and an update button added later, to
  // the right edge.
  layout_->addStretch(1);

  help_ = iconButton(chrome::Glyph::helpOutline, QStringLiteral("Machining Guide"), "machiningGuideButton", this);
  connect(help_, &QToolButton::clicked, this, [this] {
    // An empty std::function throws when called, so a bar made without a help action ignores the
    // click.
    if (onOpenHelp_) onOpenHelp_();
  });
  layout_->addWidget(help_);
}

void DashboardTopBar::setShowSettingsButton(bool show) { settings_->setVisible(show); }

// The old button is deleted at once, which also takes it out of the layout; updateButton_ is a
// QPointer, so one already destroyed elsewhere reads as null and the delete does nothing. Pass a
// different widget from the current one, or null just to remove it. addWidget makes the bar the
// new button's parent.
void DashboardTopBar::setUpdateButton(QWidget* button) {
  delete updateButton_;
  updateButton_ = button;
  if (button) layout_->addWidget(button);
}

QWidget* createTopBar(DashboardCoordinator& coordinator, const DashboardSlotCommands& commands,
                      ProjectCommands* projects, QWidget* parent) {
  // Copies the navigate function, so the callback does not depend on `commands` outliving this
  // call. A later change to commands.navigate is therefore not seen by this bar.
  auto openHelp = [navigate = commands.navigate] { navigate("/help"); };
  return new DashboardTopBar(false, openHelp, projects, &coordinator.document(), parent);
}

}  // namespace carvolane::app
