/*
 * Checks the DXF import choices at two levels: the model alone for units, layer order and skip
 * texts, and the dialog for what is shown and enabled. Each test builds a DxfInfo by hand, so no
 * DXF file is read. Import needs both a unit and at least one ticked layer, and the result is an
 * optional that stays empty when the dialog is left without importing.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include "widgets/sidebar/dxf_import_dialog.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/sidebar_style.hpp"

#include <QTest>

namespace carvolane::app::sidebar {
namespace {

// An empty scale stands for a drawing that states no units. Skipped entries start out empty, and
// tests that need them add them.
DxfInfo infoOf(std::optional<double> scale, std::vector<std::string> layers) {
  DxfInfo info;
  info.unitScale = scale;
  info.layers = std::move(layers);
  return info;
}

// Every skipped entry makes one line, in the order given, with the noun in singular or plural by
// its count. Skips do not affect the layer choice.
TEST(DxfImport, WhatTheImportPassesOverIsCountedPerLayer) {
  DxfInfo info = infoOf(1.0, {"FLAGS", "Inside"});
  info.skipped = {{"FLAGS", DxfSkipped::attributeDefinition, 2},
                  {"FLAGS", DxfSkipped::attribute, 1},
                  {"Inside", DxfSkipped::zeroLengthLine, 3},
                  {"Inside", DxfSkipped::zeroLengthArc, 1}};
  DxfImportDialog dialog(info);
  // isVisible is true only once the dialog itself is shown.
  dialog.show();
  EXPECT_TRUE(dialog.skippedLabel()->isVisible());
  EXPECT_EQ(dialog.skippedLabel()->text(),
            QStringLiteral("2 attribute definitions skipped on FLAGS\n1 attribute skipped on FLAGS\n"
                           "3 zero-length lines skipped on Inside\n1 zero-length arc skipped on Inside"));
  // Still every layer is offered and chosen.
  EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("2 of 2 layers selected"));

  // Thousands of layers with skips: a few lines and how many more.
  DxfInfo many = infoOf(1.0, {"L"});
  // Eight entries against a limit of five lines: L0 to L4 are written out and the sixth line
  // counts the other 3.
  for (int i = 0; i < 8; ++i) {
    std::string layer = "L";
    layer += std::to_string(i);
    many.skipped.push_back({layer, DxfSkipped::zeroLengthPolyline, 1});
  }
  const QStringList lines = DxfImportModel(many).skippedText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.front(), QStringLiteral("1 zero-length polyline skipped on L0"));
  EXPECT_EQ(lines.back(), QStringLiteral("and 3 more"));

  DxfImportDialog plain(infoOf(1.0, {"A"}));
  plain.show();
  EXPECT_FALSE(plain.skippedLabel()->isVisible());
}

// A scale that matches a listed unit selects it and adds no entry.
TEST(DxfImport, StatedInchesAreChosenAndTheListKeepsFiveUnits) {
  DxfImportModel model(infoOf(25.4, {"0"}));
  EXPECT_EQ(model.units().size(), 5u);
  ASSERT_TRUE(model.chosenUnit());
  EXPECT_EQ(model.units()[*model.chosenUnit()].label, QStringLiteral("Inches (in)"));
  EXPECT_EQ(model.unitNote(), QStringLiteral("Detected from DXF header (25.4 mm per unit)"));
}

// 0.0254 mm matches none of the five units, so a sixth entry is appended at index 5 and chosen.
TEST(DxfImport, AnUnusualScaleGetsItsOwnEntry) {
  DxfImportModel model(infoOf(0.0254, {"0"}));
  ASSERT_EQ(model.units().size(), 6u);
  EXPECT_EQ(model.units().back().label, QStringLiteral("Drawing units (0.0254 mm)"));
  EXPECT_EQ(model.chosenUnit(), 5u);
}

// All layers start ticked, so the missing unit alone blocks the import. Index -1 lets the combo
// box show its placeholder; choosing the first unit, with scale 1.0, releases the button.
TEST(DxfImport, NoStatedUnitsDisableImportUntilOneIsChosen) {
  DxfImportDialog dialog(infoOf(std::nullopt, {"CUT", "ENGRAVE"}));
  EXPECT_EQ(dialog.unitNoteLabel()->text(), QStringLiteral("Units unspecified in file (pick CAD units)"));
  EXPECT_EQ(dialog.unitsDropdown()->comboBox()->currentIndex(), -1);
  EXPECT_EQ(dialog.unitsDropdown()->comboBox()->placeholderText(), QStringLiteral("Select units"));
  EXPECT_FALSE(dialog.importButton()->isEnabled());
  dialog.unitsDropdown()->choose(0);
  EXPECT_TRUE(dialog.importButton()->isEnabled());
  dialog.importButton()->click();
  ASSERT_TRUE(dialog.options());
  EXPECT_EQ(dialog.options()->unitScale, 1.0);
  EXPECT_EQ(dialog.options()->layers, (std::vector<std::string>{"CUT", "ENGRAVE"}));
}

// The toggle button's caption names what the next click does, so it changes to Select All once
// nothing is ticked.
TEST(DxfImport, DeselectAllFlagsTheEmptyChoiceAndDisablesImport) {
  DxfImportDialog dialog(infoOf(1.0, {"A", "B"}));
  dialog.show();
  EXPECT_EQ(dialog.toggleAllButton()->text(), QStringLiteral("Deselect All"));
  EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("2 of 2 layers selected"));
  dialog.toggleAllButton()->click();
  EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("0 of 2 layers selected"));
  EXPECT_TRUE(dialog.noneTickedLabel()->isVisible());
  EXPECT_TRUE(dialog.layerFrame()->styleSheet().contains(cssColor(sidebarColors().error)));
  EXPECT_FALSE(dialog.importButton()->isEnabled());
  EXPECT_EQ(dialog.toggleAllButton()->text(), QStringLiteral("Select All"));
  dialog.toggleAllButton()->click();
  EXPECT_TRUE(dialog.importButton()->isEnabled());
}

TEST(DxfImport, ResultKeepsTheFileOrderWhateverTheTickOrder) {
  DxfImportModel model(infoOf(1.0, {"A", "B", "C", "D"}));
  // All layers start ticked, so this clears them; the toggles after it tick D, A and C, and the
  // result still comes as A, C, D.
  model.toggleAll();
  model.toggleLayer(3);
  model.toggleLayer(0);
  model.toggleLayer(2);
  ASSERT_TRUE(model.result());
  EXPECT_EQ(model.result()->layers, (std::vector<std::string>{"A", "C", "D"}));
}

// The unit is known here, so the missing layers alone keep the import disabled.
TEST(DxfImport, NoLayersCannotBeImported) {
  DxfImportDialog dialog(infoOf(1.0, {}));
  EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("No layers found in this DXF file."));
  EXPECT_TRUE(dialog.emptyFileLabel()->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.emptyFileLabel()->text().contains(QStringLiteral("holds no drawing")));
  EXPECT_FALSE(dialog.toggleAllButton()->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.importButton()->isEnabled());
}

TEST(DxfImport, CancelAndAPressBesideTheDialogGiveNothing) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // showDxfImportDialog returns only when the dialog is closed, so the press is scheduled
  // beforehand and fires while the dialog is open. The lambda copies button because press has
  // returned by then. A null name means a click beside the dialog, near the corner of the widget
  // that contains it.
  auto press = [&window](const char* button) {
    QTimer::singleShot(30, &window, [&window, button] {
      auto* dialog = window.findChild<DxfImportDialog*>();
      ASSERT_NE(dialog, nullptr);
      if (button) {
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
      } else {
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
      }
    });
  };
  press("dxf-import-cancel");
  EXPECT_FALSE(showDxfImportDialog(&window, infoOf(1.0, {"A"})));
  press(nullptr);
  EXPECT_FALSE(showDxfImportDialog(&window, infoOf(1.0, {"A"})));
  press("dxf-import-submit");
  // The stated scale of 10 has to come back unchanged in the options.
  const auto options = showDxfImportDialog(&window, infoOf(10.0, {"A"}));
  ASSERT_TRUE(options);
  EXPECT_EQ(options->unitScale, 10.0);
  // Handles events still queued while the window exists.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace carvolane::app::sidebar
