#pragma once

// What a screenshot test checks on every run, whether or not it keeps the
// picture: the widget drew at its own size, the picture is not one flat colour
// (a black or empty view is the fault a person notices first), and no visible
// label or button is narrower than its text needs. The picture is written only
// when CARVOLANE_SCREENSHOT_DIR names a folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

namespace carvolane::app::testing {

// At least this many distinct colours on a sampling grid: a background, text
// and one more shade.
inline constexpr int kDrawnColours = 3;

inline int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  const int stepX = std::max(1, image.width() / 64);
  const int stepY = std::max(1, image.height() / 64);
  for (int y = 0; y < image.height(); y += stepY) {
    for (int x = 0; x < image.width(); x += stepX) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

// Names of the visible labels and buttons under root whose text does not fit.
inline QStringList clippedTexts(const QWidget& root) {
  QStringList clipped;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&root) || label->text().isEmpty() || label->wordWrap()) continue;
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
    // Labels that elide on purpose hold fewer characters than their text.
    const int needed = label->fontMetrics().horizontalAdvance(label->text().remove(QLatin1Char('&'))) +
                       2 * label->margin() + label->contentsMargins().left() + label->contentsMargins().right();
    if (needed > label->width() + 1)
      clipped << QStringLiteral("label \"%1\" (%2 of %3 px)").arg(label->text()).arg(label->width()).arg(needed);
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
    const int needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&')));
    if (needed > button->width())
      clipped << QStringLiteral("button \"%1\" (%2 of %3 px)").arg(button->text()).arg(button->width()).arg(needed);
  }
  return clipped;
}

// Names of the visible controls and texts under root that reach past one of
// their parents, which cuts them off. What a scroll area scrolls is meant to
// be cut by its viewport and is measured only up to it.
inline QStringList clippedWidgets(const QWidget& root) {
  QStringList clipped;
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&root) || widget->isWindow() || widget->size().isEmpty()) continue;
    const bool control = qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget) ||
                         qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
                         qobject_cast<const QAbstractSpinBox*>(widget) ||
                         qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QProgressBar*>(widget);
    if (!control) continue;
    QRect area = widget->rect();
    const QWidget* child = widget;
    for (const QWidget* up = widget->parentWidget(); up != nullptr; child = up, up = up->parentWidget()) {
      area.translate(child->pos());
      const auto* scroller = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
      const bool scrolled = scroller && scroller->viewport() == up;
      // Scrolled content is cut by its viewport only along an axis it can
      // scroll: with the bar switched off, what lies past the edge is lost.
      bool cut = !up->rect().adjusted(-1, -1, 1, 1).contains(area);
      if (scrolled) {
        const bool acrossLost = scroller->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                                (area.left() < -1 || area.right() > up->width());
        const bool downLost = scroller->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                              (area.top() < -1 || area.bottom() > up->height());
        cut = acrossLost || downLost;
      }
      if (cut) {
        const QString text = qobject_cast<const QAbstractButton*>(widget)
                                 ? static_cast<const QAbstractButton*>(widget)->text()
                             : qobject_cast<const QLabel*>(widget) ? static_cast<const QLabel*>(widget)->text()
                                                                   : widget->objectName();
        clipped << QStringLiteral("%1 \"%2\" (%3,%4 %5×%6 in %7 of %8×%9)")
                       .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40))
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                       .arg(up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                                       : up->objectName())
                       .arg(up->width())
                       .arg(up->height());
        break;
      }
      if (scrolled || up == &root) break;
    }
  }
  return clipped;
}

inline void expectDrawn(const QImage& image, const QSize& size, const QString& name) {
  ASSERT_FALSE(image.isNull()) << name.toStdString() << ": nothing was drawn";
  EXPECT_EQ(image.size(), size * image.devicePixelRatio()) << name.toStdString();
  EXPECT_GE(distinctColours(image), kDrawnColours) << name.toStdString() << ": the picture is blank";
}

