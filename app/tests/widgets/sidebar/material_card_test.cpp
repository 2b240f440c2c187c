/*
 * Checks how stock sizes, scale, fit margin and the origin of an opened program get from the
 * material card into the document. Some tests type into the card's fields, others call its model
 * directly with the same texts, which shows that the rules also hold without the widgets. What a
 * bad text does depends on the state: with a design an emptied width becomes the default, while
 * with an opened program an unreadable width keeps its current value. The tests for opened
 * programs share a fixture that commits a small program first.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "sidebar_fixture.hpp"
#include "widgets/sidebar/material_setup_card.hpp"

namespace carvolane::app::sidebar {
namespace {

TEST(MaterialCard, ShowsTheDocumentStockAndItsSummary) {
  test::CoordinatorFixture f;
  MaterialSetupCard card(*f.coordinator);
  test::settle();
  EXPECT_EQ(card.widthField()->text(), QStringLiteral("300.0"));
  EXPECT_EQ(card.thicknessField()->text(), QStringLiteral("19.0"));
  EXPECT_EQ(card.safeZField()->text(), QStringLiteral("5.0"));
  EXPECT_EQ(card.summary(), QStringLiteral("300.0 × 300.0 × 19.0 mm | Safe Z: 5.0 mm"));
}

TEST(MaterialCard, ClearingWidthWritesTheDefaultAndKeepsTheFocusedEmptyText) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  GeneratorSettings s = doc.settings();
  // Set away from the default of 300, so that the write caused by clearing the field can be seen.
  s.material.width = 120;
  doc.updateSettings(s);
  MaterialSetupCard card(*f.coordinator);
  card.show();
  test::settle();
  card.widthField()->editor()->setFocus();
  // The empty text stays in place because the field is being edited. The focus therefore has to
  // have arrived before the text is cleared, and the window system may deliver it late.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.widthField()->hasInputFocus(); }));
  card.widthField()->typeText(QString());
  EXPECT_EQ(doc.settings().material.width, 300.0);
  EXPECT_EQ(card.widthField()->text(), QString());
  // Typing a height writes the width again from its still empty text, which once more reads as
  // 300.
  card.heightField()->typeText(QStringLiteral("150"));
  EXPECT_EQ(doc.settings().material.height, 150.0);
  EXPECT_EQ(doc.settings().material.width, 300.0) << "all four values are written together";
}

// A stock size of 0 or less is refused in the field where it is typed, as
// the other fields refuse their values; the stock keeps its size.
TEST(MaterialCard, AStockSizeOfZeroOrLessIsRefusedInTheField) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  MaterialSetupCard card(*f.coordinator);
  const Material before = doc.settings().material;
  for (const char* typed : {"0", "-5", "0.0"}) {
    SCOPED_TRACE(typed);
    card.widthField()->typeText(QString::fromLatin1(typed));
    EXPECT_EQ(doc.settings().material.width, before.width);
    EXPECT_EQ(card.widthField()->errorText(), std::optional<QString>(QStringLiteral("Must be above 0")));
  }
  card.widthField()->typeText(QStringLiteral("250"));
  EXPECT_EQ(doc.settings().material.width, 250.0);
  EXPECT_EQ(card.widthField()->errorText(), std::nullopt);
  // The model is called without a field here, so the negative thickness has to be refused by the
  // model itself.
  MaterialSetupModel model(*f.coordinator);
  model.updateStock(QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("-2"), QStringLiteral("5"));
  EXPECT_EQ(doc.settings().material.thickness, before.thickness);
}

TEST(MaterialCard, ScaleSliderIsLogarithmic) {
  // The position runs from 0 to 1 over four powers of ten, so the scale is 10^(4p - 2): 0 gives
  // 0.01, 0.5 gives 1 and 1 gives 100. Slider step 155 of 200 is 0.775, and 10^1.1 is about 12.59.
  EXPECT_DOUBLE_EQ(MaterialSetupModel::scaleAtPosition(0.5), 1.0);
  EXPECT_NEAR(MaterialSetupModel::scaleAtPosition(0.0), 0.01, 1e-12);
  EXPECT_NEAR(MaterialSetupModel::scaleAtPosition(1.0), 100.0, 1e-9);
  EXPECT_EQ(MaterialSetupModel::scaleText(MaterialSetupModel::scaleAtPosition(155.0 / 200)), QStringLiteral("12.59x"));
  // A scale above 100 lies beyond the slider's range and is held at its end.
  EXPECT_DOUBLE_EQ(MaterialSetupModel::sliderPosition(250), 1.0);
  EXPECT_EQ(MaterialSetupModel::scaleText(1.0), QStringLiteral("1.00x"));

  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  doc.updateSvgFit(std::nullopt, SvgFitMode::manual, std::nullopt);
  MaterialSetupCard card(*f.coordinator);
  card.scaleSlider()->setValue(100);
  EXPECT_DOUBLE_EQ(doc.settings().scaleFactor, 1.0);
  GeneratorSettings s = doc.settings();
  s.scaleFactor = 250;
  doc.updateSettings(s);
  // The slider stops at its last step, which stands for 100, while the label still shows 250.
  // Moving the slider from the document must not write 100 back as the scale.
  EXPECT_EQ(card.scaleSlider()->value(), 200);
  EXPECT_EQ(card.scaleLabel()->text(), QStringLiteral("250.00x"));
}

TEST(MaterialCard, FitModeSwapsTheSliderForMarginAndAspect) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  MaterialSetupCard card(*f.coordinator);
  card.show();
  doc.updateSvgFit(std::nullopt, SvgFitMode::manual, std::nullopt);
  // Visibility is asked relative to the card, so the answer depends on what the card hides and not
  // on whether the window is on screen.
  EXPECT_TRUE(card.scaleSlider()->isVisibleTo(&card));
  EXPECT_FALSE(card.marginField()->isVisibleTo(&card));
  card.fitDropdown()->choose(static_cast<int>(SvgFitMode::both));
  EXPECT_EQ(doc.fitMode(), SvgFitMode::both);
  EXPECT_FALSE(card.scaleSlider()->isVisibleTo(&card));
  EXPECT_TRUE(card.marginField()->isVisibleTo(&card));
  EXPECT_TRUE(card.aspectRow()->isVisibleTo(&card));
  EXPECT_TRUE(card.originRow()->isVisibleTo(&card));
}

TEST(MaterialCard, MarginThatIsNoNumberWritesZeroAndNegativeIsClamped) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  MaterialSetupModel model(*f.coordinator);
  model.updateFitMargin(QStringLiteral("wide"));
  EXPECT_EQ(doc.margin(), 0.0);
  // Text that is no number and a negative number both end at 0, and 7.5 then passes through
  // unchanged.
  model.updateFitMargin(QStringLiteral("-5"));
  EXPECT_EQ(doc.margin(), 0.0);
  model.updateFitMargin(QStringLiteral("7.5"));
  EXPECT_EQ(doc.margin(), 7.5);
}

// Starts each test with a committed program whose stock origin is zero on all axes, which the
// origin tests use as their starting value.
class OpenedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportedGcode file;
    file.filename = "job.nc";
    file.content = "G0 X0 Y0\n";
    file.stockOrigin = ProgramPoint{0, 0, 0};
    ImportedProgram program;
    doc.commitImportedGcode(file, program);
  }
  test::CoordinatorFixture f;
  // Bound through the fixture above it, so the fixture has to stay declared first.
  DocumentController& doc = f.coordinator->document();
};

TEST_F(OpenedProgram, RefusesStockThatIsNoBlockOrHasNoClearance) {
  MaterialSetupModel model(*f.coordinator);
  const Material before = doc.settings().material;
  struct Case {
    const char *w, *h, *t, *z;
  };
  // One value is bad in each row: a width of 0, a thickness of -1, then a safe height of 0 and of
  // -3. The other three are valid.
  for (const Case& c : {Case{"0", "300", "19", "5"}, Case{"300", "300", "-1", "5"}, Case{"300", "300", "19", "0"},
                        Case{"300", "300", "19", "-3"}}) {
    model.updateStock(QString::fromUtf8(c.w), QString::fromUtf8(c.h), QString::fromUtf8(c.t), QString::fromUtf8(c.z));
    // The whole material is compared, so a refused update may not write even its valid parts.
    EXPECT_EQ(doc.settings().material, before) << c.w << " " << c.t << " " << c.z;
  }
  // Unreadable text is no refusal: the width keeps its value while the height and safe height from
  // the same call are written.
  model.updateStock(QStringLiteral("abc"), QStringLiteral("200"), QStringLiteral("19"), QStringLiteral("6"));
  EXPECT_EQ(doc.settings().material.width, before.width) << "an unreadable text keeps the current value";
  EXPECT_EQ(doc.settings().material.height, 200.0);
  EXPECT_EQ(doc.settings().material.safeZ, 6.0);
}

TEST_F(OpenedProgram, TopZAtTheSafeHeightIsNotWritten) {
  MaterialSetupModel model(*f.coordinator);
  // A stock top level with the safe height leaves no clearance, so the write is dropped and z
  // stays 0. The -2 below lies under the safe height and is accepted.
  model.setStockOrigin(Axis::z, doc.settings().material.safeZ);
  EXPECT_EQ(doc.importedGcode()->stockOrigin.z, 0.0);
  model.setStockOrigin(Axis::z, -2.0);
  EXPECT_EQ(doc.importedGcode()->stockOrigin.z, -2.0);
  // Setting one axis has to leave the others alone, so z must still be -2 after x is written.
  model.setStockOrigin(Axis::x, 15.0);
  EXPECT_EQ(doc.importedGcode()->stockOrigin.x, 15.0);
  EXPECT_EQ(doc.importedGcode()->stockOrigin.z, -2.0);
}

TEST_F(OpenedProgram, KnownInitialPositionStartsAtTheStockCornerAndSafeZ) {
  // The origin is moved off zero so that the start position can be told from a default. With a
  // safe height of 5, ticking the box gives (10, 20, 5): x and y from the stock corner, z from the
  // safe height and not from the origin's 0.
  ImportedGcode moved = doc.importedGcode()->copyWith({.stockOrigin = ProgramPoint{10, 20, 0}});
  doc.commitImportedGcode(moved, *doc.importedProgram());
  MaterialSetupCard card(*f.coordinator);
  card.show();
  EXPECT_TRUE(card.importedSection()->isVisibleTo(&card));
  EXPECT_FALSE(card.fitDropdown()->isVisibleTo(&card));
  card.knownInitialBox()->click();
  ASSERT_TRUE(doc.importedGcode()->initial);
  EXPECT_EQ(*doc.importedGcode()->initial, (ProgramPoint{10, 20, doc.settings().material.safeZ}));
  EXPECT_TRUE(card.knownInitialBox()->isChecked());
  // The second click removes the position again instead of leaving a stale one behind.
  card.knownInitialBox()->click();
  EXPECT_FALSE(doc.importedGcode()->initial);
}

}  // namespace
}  // namespace carvolane::app::sidebar
