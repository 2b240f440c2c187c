#pragma once

// The page listing where Carvolane can be obtained: the store listings and
// the current Windows package, offered only once its signed manifest has
// been verified.

#include <functional>
#include <memory>
#include <optional>

#include "services/business/app_update_service.hpp"
#include "widgets/update/update_style.hpp"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace carvolane::app {

// Store listings; outside addresses this build supplies.
inline constexpr const char* kMacAppStoreUrl = "https://apps.apple.com/app/carvolane/id0000000001?platform=mac";
inline constexpr const char* kAppStoreUrl = "https://apps.apple.com/app/carvolane/id0000000001";
inline constexpr const char* kGooglePlayUrl = "https://play.google.com/store/apps/details?id=app.carvolane";

class DownloadCard : public QFrame {
  Q_OBJECT
 public:
  DownloadCard(const QColor& colour, update_ui::Glyph logo, const QString& platform, const QString& label,
               QWidget* parent = nullptr);
  QString platform() const { return platform_; }
  QString label() const;
  bool hovered() const { return hovered_; }
 signals:
  void tapped();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();
  QColor colour_;
  QString platform_;
  QLabel* label_ = nullptr;
  bool hovered_ = false;
};

// What the page has come to trust, so that an old envelope, correctly signed
// yet replayed, is not offered: nothing older than the running build, nothing
// published before an announcement already verified here.
class ReleaseFloor {
 public:
  explicit ReleaseFloor(std::optional<AppVersion> running) : running_(running) {}
  // One for the whole run, the running version taken from the build.
  static std::shared_ptr<ReleaseFloor> forThisBuild();
  // Admits the manifest and remembers its publication, or refuses it.
  bool admit(const AppReleaseManifest& manifest);

 private:
  std::optional<AppVersion> running_;
  std::optional<std::int64_t> newestPublishedAtMs_;
};

class DownloadPopup : public QWidget {
  Q_OBJECT
 public:
  using ServiceFactory = std::function<std::shared_ptr<AppUpdateService>()>;
  // `makeService` gives a service for each load, or none in a build without
  // update configuration; `close` leaves the page (back, or to the dashboard).
  explicit DownloadPopup(ServiceFactory makeService, QWidget* parent = nullptr, std::function<void()> close = {},
                         update_ui::Launcher launcher = {}, std::shared_ptr<ReleaseFloor> floor = {});
  ~DownloadPopup() override;

  // (Re)loads the manifest; runs when the page starts and on a tap on the
  // Windows error card.
  QCoro::Task<> loadManifest();
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<AppReleaseManifest>& manifest() const { return manifest_; }

 signals:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildWindowsCard();
  void layoutCards();
  void openLink(const std::string& url, const QString& failure);

  ServiceFactory makeService_;
  std::function<void()> close_;
  update_ui::Launcher launcher_;
  std::shared_ptr<ReleaseFloor> floor_;
  bool loading_ = true;
  std::optional<QString> error_;
  std::optional<AppReleaseManifest> manifest_;
  std::uint64_t generation_ = 0;

  QWidget* cardArea_ = nullptr;
  QGridLayout* cardGrid_ = nullptr;
  std::vector<QWidget*> cards_;
  QFrame* notes_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* checksum_ = nullptr;
};

// The Windows card's label for an artifact: "ZIP · signed".
QString windowsPackageLabel(const AppReleaseArtifact& artifact);

}  // namespace carvolane::app