// Saves the picture under CARVOLANE_SCREENSHOT_DIR when it is set.
inline void keepScreenshot(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  const QString file = QDir(dir).filePath(name.endsWith(QLatin1String(".png")) ? name : name + QLatin1String(".png"));
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

// Checks a picture drawn elsewhere and keeps it when asked.
inline void expectPicture(const QImage& image, const QString& name) {
  ASSERT_FALSE(image.isNull()) << name.toStdString() << ": nothing was drawn";
  EXPECT_GE(distinctColours(image), kDrawnColours) << name.toStdString() << ": the picture is blank";
  keepScreenshot(image, name);
}

// Grabs the widget, checks what it drew and keeps the picture when asked.
// checkTexts is off only for pictures whose texts are drawn by hand.
inline void expectScreenshot(QWidget& widget, const QString& name, bool checkTexts = true) {
  const QImage image = widget.grab().toImage();
  expectDrawn(image, widget.size(), name);
  if (checkTexts) {
    const QStringList clipped = clippedTexts(widget);
    EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ": " << clipped.join(QStringLiteral("; ")).toStdString();
  }
  keepScreenshot(image, name);
}

// ---- Contrast of what a person reads ----

// WCAG 2 relative luminance of an sRGB colour.
inline double relativeLuminance(const QColor& colour) {
  auto channel = [](int value) {
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Normal text needs 4.5:1 against what it is drawn on.
inline constexpr double kReadableContrast = 4.5;
// Symbols and icons drawn as text need 3:1, as any other graphic.
inline constexpr double kGraphicContrast = 3.0;

// Where a label or button draws its text, in its own coordinates: the text's
// box laid out as the widget lays it out, without indicator, icon or frame.
inline QRect textArea(const QWidget& widget) {
  const QFontMetrics metrics = widget.fontMetrics();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    QString text = label->text();
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) return label->contentsRect();
    return metrics.boundingRect(label->contentsRect(), flags, text).intersected(label->contentsRect());
  }
  const auto* button = qobject_cast<const QAbstractButton*>(&widget);
  if (!button) return widget.rect();
  const QString text = QString(button->text()).remove(QLatin1Char('&'));
  const int textWidth = metrics.horizontalAdvance(text);
  QRect area = button->rect();
  if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    const bool check = qobject_cast<const QCheckBox*>(button) != nullptr;
    area = button->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                           &option, button);
    return QStyle::alignedRect(button->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                               QSize(textWidth, metrics.height()), area)
        .intersected(area);
  }
  if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) return {};
  }
  // Inside the frame, clear of its rounded corners; an icon beside the text
  // is drawn in the text's colour or brighter, so it hides no fault.
  return area.adjusted(5, 3, -5, -3);
}

// The contrast of a text drawn in area of image (device pixels): the most
// frequent colour there is what it sits on, the pixel farthest from it is
// the ink (the core of a stroke, where no smoothing thins it).
inline double textContrast(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  if (counts.empty()) return 0;
  const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first;
  double best = 1;
  for (const auto& [colour, count] : counts) best = std::max(best, contrastRatio(QColor(colour), QColor(background)));
  return best;
}

