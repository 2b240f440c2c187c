// A new relief job in the whole application, as the program starts it with
// the real engine library and tool catalogue: the default panel, the
// finishing tool the sidebar adds, "Apply recommendations" in the
// recommendation dialog, then Generate, all through the screens' own
// buttons. Needs a display for the simulation view's OpenGL (run under
// xvfb-run); skipped without one. With CARVOLANE_SCREENSHOT_DIR set, the
// dialog and the generated job are kept as pictures there.

#include <gtest/gtest.h>

#include <iostream>

#include "controllers/dashboard_coordinator.hpp"
#include "controllers/document/relief_support.hpp"
#include "support/whole_application.hpp"
#include "views/dashboard_view.hpp"
#include "widgets/pipeline/studio_relief.hpp"
#include "widgets/sidebar/relief_recommendation_dialog.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace carvolane::app {
namespace {

// Looks the child up afresh on each poll, so a button made only later is still found. It waits up
// to 30 seconds for the button to exist and be enabled. The wait's own answer is dropped because
// the return line checks again, and a button still disabled at the end comes back as null, just
// like a missing one.
QAbstractButton* button(QWidget& in, const char* name) {
  QAbstractButton* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        found = in.findChild<QAbstractButton*>(QString::fromLatin1(name));
        return found && found->isEnabled();
      },
      30000);
  return found && found->isEnabled() ? found : nullptr;
}

TEST(ApplicationRelief, TheDefaultTwoToolJobTakesTheRecommendationAndGenerates) {
  // Checked before the application is built, so a skipped run creates no window.
  if (QGuiApplication::platformName() != "xcb") {
    GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                 << "); run under xvfb-run";
  }
  testing::WholeApplication app;
  ASSERT_NO_FATAL_FAILURE(app.show({1600, 1000}));
  ApplicationRoot* root = app.root.get();
  QWidget& window = app.window;
  const QString out = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  ASSERT_NO_FATAL_FAILURE(app.waitForDashboard());
  AppProviders* providers = app.providers;
  // The guide is optional here: if no enabled dismiss button turns up within the wait, the test
  // goes on without a click.
  if (QAbstractButton* dismiss = button(*root, "firstRunGuideDismiss")) dismiss->click();
  const std::shared_ptr<DashboardCoordinator> coordinator = providers->coordinator();
  ASSERT_TRUE(coordinator);

  // The studio's default panel, as the studio hands a relief to the dashboard.
  const std::string design = testing::scallopDesign(150, 150, 3, 30, 8);
  // Stays empty until the import has answered, so having a value is the sign to go on, whether the
  // import succeeded or not.
  std::optional<DesignImportResult> loaded;
  testing::handOverStudioRelief(*coordinator, design, 150, 150, loaded);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 30000));
  ASSERT_EQ(loaded->status, DesignImportStatus::success) << loaded->message.value_or("");
  DocumentController& doc = coordinator->document();
  ASSERT_TRUE(doc.relief().isRelief());

  QAbstractButton* add = button(*root, "addFinishingOperation");
  ASSERT_NE(add, nullptr);
  add->click();
  // Both levels have to be present, because the finishing settings are dereferenced further down.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return doc.relief().reliefMachining() && doc.relief().reliefMachining()->finishing; }, 5000));

  QAbstractButton* recommend = button(*root, "reliefRecommendButton");
  ASSERT_NE(recommend, nullptr);
  recommend->click();
  ReliefRecommendationDialog* dialog = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (dialog = window.findChild<ReliefRecommendationDialog*>()) != nullptr; }, 5000));
  // The apply button becoming enabled is taken as the sign that a recommendation is there to read.
  // On a timeout the failure prints the model's message, or "no answer" when it has none.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->applyButton()->isEnabled(); }, 60000))
      << (dialog->model().message() ? dialog->model().message()->toStdString() : std::string("no answer"));
  // Copied, because the dialog and its model are gone by the time the values are compared with the
  // document.
  const ReliefRecommendation proposal = *dialog->model().recommendation();
  if (!out.isEmpty()) {
    QTest::qWait(500);
    dialog->grab().save(out + QStringLiteral("/relief_recommendation.png"));
  }
  dialog->applyButton()->click();
  // The search gives null only once the dialog has left the window's object tree, so the settings
  // below are read after it has closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<ReliefRecommendationDialog*>() == nullptr; }, 5000));

  const GeneratorSettings& settings = doc.settings();
  const ReliefFinishing& finishing = *doc.relief().reliefMachining()->finishing;
  // One roughing stepover from the proposal has to land in two settings, the tool's own and the
  // pocket's. The comparisons are exact: the values are expected to be taken over unrounded.
  EXPECT_EQ(settings.tool.stepover, proposal.roughingStepover);
  EXPECT_EQ(settings.pocketStepover, proposal.roughingStepover);
  EXPECT_EQ(settings.maxDepthPerPass, proposal.roughingPassDepth);
  EXPECT_EQ(finishing.value("stepover"), proposal.finishingStepover);
  EXPECT_EQ(finishing.value("pass_depth"), proposal.finishingPassDepth);
  std::cout << "roughing " << settings.tool.name << " " << settings.tool.diameter << " mm at " << settings.tool.stepover
            << " mm, " << settings.maxDepthPerPass << " mm a level on " << settings.material.thickness
            << " mm stock; finishing " << finishing.toJson().dump() << "\n";

  QAbstractButton* generate = button(*root, "generateButton");
  ASSERT_NE(generate, nullptr);
  // Read before the click, so that only a result carrying this revision counts as the end of the
  // run.
  const std::int64_t revision = doc.generationRevision();
  generate->click();
  // Three things end the wait: the result for this revision, an error or a correction. A failed
  // run is thus reported at once instead of after the full five minutes.
  const auto ended = [&] {
    const auto& result = coordinator->generation().result();
    return (result && result->generationRevision == revision) || coordinator->activity().errorMessage() ||
           coordinator->activity().correction();
  };
  ASSERT_TRUE(QTest::qWaitFor(ended, 300000)) << "generation did not end";
  // The correction and the error are looked at before the result, so their text is in the output
  // when the assertion on the result stops the test.
  const auto& correction = coordinator->activity().correction();
  EXPECT_FALSE(correction) << correction->message();
  const auto& error = coordinator->activity().errorMessage();
  EXPECT_FALSE(error) << *error;
  const auto& result = coordinator->generation().result();
  ASSERT_TRUE(result);
  // One operation for roughing and one for the finishing tool added above.
  EXPECT_EQ(result->operationList().size(), 2u);
  EXPECT_FALSE(result->gcode->empty());
  if (!out.isEmpty()) {
    // The activity card closes a moment after the result is published.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->activity().isLoadingVisible(); }, 10000));
    QTest::qWait(1000);
    root->grab().save(out + QStringLiteral("/relief_generated.png"));
  }
}

}  // namespace
}  // namespace carvolane::app
