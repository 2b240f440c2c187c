#pragma once

// What a screenshot test checks on every run, whether or not it keeps the
// picture: the widget drew at its own size, the picture is not one flat colour
// (a black or empty view is the fault a person notices first), and no visible
// label or button is narrower than its text needs. The picture is written only
// when CARVOLANE_SCREENSHOT_DIR names a folder.

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QString>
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
    if (needed > label->width() + 1) clipped << QStringLiteral("label \"%1\" (%2 of %3 px)")
                                                    .arg(label->text()).arg(label->width()).arg(needed);
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
    const int needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove(QLatin1Char('&')));
    if (needed > button->width()) clipped << QStringLiteral("button \"%1\" (%2 of %3 px)")
                                                 .arg(button->text()).arg(button->width()).arg(needed);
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

}  // namespace carvolane::app::testing