// The visible, enabled labels and buttons under root whose text reads below
// 4.5:1 against its background in image, a picture of root at its size.
// Disabled controls are exempt, as WCAG exempts them.
inline QStringList lowContrastTexts(const QWidget& root, const QImage& image, double minimum = kReadableContrast) {
  QStringList low;
  const double scale = image.devicePixelRatio();
  auto check = [&](const QWidget* widget, const QString& text) {
    if (!widget->isVisibleTo(&root) || !widget->isEnabled() || text.trimmed().isEmpty()) return;
    const QRect visible = widget->visibleRegion().boundingRect();
    const QRect whole = textArea(*widget);
    QRect area = whole.intersected(visible);
    if (area.width() < 3 || area.height() < 3) return;
    // A text the edge of a scrolling panel cuts through shows a sliver of
    // its background and no letter: it is read once scrolled into view.
    if (area.height() * 2 < whole.height()) return;
    const QPoint origin = widget->mapTo(&root, QPoint(0, 0));
    area.translate(origin);
    const QRect device(qRound(area.left() * scale), qRound(area.top() * scale), qRound(area.width() * scale),
                       qRound(area.height() * scale));
    // A lone symbol (a help mark, an arrow, a dash for "no value") is a
    // graphic, which needs 3:1; words and figures, a single axis letter or
    // digit among them, need the full ratio.
    const bool words = std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
    const double ratio = textContrast(image, device);
    if (ratio < (words ? minimum : kGraphicContrast)) {
      low << QStringLiteral("%1 \"%2\" %3:1")
                 .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40),
                      QString::number(ratio, 'f', 2));
    }
  };
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->pixmap().isNull()) check(label, label->text());
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) check(button, button->text());
  return low;
}

// The colour most of a widget's visible area shows in image, a picture of
// root (device pixels); invalid when too little of it shows.
inline QColor dominantColour(const QWidget& root, const QWidget& widget, const QImage& image) {
  const double scale = image.devicePixelRatio();
  QRect area = widget.visibleRegion().boundingRect();
  if (area.width() < 4 || area.height() < 4) return {};
  area.translate(widget.mapTo(&root, QPoint(0, 0)));
  const QRect device = QRect(qRound(area.left() * scale), qRound(area.top() * scale), qRound(area.width() * scale),
                             qRound(area.height() * scale))
                           .intersected(image.rect());
  std::map<QRgb, int> counts;
  const int step = std::max(1, std::min(device.width(), device.height()) / 24);
  for (int y = device.top(); y <= device.bottom(); y += step) {
    for (int x = device.left(); x <= device.right(); x += step) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  if (counts.empty()) return {};
  return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first);
}

// A near-white grey: what the light theme lays under everything, and what no
// part of the dark theme is drawn on.
inline bool lightNeutral(const QColor& colour) {
  const int low = std::min({colour.red(), colour.green(), colour.blue()});
  const int high = std::max({colour.red(), colour.green(), colour.blue()});
  return low >= 0xD8 && high - low <= 24;
}

// The visible widgets under root that still sit on a light-theme background
// in image, a picture of root in the dark theme: each names the colour it
// kept. Widgets that draw pictures (views, swatches) are left to their own
// tests by skipping those whose class is listed in exempt.
inline QStringList lightBackgrounds(const QWidget& root, const QImage& image, const QStringList& exempt = {}) {
  QStringList kept;
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&root) || widget->isWindow() || widget->size().isEmpty()) continue;
    if (exempt.contains(QString::fromLatin1(widget->metaObject()->className()))) continue;
    const QColor colour = dominantColour(root, *widget, image);
    if (!colour.isValid() || !lightNeutral(colour)) continue;
    const QString text = qobject_cast<const QAbstractButton*>(widget)
                             ? static_cast<const QAbstractButton*>(widget)->text()
                         : qobject_cast<const QLabel*>(widget) ? static_cast<const QLabel*>(widget)->text()
                                                               : QString();
    kept << QStringLiteral("%1 %2 \"%3\" on %4")
                .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(30),
                     colour.name());
  }
  return kept;
}

// Grabs root and expects every text it shows to read at 4.5:1 or better.
inline void expectReadable(QWidget& root, const QString& name) {
  const QImage image = root.grab().toImage();
  expectDrawn(image, root.size(), name);
  const QStringList low = lowContrastTexts(root, image);
  EXPECT_TRUE(low.isEmpty()) << name.toStdString() << ": " << low.join(QStringLiteral("; ")).toStdString();
  keepScreenshot(image, name);
}

}  // namespace carvolane::app::testing
