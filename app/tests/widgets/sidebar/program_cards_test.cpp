/*
 * Drives the post-processor card and the imported-program card against a document and checks what
 * they show and write back. The helpers build an import in two halves, the file with its
 * confirmation flag and the program with its diagnostics, and commitImportedGcode puts both into
 * the document. Where a card is built before the commit, it has to follow later document changes;
 * where it is built after, its constructor has to pick up the state already there.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "sidebar_fixture.hpp"
#include "widgets/sidebar/program_cards.hpp"

namespace carvolane::app::sidebar {
namespace {

TEST(PostProcessorCard, ChoosingADialectWritesItAndShowsItsLabelAndDescription) {
  DocumentController doc;
  PostProcessorCard card(doc);
  EXPECT_EQ(card.summary(), QStringLiteral("GRBL (Standard)"));
  EXPECT_FALSE(card.isExpanded());
  card.dialectDropdown()->choose(static_cast<int>(PostProcessorType::fanuc));
  EXPECT_EQ(doc.settings().postProcessor, PostProcessorType::fanuc);
  EXPECT_EQ(card.summary(), QStringLiteral("Fanuc / Haas"));
  EXPECT_TRUE(
      card.descriptionLabel()->text().startsWith(QStringLiteral("Industrial professional CNC control dialect.")));
  // Settings are copied, changed and written back whole, so the other settings keep their values.
  GeneratorSettings s = doc.settings();
  s.postProcessor = PostProcessorType::marlin;
  doc.updateSettings(s);
  EXPECT_EQ(card.dialectDropdown()->value(), static_cast<int>(PostProcessorType::marlin))
      << "a dialect changed elsewhere replaces the selection";
  // Read after the two changes above, so the comparison covers just the empty choice, which must
  // leave the document alone.
  const auto revision = doc.documentRevision();
  choosePostProcessor(doc, std::nullopt);
  EXPECT_EQ(doc.documentRevision(), revision);
}

// Validity is set apart from the diagnostics: a program may carry issues and still be usable, or
// have none and be unusable.
ImportedProgram programWith(std::vector<ProgramDiagnostic> diagnostics, bool usable = true) {
  ImportedProgram program;
  program.diagnostics = std::move(diagnostics);
  program.valid = usable;
  return program;
}

ImportedGcode fileOf(bool confirmed) {
  ImportedGcode file;
  file.filename = "job.nc";
  file.content = "G1 X1\n";
  file.setupConfirmed = confirmed;
  return file;
}

TEST(ImportedProgramCard, SummaryFollowsConfirmationIssuesAndErrors) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  ImportedProgramCard card(*f.coordinator);
  EXPECT_FALSE(card.isVisibleTo(nullptr) && card.card()->isVisibleTo(&card)) << "nothing without a program";

  // A missing confirmation wins over issues: the summary asks for the setup although one
  // diagnostic is present.
  doc.commitImportedGcode(fileOf(false), programWith({{3, "Arc radius mismatch", false}}));
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Confirm stock & cutter setup"));
  ASSERT_EQ(card.issueRows().size(), 1u);
  // The card is not shown here, so isVisible would be false anyway; isVisibleTo asks whether the
  // row would appear if the card did.
  EXPECT_FALSE(card.successRow()->isVisibleTo(card.card()));

  doc.commitImportedGcode(fileOf(false), programWith({}));
  card.confirmBox()->click();
  EXPECT_TRUE(doc.importedGcode()->setupConfirmed) << "the coordinator commits the confirmation at once";
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Setup confirmed | Ready"));
  EXPECT_TRUE(card.successRow()->isVisibleTo(card.card()));

  // An error without diagnostics still ends the ready state, and the count then reads 0.
  doc.setImportedValidation({}, std::string("Simulation could not be prepared"));
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Setup confirmed | 0 issue(s)"));
  EXPECT_EQ(card.errorLabel()->text(), QStringLiteral("Simulation could not be prepared"));
  EXPECT_FALSE(card.successRow()->isVisibleTo(card.card()));

  doc.setImportedValidation({{0, "Outside travel", true}, {7, "Plunge too deep", true}}, std::nullopt);
  EXPECT_EQ(card.card()->summary(), QStringLiteral("Setup confirmed | 2 issue(s)"));
}

TEST(ImportedProgramCard, UnusableProgramShowsNoSuccessLine) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  // Confirmed and free of diagnostics, so the invalid program is the one reason left to hide the
  // success row.
  doc.commitImportedGcode(fileOf(true), programWith({}, false));
  ImportedProgramCard card(*f.coordinator);
  EXPECT_FALSE(card.successRow()->isVisibleTo(card.card()));
}

TEST(ImportedProgramCard, OnlyRowsWithALineSelectIt) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  doc.commitImportedGcode(fileOf(false), programWith({{0, "No spindle speed", false}, {12, "Feed is zero", true}}));
  ImportedProgramCard card(*f.coordinator);
  ASSERT_EQ(card.issueRows().size(), 2u);
  EXPECT_EQ(card.issueRows()[0]->findChild<QLabel*>(QStringLiteral("issueText"))->text(),
            QStringLiteral("No spindle speed"));
  EXPECT_EQ(card.issueRows()[1]->findChild<QLabel*>(QStringLiteral("issueText"))->text(),
            QStringLiteral("Line 12: Feed is zero"));
  // The row without a line goes first, while the selection is still empty; after the other click a
  // stray selection would be harder to tell.
  card.clickIssue(0);
  test::settle();
  EXPECT_FALSE(f.coordinator->preview().selectedGcodeLine());
  card.clickIssue(1);
  test::settle();
  EXPECT_EQ(f.coordinator->preview().selectedGcodeLine(), 12);
}

TEST(ImportedProgramCard, AFloodOfDiagnosticsIsCapped) {
  test::CoordinatorFixture f;
  DocumentController& doc = f.coordinator->document();
  std::vector<ProgramDiagnostic> many;
  for (std::uint32_t i = 1; i <= 5000; ++i) many.push_back({i, "Unknown word", false});
  doc.commitImportedGcode(fileOf(false), programWith(many));
  ImportedProgramCard card(*f.coordinator);
  // Of 5000 diagnostics 200 are listed, and the closing label accounts for the other 4800.
  ASSERT_LT(card.issueRows().size(), 300u);
  EXPECT_TRUE(qobject_cast<QLabel*>(card.issueRows().back()));
  EXPECT_EQ(qobject_cast<QLabel*>(card.issueRows().back())->text(), QStringLiteral("… and 4800 more"));
}

}  // namespace
}  // namespace carvolane::app::sidebar
