/*
 * Shows a row of tab buttons that paint themselves and fade their fill as the selection changes. A
 * tap travels from the button's tapped signal to the callback given to the selector and changes
 * nothing by itself; the selection moves only when setSelected is called on the selector, which
 * passes it on to the buttons. In each button fill_, from 0 to 1, drives both the background and
 * the text colour.
 */
#include "widgets/dashboard/dashboard_mobile_tab_selector.hpp"

#include "widgets/dashboard/dashboard_chrome_style.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace carvolane::app {

namespace {
// Length of the fade in milliseconds.
constexpr int kFillMs = 150;
}

// Plain ASCII, as paintEvent reads it as Latin-1. The empty string covers a value outside the
// enumerators.
const char* dashboardMobileTabLabel(DashboardMobileTab tab) {
  switch (tab) {
    case DashboardMobileTab::simulation: return "SIMULATION";
    case DashboardMobileTab::gcodeConsole: return "G-CODE CONSOLE";
  }
  return "";
}

// Serves as the button's object name, so code that finds the button by name depends on this exact
// text.
std::string dashboardMobileTabText(DashboardMobileTab tab) {
  switch (tab) {
    case DashboardMobileTab::simulation: return "DashboardMobileTab.simulation";
    case DashboardMobileTab::gcodeConsole: return "DashboardMobileTab.gcodeConsole";
  }
  return {};
}

// The fill starts at its final value, so a tab selected from the beginning is painted full without
// a fade.
DashboardTabButton::DashboardTabButton(DashboardMobileTab tab, bool selected, QWidget* parent)
    : QWidget(parent), tab_(tab), selected_(selected), fill_(selected ? 1.0 : 0.0) {
  setObjectName(QString::fromStdString(dashboardMobileTabText(tab)));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(kFillMs);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fill_ = value.toDouble();
    update();
  });
}

void DashboardTabButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  const double target = selected ? 1.0 : 0.0;
  // Stopped first, or a fade still running would overwrite the fill set directly below.
  animation_->stop();
  if (!chrome::animationsEnabled() || !isVisible()) {
    fill_ = target;
    update();
    return;
  }
  // Starts from the fill on screen, so a change in mid-fade does not jump: deselected at 0.6, it
  // runs from 0.6 down to 0.
  animation_->setStartValue(fill_);
  animation_->setEndValue(target);
  animation_->start();
}

QSize DashboardTabButton::sizeHint() const { return {160, 40}; }

void DashboardTabButton::paintEvent(QPaintEvent*) {
  const bool dark = chrome::isDarkTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (fill_ > 0) {
    QColor fill = chrome::primary(dark);
    fill.setAlphaF(static_cast<float>(fill_));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
  }
  const QColor plain = chrome::mutedText(dark);
  const QColor onFill = chrome::onPrimary(dark);
  // Blends each channel from the muted to the on-fill colour. In the light theme at half fill, red
  // goes from 95 towards 255 and gives 95 + 160 * 0.5 = 175.
  const auto mix = [&](int a, int b) { return static_cast<int>(a + (b - a) * fill_); };
  const QColor text(mix(plain.red(), onFill.red()), mix(plain.green(), onFill.green()),
                    mix(plain.blue(), onFill.blue()));
  QFont font = p.font();
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  const QString label = QString::fromLatin1(dashboardMobileTabLabel(tab_));
  const int iconSize = 16;
  const int gap = 6;
  const int textWidth = p.fontMetrics().horizontalAdvance(label);
  const int total = iconSize + gap + textWidth;
  // Centres icon, gap and label as one group. In a button 160 wide with a label of 78 the group
  // takes 100, so the icon starts at 30 and the text at 52.
  const int x = (width() - total) / 2;
  // Drawn anew at each paint, since its colour follows the fade along with the text.
  const QIcon icon = chrome::glyphIcon(
      tab_ == DashboardMobileTab::simulation ? chrome::Glyph::simulation : chrome::Glyph::console, text, iconSize);
  icon.paint(&p, QRect(x, (height() - iconSize) / 2, iconSize, iconSize));
  p.setPen(text);
  p.drawText(QRect(x + iconSize + gap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

void DashboardTabButton::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the button gives no tap, so a press can be called off by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped(tab_);
}

DashboardMobileTabSelector::DashboardMobileTabSelector(DashboardMobileTab selected,
                                                       std::function<void(DashboardMobileTab)> onSelected,
                                                       QWidget* parent)
    : QWidget(parent), selected_(selected), onSelected_(std::move(onSelected)) {
  setObjectName(QStringLiteral("dashboardMobileTabSelector"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  for (const DashboardMobileTab tab : kDashboardMobileTabs) {
    auto* button = new DashboardTabButton(tab, tab == selected, this);
    // The enumerator's value is the index, so each value in kDashboardMobileTabs must lie within
    // the array.
    buttons_[static_cast<std::size_t>(tab)] = button;
    layout->addWidget(button, 1);
    // The selected tab reports its tap too: the dashboard decides.
    connect(button, &DashboardTabButton::tapped, this, [this](DashboardMobileTab t) {
      if (onSelected_) onSelected_(t);
    });
  }
}

void DashboardMobileTabSelector::setSelected(DashboardMobileTab selected) {
  selected_ = selected;
  // Every slot is used without a null test, so the constructor's loop has to fill them all.
  // Buttons whose state does not change return early and start no fade.
  for (DashboardTabButton* button : buttons_) button->setSelected(button->tab() == selected);
}

}  // namespace carvolane::app
