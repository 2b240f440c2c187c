/*
 * Renders the sidebar, its dialogs and its tool widgets in a light and a dark theme and saves them
 * as PNG files when CARVOLANE_SCREENSHOT_DIR names a folder. The fixture sets the application's
 * style and palette before a test builds its widgets, and puts the palette back afterwards. Each
 * test fills a document or a data structure, shows the widget, lets events settle and then saves.
 * Without the variable no picture is written, but the widgets are still built and driven, and the
 * asserts on the way still count.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>

#include <QLineEdit>
#include <QVBoxLayout>

#include "controllers/document/relief_support.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "sidebar_fixture.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/sidebar/cut_settings_card.hpp"
#include "widgets/sidebar/cut_settings_sidebar.hpp"
#include "widgets/sidebar/dxf_import_dialog.hpp"
#include "widgets/sidebar/program_cards.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/tool_bit_preview.hpp"
#include "widgets/sidebar/tool_picker.hpp"
#include "widgets/sidebar/tool_settings_card.hpp"

namespace carvolane::app::sidebar {
namespace {

// Setting a role without a colour group covers active, inactive and disabled alike, so disabled
// text is not dimmed. Roles not named here keep what a default-built palette holds.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1e, 0x20, 0x24));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Base, QColor(0x2a, 0x2d, 0x33));
  p.setColor(QPalette::AlternateBase, QColor(0x24, 0x27, 0x2c));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Button, QColor(0x2f, 0x33, 0x3a));
  p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe8, 0xec));
  p.setColor(QPalette::Highlight, QColor(0x8a, 0xb4, 0xff));
  p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0xa2, 0xae));
  return p;
}

// Entries of the panel may be a card themselves or a widget holding one, so the widget is tried
// first and then its descendants at any depth. The result is null when neither matches, which
// callers must check.
SidebarCard* asCard(QWidget* w) {
  if (auto* c = dynamic_cast<SidebarCard*>(w)) return c;
  for (QWidget* child : w->findChildren<QWidget*>()) {
    if (auto* c = dynamic_cast<SidebarCard*>(child)) return c;
  }
  return nullptr;
}

class Screens : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    // The style comes before the palette because the light theme asks the current style for its
    // standard palette. Fusion draws from the palette instead of native theming, so the dark
    // colours take effect.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(GetParam() ? darkPalette() : QApplication::style()->standardPalette());
    dir_ = qgetenv("CARVOLANE_SCREENSHOT_DIR");
  }
  void TearDown() override { QApplication::setPalette(saved_); }

  // Grabs the widget into a file named after the picture and the theme: "dxf_dialog" in the dark
  // run becomes sidebar_dxf_dialog_dark.png. An empty folder name means no output and no failure,
  // while a picture that can't be written fails the test.
  void save(QWidget* widget, const QString& name) {
    if (dir_.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir_));
    const QString file =
        QStringLiteral("sidebar_%1_%2.png").arg(name, GetParam() ? QStringLiteral("dark") : QStringLiteral("light"));
    EXPECT_TRUE(widget->grab().save(QDir(QString::fromLocal8Bit(dir_)).filePath(file)));
  }

  // The whole panel, cards at their full height, with its footer below.
  void savePanel(Sidebar& panel, const QString& name) {
    // The first settle lets pending layout changes reach the size hints read below; the second
    // lets the resized panel lay itself out before it is grabbed.
    test::settle();
    QWidget* body = panel.scrollArea()->widget();
    // The content widget inside the scroll area reports its full height, not the part in view, so
    // a panel this tall has no need to scroll.
    const int height = body->sizeHint().height() + panel.footer()->sizeHint().height();
    panel.resize(350, height + 4);
    test::settle();
    save(&panel, name);
  }

  QByteArray dir_;
  QPalette saved_;
};

TEST_P(Screens, SidebarWithEveryCard) {
  test::CoordinatorFixture f;
  std::vector<SvgPath> paths;
  paths.reserve(12);
  // Squares 8 to 19 wide at a pitch of 20 don't overlap. Those with i = 3, 7 and 11 are left open,
  // so the design mixes closed and open paths.
  for (int i = 0; i < 12; ++i) paths.push_back(test::square(i * 20.0, 10, 8 + i, i % 4 != 3));
  test::loadDesign(f.coordinator->document(), test::designOf(paths));
  Sidebar panel(*f.coordinator, SidebarServices{});
  panel.show();
  ASSERT_EQ(panel.cards().size(), 8u);
  savePanel(panel, QStringLiteral("design_default"));
  // Toggling flips each card from whatever state it started in, so this picture and the one before
  // show both states between them.
  for (QWidget* card : panel.cards()) {
    if (SidebarCard* c = asCard(card)) c->toggle();
  }
  savePanel(panel, QStringLiteral("design_toggled"));

  // Pocket with the raster options, then V-carve, then an inlay.
  GeneratorSettings s = f.coordinator->document().settings();
  s.profileType = ProfileType::pocket;
  s.pocketStrategy = PocketStrategy::raster;
  s.finishPass = true;
  s.useTabs = true;
  // The toggling above left some cards collapsed; those are opened so that the fields the new
  // settings bring up are in the picture.
  for (QWidget* card : panel.cards()) {
    SidebarCard* c = asCard(card);
    if (c && !c->isExpanded()) c->toggle();
  }
  f.coordinator->document().updateSettings(s);
  savePanel(panel, QStringLiteral("pocket_raster"));
  // Read back from the document, so the next change builds on what it now holds. Tabs stay
  // switched on from the pocket step, which is what the next picture shows on an outside profile.
  s = f.coordinator->document().settings();
  s.profileType = ProfileType::outside;
  f.coordinator->document().updateSettings(s);
  savePanel(panel, QStringLiteral("outside_tabs"));
}

TEST_P(Screens, OpenedProgram) {
  test::CoordinatorFixture f;
  ImportedGcode file;
  file.filename = "job.nc";
  file.content = "G0 X0\n";
  file.initial = ProgramPoint{0, 0, 5};
  ImportedProgram program;
  program.diagnostics = {{0, "No spindle speed set before the first cut", false}, {12, "Feed rate is zero", true}};
  f.coordinator->document().commitImportedGcode(file, program);
  Sidebar panel(*f.coordinator, SidebarServices{});
  panel.show();
  savePanel(panel, QStringLiteral("opened_program"));
}

TEST_P(Screens, DxfDialog) {
  DxfInfo info;
  info.unitScale = 0.0254;
  info.layers = {"0", "CUT_OUTSIDE", "ENGRAVE", "POCKET_6MM", "DIMENSIONS"};
  info.skipped = {{"CUT_OUTSIDE", DxfSkipped::zeroLengthLine, 3}, {"DIMENSIONS", DxfSkipped::attribute, 2}};
  DxfImportDialog dialog(info);
  dialog.show();
  test::settle();
  save(&dialog, QStringLiteral("dxf_dialog"));
  dialog.toggleAllButton()->click();
  test::settle();
  save(&dialog, QStringLiteral("dxf_dialog_none"));
}

TEST_P(Screens, ToolBitDrawingOfEveryCutterKind) {
  // One row of the table below. An empty optional means that the cutter has no such dimension.
  struct Bit {
    const char* name;
    ToolType kind;
    double diameter;
    std::optional<double> shank;
    std::optional<double> angle;
    std::optional<double> flat;
    std::optional<double> corner;
    std::optional<double> flutes;
  };
  const Bit bits[] = {
      {"flat", ToolType::flat, 6, 6, {}, {}, {}, 22},
      {"flat_necked", ToolType::flat, 3.175, 6.35, {}, {}, {}, 12.7},
      {"ball_nose", ToolType::ballNose, 6.35, 6.35, {}, {}, {}, 19.05},
      {"v_bit", ToolType::vBit, 12.7, 6.35, 60, {}, {}, 12},
      {"chamfer", ToolType::chamfer, 12, 8, 90, 2, {}, 10},
      {"bull_nose", ToolType::bullNose, 8, 8, {}, {}, 1, 20},
      {"tapered_ball_nose", ToolType::taperedBallNose, 6, 6, 3, {}, 0.25, 30},
  };
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&sheet);
  for (const Bit& b : bits) {
    // The default tool supplies the fields the table doesn't list. The optional ones are assigned
    // even when empty, which clears any value the default tool brought along.
    Tool t = DocumentController::initialSettings().tool;
    t.toolType = b.kind;
    t.diameter = b.diameter;
    t.shaftDiameter = b.shank;
    t.angle = b.angle;
    t.flatDiameter = b.flat;
    t.cornerRadius = b.corner;
    t.fluteLength = b.flutes;
    // The sheet owns the previews as their parent and deletes them when it leaves scope.
    auto* preview = new ToolBitPreview(&sheet);
    preview->setTool(t, 2, true, [] {}, {});
    column->addWidget(preview);
  }
  // Seven previews at their fixed height plus 6 pixels each, and 12 over for the whole sheet.
  sheet.resize(330, static_cast<int>(std::size(bits)) * (ToolBitPreview::kHeight + 6) + 12);
  sheet.show();
  test::settle();
  save(&sheet, QStringLiteral("tool_bits"));
}

TEST_P(Screens, ToolLibraryFiltered) {
  // A catalogue that fails to load stops the test here, before value() is taken from the second
  // load below.
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  QWidget window;
  window.resize(720, 760);
  auto* button = new ToolActivePresetButton(&window);
  button->setLibrary({true, false, app::testing::wait(ToolCatalog::load()).value()});
  ToolSetup setup;
  button->setSlot(DocumentController::initialSettings().tool, setup, std::nullopt, {});
  window.show();
  button->select();
  // The sheet pointer is used from here on, so the test can't go on without it.
  ASSERT_TRUE(button->openSheet());
  test::settle();
  save(&window, QStringLiteral("tool_library"));
  // The model and the search field are set separately, so the field shows the text being filtered
  // by; refresh then brings the sheet in line with the model.
  button->openSheet()->model().setMaterialFilter(QStringLiteral("Hardwood"));
  button->openSheet()->model().setSearchText(QStringLiteral("6.35"));
  button->openSheet()->searchField()->setText(QStringLiteral("6.35"));
  button->openSheet()->refresh();
  test::settle();
  save(&window, QStringLiteral("tool_library_filtered"));
  // The material filter is still on; a text that matches no tool gives the empty state.
  button->openSheet()->model().setSearchText(QStringLiteral("nothing like this"));
  button->openSheet()->searchField()->setText(QStringLiteral("nothing like this"));
  button->openSheet()->refresh();
  test::settle();
  save(&window, QStringLiteral("tool_library_empty"));
}

TEST_P(Screens, ReliefToolCardWithFinishing) {
  ASSERT_TRUE(app::testing::wait(ToolCatalog::load()).ok());
  DocumentController doc;
  ASSERT_TRUE(app::testing::commitRelief(doc, app::testing::designJson("scallop", 150, 150, 3, 8)).ok());
  ToolSettingsCard card(doc);
  card.resize(350, 900);
  card.show();
  test::settle();
  // The height hint is read once the card has been shown and settled at its final width; 900 was
  // just a starting height.
  card.resize(350, card.sizeHint().height());
  test::settle();
  save(&card, QStringLiteral("relief_tool_card"));
  card.addFinishingTile()->click();
  test::settle();
  // The added finishing operation changes the height the card asks for, so it is fitted again
  // before the picture.
  card.resize(350, card.sizeHint().height());
  test::settle();
  save(&card, QStringLiteral("relief_finishing_operation"));
}

// The generator turns the flag into a readable suffix, as in Themes/Screens.DxfDialog/Dark.
INSTANTIATE_TEST_SUITE_P(Themes, Screens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return row.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace carvolane::app::sidebar
