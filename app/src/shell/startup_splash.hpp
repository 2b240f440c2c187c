#pragma once

// The screen that covers start-up. It plays the splash animation while the
// initialisation runs, and gives way to the application once both are over:
// the initialisation has settled and the animation has ended (or 5 s have
// passed, whichever is first). The application is built, out of sight, once
// the initialisation has succeeded and the animation, on screen, has cut its
// groove, so that building it overlaps the name's fade-in instead of
// following the animation. A failed initialisation shows the error page, also
// only after the animation, and goes no further.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "controllers/viewmodels/theme_viewmodel.hpp"
#include "shell/splash_timers.hpp"

class QLabel;
class QStackedLayout;
class QVariantAnimation;

namespace carvolane::app {

// What the initialisation yields: the application to show, or why start-up
// failed (the sentence, without any prefix).
struct StartupOutcome {
  std::optional<std::string> error;
  std::function<QWidget*(QWidget* parent)> makeApplication;
};
using StartupInitializer = std::function<QCoro::Task<StartupOutcome>()>;

// The two-part product name drawn stroke by stroke; `progress` 0..1.
class SplashAnimation : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 280;
  static constexpr int kHeight = 318;
  explicit SplashAnimation(bool isLight, QWidget* parent = nullptr);
  void setProgress(double progress);
  double progress() const { return progress_; }
  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isLight_;
  double progress_ = 0.0;
};

class StartupSplash : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFallbackMs = 5000;
  // Long enough for the name to be read, short enough not to hold up a
  // start-up that is ready well before it.
  static constexpr int kAnimationMs = 1000;
  // From here on the animation only fades the name in: building the
  // application may hold it up without cutting its motion short.
  static constexpr int kBuildFromMs = 650;

  enum class Page { loading, failed, started };

  // Only the light mode gives the light look: "system" and "dark" are dark,
  // since the desktop is not asked this early.
  StartupSplash(ThemeMode themeMode, const StartupInitializer& initialize, std::shared_ptr<SplashTimers> timers = {},
                QWidget* parent = nullptr);
  ~StartupSplash() override;

  Page page() const { return page_; }
  bool isLight() const { return isLight_; }
  // The loading line shows once the animation has ended while start-up runs.
  bool animationFinished() const { return animationFinished_; }
  bool loadingLineVisible() const;
  // The application, once shown; nullptr before.
  QWidget* application() const { return application_; }
  // The sentence under the error page's message; empty before a failure.
  QString errorDetail() const;

 signals:
  // Every change of page or of the loading line.
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish();
  void prepare();
  void settle();
  void showFailure(const std::string& error);
  QWidget* buildLoadingPage();
  QWidget* buildErrorPage();

  bool isLight_;
  std::shared_ptr<SplashTimers> timers_;
  std::shared_ptr<void> fallback_;
  std::shared_ptr<void> animationEnd_;
  QVariantAnimation* drive_ = nullptr;
  SplashAnimation* animation_ = nullptr;
  QLabel* loadingLine_ = nullptr;
  QLabel* errorDetail_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QWidget* errorPage_ = nullptr;
  QWidget* application_ = nullptr;
  // Built behind the loading page before the animation ended; shown by settle.
  QWidget* prepared_ = nullptr;
  bool prepareFailed_ = false;
  // The animation has been painted once, so building cannot leave the
  // window blank, and has reached kBuildFromMs.
  bool animationOnScreen_ = false;
  bool buildTimeReached_ = false;
  std::shared_ptr<void> buildFrom_;
  bool animationDone_ = false;
  bool animationFinished_ = false;
  std::optional<StartupOutcome> outcome_;
  Page page_ = Page::loading;
};

}  // namespace carvolane::app
