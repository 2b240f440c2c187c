/*
 * Checks that the preview and activity controllers signal a change when something visible differs
 * and stay quiet otherwise, that the first-run guide moves in order and stores its completion, and
 * that links are filtered before they are opened. Signals are counted around a single action, so
 * each expectation is the exact number of notifications. The guide tests share state through a
 * settings file in a temporary folder, which is how a second controller learns what the first one
 * did. Link tests pass in an opener of their own, so no browser or mail program is started.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "controllers/activity_controller.hpp"
#include "controllers/preview_controller.hpp"

namespace carvolane::app {

// Only its identity matters to the activity controller.
struct GenerationCorrection {};

namespace {

// Counts the signals sent while the action runs; the slot is called directly, so the count is
// final when the action returns. The connection must be cut before returning, because the lambda
// refers to the local count.
template <class Holder>
int countChanges(Holder& holder, const std::function<void()>& action) {
  int count = 0;
  auto c = QObject::connect(&holder, &Holder::changed, [&] { ++count; });
  action();
  QObject::disconnect(c);
  return count;
}

TEST(PreviewController, NotifiesOnlyOnEffectiveChanges) {
  PreviewController preview;
  EXPECT_EQ(preview.viewMode(), ViewMode::view2D);
  EXPECT_TRUE(preview.disableDiagnostics());
  EXPECT_EQ(preview.selectedNodeIndex(), -1);
  // Setting the value a property already has must be silent: the view starts in 2D, no line is
  // selected and the node index is -1.
  EXPECT_EQ(countChanges(preview, [&] { preview.setViewMode(ViewMode::view2D); }), 0);
  EXPECT_EQ(countChanges(preview, [&] { preview.setViewMode(ViewMode::view3D); }), 1);
  EXPECT_EQ(countChanges(preview, [&] { preview.setSelectedGcodeLine(std::nullopt); }), 0);
  EXPECT_EQ(countChanges(preview, [&] { preview.setSelectedNodeIndex(-1); }), 0);
  preview.setShowRenderNormals(true);
  // On and off again are two real changes, so two signals, even though the end state equals the
  // start. The normals switch was turned on before and must not be pulled along when diagnostics
  // go off.
  EXPECT_EQ(countChanges(preview,
                         [&] {
                           preview.setShowRenderDiagnostics(true);
                           preview.setShowRenderDiagnostics(false);
                         }),
            2);
  EXPECT_TRUE(preview.showRenderNormals());
}

TEST(DashboardActivityController, RepeatedErrorNotifiesOnceAndIdleClearsNothing) {
  DashboardActivityController activity;
  auto correction = std::make_shared<const GenerationCorrection>();
  // Clearing a controller that is neither loading nor showing an error changes nothing.
  EXPECT_EQ(countChanges(activity,
                         [&] {
                           activity.clearLoading();
                           activity.clearError();
                         }),
            0);
  // Text and correction pointer are both the same the second time, so one signal covers both
  // calls.
  EXPECT_EQ(countChanges(activity,
                         [&] {
                           activity.setError("Tool too large", correction);
                           activity.setError("Tool too large", correction);
                         }),
            1);
  // An equal-looking but different correction object is a new offer.
  EXPECT_EQ(countChanges(activity,
                         [&] { activity.setError("Tool too large", std::make_shared<const GenerationCorrection>()); }),
            1);
  activity.startLoading({"Parsing", "Routing"}, "Generating", true);
  EXPECT_TRUE(activity.isLoadingVisible());
  // Loading starts at step 0, so setting 0 again is no change.
  EXPECT_EQ(countChanges(activity, [&] { activity.setStepIndex(0); }), 0);
  EXPECT_EQ(countChanges(activity, [&] { activity.clearLoading(); }), 1);
  EXPECT_FALSE(activity.isLoadingVisible());
}

// The folder is deleted with this object, so it must outlive the guides that store into it.
struct TempStore {
  QTemporaryDir dir;
  QString path() const { return dir.filePath("prefs.ini"); }
  // The path is copied into the lambda, which therefore does not depend on this object's address.
  // Each call opens a new QSettings on the same file, as a later start of the application would.
  FirstRunGuideController::StoreFactory factory() const {
    const QString file = path();
    return [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
  }
};

TEST(FirstRunGuideController, WalksTheStepsAndRemembersCompletion) {
  TempStore store;
  {
    // The inner scope destroys the first guide before the second is made, so the file is all that
    // links them.
    FirstRunGuideController guide(store.factory());
    guide.startForSample();
    EXPECT_EQ(guide.step(), FirstRunGuideStep::generate);
    // A step taken out of turn is ignored: the guide still waits for generate.
    guide.selectedRender();  // not its turn
    EXPECT_EQ(guide.step(), FirstRunGuideStep::generate);
    guide.generated();
    guide.selected3d();
    guide.selectedRender();
    guide.usedPlayback();
    EXPECT_EQ(firstRunGuideStepText(guide.step()), "FirstRunGuideStep.sendToMachine");
    guide.sentToMachine();
    EXPECT_EQ(guide.step(), FirstRunGuideStep::done);
  }
  FirstRunGuideController again(store.factory());
  // Completion was stored, so starting again leaves the guide hidden.
  again.startForSample();
  EXPECT_EQ(again.step(), FirstRunGuideStep::hidden);
  EXPECT_FALSE(again.isVisible());
}

TEST(FirstRunGuideController, DismissWhileHiddenStoresNothing) {
  TempStore store;
  FirstRunGuideController guide(store.factory());
  // A guide that was not showing has nothing to dismiss. The key must be absent, not just false,
  // or a user who has not seen the guide would lose it.
  guide.dismiss();
  EXPECT_FALSE(QSettings(store.path(), QSettings::IniFormat).contains(kFirstRunGuideCompletedKey));
  guide.startForSample();
  // Dismissing a visible guide counts as completing it, so the key becomes true without the
  // remaining steps.
  guide.dismiss();
  EXPECT_TRUE(QSettings(store.path(), QSettings::IniFormat).value(kFirstRunGuideCompletedKey).toBool());
}

TEST(LaunchLink, OpensOnlyWebAndMailAddresses) {
  std::vector<QString> opened;
  // Stands in for the platform: it records the address and reports success, so an empty list shows
  // that a refused link did not get this far.
  const UrlOpener opener = [&](const QUrl& url) {
    opened.push_back(url.toString());
    return true;
  };
  // Covers schemes that could run code or open local files, and text that is not a usable address.
  // The error repeats the input as given.
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "not a url at all", ""}) {
    const Status status = launchLink(refused, opener);
    ASSERT_FALSE(status.ok()) << refused;
    EXPECT_EQ(status.error(), std::string("Could not launch ") + refused);
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(launchLink("https://example.org/help", opener).ok());
  EXPECT_TRUE(launchLegalLink("mailto:support@example.org", opener).ok());
  EXPECT_EQ(opened.size(), 2u);
  // An allowed address can still fail when the opener returns false; the caller gets the same
  // message as for a refused scheme.
  const Status refusedByPlatform = launchLink("http://example.org", [](const QUrl&) { return false; });
  EXPECT_EQ(refusedByPlatform.error(), "Could not launch http://example.org");
}

}  // namespace
}  // namespace carvolane::app
