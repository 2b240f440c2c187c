/*
 * Drives the studio session over a fake builder, a fake store and a manual clock, so that each
 * test decides when a build ends, a load arrives or a save falls due. An edit raises the revision,
 * records an undo step, asks for a build and restarts the save wait; apply hands over a finished
 * build of the current revision. The tests follow that path through undo, selection, builds,
 * saving, restoring and applying. The last group replaces the fake store with a real studio
 * controller over settings files, where queued, failed and unreadable saves are checked.
 */
#include "controllers/studio/studio_session.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <stdexcept>

#include "../../support/qcoro_wait.hpp"
#include "controllers/studio/studio_controller.hpp"
#include "session_fakes.hpp"

namespace carvolane::app {
namespace {

using testing::FakeBuilds;
using testing::FakeStore;
using testing::ManualClock;
using testing::settle;
using testing::settleUntil;

// Throws with the id when the catalogue lacks the item, so a misspelt id reads as such in the test
// output instead of being a null dereference.
const StudioCatalogItem& itemOf(const char* id) {
  const StudioCatalogItem* item = StudioCatalog::find(id);
  if (!item) throw std::logic_error(std::string("no catalogue item ") + id);
  return *item;
}

// A vector session over fakes; the stock is 200 by 150 mm.
struct Fixture {
  // Shared with the session's save timer, so advancing it here is what fires a debounced save.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  FakeBuilds builds;
  // Each draft and build result handed to apply, in order.
  std::vector<std::pair<StudioDraft, std::shared_ptr<const StudioBuildResult>>> applied;
  // Replaces the default successful answer when set. It is read at the time of the apply, so a
  // test can set it after the session exists.
  std::function<QCoro::Task<DesignImportResult>()> answer;
  // Declared after the fakes, the record and the answer that its callbacks reach, so it is
  // destroyed before them.
  std::unique_ptr<StudioSession> session;
  int notified = 0;

  explicit Fixture(bool immediateBuilds = true, StudioOutput output = StudioOutput::vector) {
    builds.immediate = immediateBuilds;
    StudioSession::Collaborators parts;
    parts.build = builds.function();
    parts.output = output;
    parts.store = store;
    parts.defaultRepeat = [] { return StudioRepeat{}.copyWith({.width = 200, .height = 150}); };
    parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
    // Captures this, so the fixture must stay where it was constructed while the session lives.
    parts.applyDesign = [this](const StudioDraft& draft, std::shared_ptr<const StudioBuildResult> result) {
      applied.emplace_back(draft, result);
      if (answer) return answer();
      return success();
    };
    session = std::make_unique<StudioSession>(std::move(parts));
    // A connection without a receiver runs the lambda directly within the signal, so the count is
    // current as soon as a session call returns.
    QObject::connect(session.get(), &StudioSession::changed, [this] { ++notified; });
  }
  static QCoro::Task<DesignImportResult> success() { co_return DesignImportResult{}; }

  // Initialises and runs the pending work. It needs a store whose load is not held back; with a
  // held load the assertion here fails.
  void start(std::optional<StudioItemKind> kind = std::nullopt, std::optional<StudioDraft> reopen = std::nullopt) {
    QCoro::Task<> init = session->initialize(kind, std::move(reopen));
    settle();
    ASSERT_FALSE(session->isInitializing());
  }
  void width(double value) { session->updateShape("width", value); }
  // Only for a shape draft: the shape pointer is dereferenced without a check.
  double shownWidth() const { return session->draft().source().shape()->parameters.width; }
};

TEST(StudioSession, StartsOnTheFirstItemWithoutNotifying) {
  Fixture f;
  EXPECT_EQ(f.session->selectedId(), "shape_rectangle");
  EXPECT_EQ(f.session->draft().repeat().width, 200);
  EXPECT_EQ(f.notified, 0);
  // The session has a usable draft straight from its constructor, but revision 0 shows that
  // nothing has been submitted for building yet.
  EXPECT_TRUE(f.session->isDisposed() == false && f.session->revision() == 0);
  f.start();
  // The first build runs and a save is scheduled.
  EXPECT_EQ(f.session->revision(), 1);
  EXPECT_TRUE(f.session->canApply());
  EXPECT_TRUE(f.clock->due.has_value());
}

TEST(StudioSession, AnEditGroupIsOneUndoStepAndLooseEditsAreOneEach) {
  struct Case {
    const char* name;
    bool grouped;
    std::size_t steps;
  };
  // The same five edits, widths 101 to 105, run both ways. Undoing exactly the expected number of
  // steps must lead back to 100, which also shows that a grouped step holds the state from before
  // the whole drag.
  for (const Case& c : {Case{"slider drag", true, 1}, Case{"loose edits", false, 5}}) {
    Fixture f;
    f.start();
    if (c.grouped) f.session->beginEdit();
    for (int i = 1; i <= 5; ++i) f.width(100 + i);
    if (c.grouped) f.session->endEdit();
    EXPECT_EQ(f.session->undoDepth(), c.steps) << c.name;
    for (std::size_t i = 0; i < c.steps; ++i) f.session->undo();
    EXPECT_EQ(f.shownWidth(), 100) << c.name;
    EXPECT_FALSE(f.session->isEditing()) << c.name;
    EXPECT_EQ(f.session->redoDepth(), c.steps) << c.name;
  }
}

TEST(StudioSession, UndoKeepsAHundredStepsAndAnEditClearsRedo) {
  Fixture f;
  f.start();
  // Each edit stores the state before it: 100, 101 and so on up to 200. That is 101 states for 100
  // places, so the oldest is dropped.
  for (int i = 1; i <= 101; ++i) f.width(100 + i);
  EXPECT_EQ(f.session->undoDepth(), 100u);
  while (f.session->canUndo()) f.session->undo();
  // The first state (100) fell off the end.
  EXPECT_EQ(f.shownWidth(), 101);
  // From 101 the two redos lead to 102 and 103, which leaves later states on the redo side for the
  // next edit to clear.
  f.session->redo();
  f.session->redo();
  EXPECT_EQ(f.shownWidth(), 103);
  // Read after the undos and redos, so that only the edit below lies between the two readings.
  const std::int64_t epoch = f.session->inputEpoch();
  f.width(50);
  EXPECT_EQ(f.session->redoDepth(), 0u);
  EXPECT_FALSE(f.session->canRedo());
  EXPECT_EQ(f.session->inputEpoch(), epoch);  // an edit keeps the typed texts
}

TEST(StudioSession, UndoReturnsToTheItemSelectedBefore) {
  Fixture f;
  f.start();
  f.session->select(itemOf("shape_star"));
  // A fractional point count is not refused but cut to 7, and the edit still counts as an undo
  // step of its own.
  f.session->updateShape("pointCount", 7.9);
  EXPECT_EQ(f.session->draft().source().shape()->parameters.pointCount, 7);  // truncated by the reader
  f.session->undo();
  f.session->undo();
  EXPECT_EQ(f.session->selectedId(), "shape_rectangle");
  // Redoes only the selection, not the edit after it, so the star shows its default of 5 points
  // and not 7.
  f.session->redo();
  EXPECT_EQ(f.session->selectedId(), "shape_star");
  EXPECT_EQ(f.session->draft().source().shape()->parameters.pointCount, 5);
}

TEST(StudioSession, AnEqualUpdateRecordsNothingAndBuildsNothing) {
  Fixture f;
  f.start();
  const auto builds = f.builds.calls.size();
  const auto revision = f.session->revision();
  const int notified = f.notified;
  // Both ways of changing a draft are tried with an equal value. The session compares the drafts,
  // so a field that reports its unchanged text costs neither an undo step nor a build.
  f.session->update(f.session->draft());
  f.width(100);  // the value it already has
  EXPECT_EQ(f.session->undoDepth(), 0u);
  EXPECT_EQ(f.session->revision(), revision);
  EXPECT_EQ(f.builds.calls.size(), builds);
  EXPECT_EQ(f.notified, notified);
}

TEST(StudioSession, InvalidTypedTextBlocksSelectRepeatAndMaterialSize) {
  Fixture f;
  f.start();
  int notified = f.notified;
  // Marks the same field twice. The marks form a set, so the second call changes nothing and sends
  // no signal.
  f.session->markInput("width", true);
  f.session->markInput("width", true);
  EXPECT_EQ(f.notified, notified + 1);  // only a change of the set notifies
  EXPECT_FALSE(f.session->canApply());
  const auto revision = f.session->revision();
  // Each of these would replace or resize the draft under a text the user has yet to correct, so
  // the session ignores them without an error. The unchanged revision shows that no build was
  // requested either.
  f.session->select(itemOf("shape_star"));
  f.session->setRepeated(true);
  f.session->matchMaterialSize();
  EXPECT_EQ(f.session->selectedId(), "shape_rectangle");
  EXPECT_FALSE(f.session->draft().repeated());
  EXPECT_EQ(f.session->revision(), revision);
  f.session->markInput("width", false);
  f.session->select(itemOf("shape_star"));
  EXPECT_EQ(f.session->selectedId(), "shape_star");
}

// The repeated flag belongs to the user's current way of working and moves along with the
// selection, while the other values stay with each item's draft.
TEST(StudioSession, SelectCarriesTheRepeatedFlagAndRepeatTakesTheStock) {
  Fixture f;
  f.start();
  f.session->select(itemOf("lattice_ogee"));
  f.session->setRepeated(true);
  EXPECT_TRUE(f.session->draft().repeated());
  EXPECT_EQ(f.session->draft().repeat().width, 200);
  EXPECT_EQ(f.session->draft().repeat().height, 150);
  f.session->select(itemOf("shape_star"));
  EXPECT_TRUE(f.session->draft().repeated());
  // A draft already visited is taken back as it was, flag aside.
  f.session->setRepeated(false);
  // The lattice was left with the flag on, but the star has just had it switched off, and the flag
  // of the item being left decides.
  f.session->select(itemOf("lattice_ogee"));
  EXPECT_FALSE(f.session->draft().repeated());
  // The rectangle, the lattice and the star: an item's draft is kept once it has been selected.
  EXPECT_EQ(f.session->drafts().size(), 3u);
}

TEST(StudioSession, ResetsRestoreTheItemsDefaultsAndTheLatticeTile) {
  Fixture f;
  f.start();
  f.session->select(itemOf("lattice_ogee"));
  // The empty first argument keeps the source. Canvas width, tile width and gap all move away from
  // their defaults, so the two resets can be told apart by what they restore.
  StudioDraft edited = f.session->draft().copyWith(
      std::nullopt, true, f.session->draft().repeat().copyWith({.width = 90, .tileWidth = 40, .gapPercent = 20}));
  f.session->update(edited);
  f.session->resetRepeat();
  // The lattice keeps the tile that shapes it; the canvas follows the stock.
  EXPECT_EQ(f.session->draft().repeat().width, 200);
  EXPECT_EQ(f.session->draft().repeat().tileWidth, 40);
  EXPECT_EQ(f.session->draft().repeat().gapPercent, 20);
  const std::int64_t epoch = f.session->inputEpoch();
  // Goes further than the repeat reset: the tile returns from 40 to 24 and the gap from 20 to 12.
  // Input fields must reload because values changed that the user did not type.
  f.session->resetDesign();
  EXPECT_EQ(f.session->draft().repeat().tileWidth, 24);
  EXPECT_EQ(f.session->draft().repeat().gapPercent, 12);
  EXPECT_EQ(f.session->inputEpoch(), epoch + 1);
}

TEST(StudioSession, MotifValuesAreSetInTheDocument) {
  Fixture f;
  f.start();
  const StudioCatalogItem* motif = nullptr;
  for (const auto& item : StudioCatalog::of(StudioOutput::vector)) {
    if (item.kind() == StudioItemKind::proceduralMotif) {
      // Looked up again by id, so the pointer does not depend on the loop's item or on the list
      // that the call returned.
      motif = StudioCatalog::find(item.id());
      break;
    }
  }
  ASSERT_NE(motif, nullptr);
  f.session->select(*motif);
  const auto document = f.session->draft().source().motif()->document().value();
  const auto components = document.view().asObject()->array("components").value();
  ASSERT_GT(components.size(), 0u);
  // Takes the component's id from the document itself, so the test does not depend on a particular
  // template.
  const std::string id = components.at(0).asObject()->string("id").value();
  // Without a component the value is set at the top level of the document; with an id, as in the
  // next call, it goes into that component's parameters.
  ASSERT_TRUE(f.session->updateMotif(std::nullopt, "width", 90).ok());
  ASSERT_TRUE(f.session->updateMotif(id, "scale", 1.5).ok());
  const auto edited = f.session->draft().source().motif()->document().value();
  EXPECT_EQ(edited.view().asObject()->real("width").value(), 90);
  const auto first = edited.view().asObject()->array("components")->at(0).asObject().value();
  EXPECT_EQ(first.object("parameters")->real("scale").value(), 1.5);
  const auto steps = f.session->undoDepth();
  // An unknown component is an error that names it, and the refused edit leaves no undo step.
  EXPECT_EQ(f.session->updateMotif(std::string("no-such-part"), "scale", 2).error(), "No motif component no-such-part");
  EXPECT_EQ(f.session->undoDepth(), steps);
}

TEST(StudioSession, AMotifDocumentThatDoesNotReadRefusesEveryEdit) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The first text is cut off and does not parse. The second is valid JSON but has no named
  // members, so both have to be caught before a value can be set.
  const Case cases[] = {
      {"malformed", "{\"width\": 10,"},
      {"not an object", "[1, 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.start();
    const StudioCatalogItem* motif = nullptr;
    for (const auto& item : StudioCatalog::of(StudioOutput::vector)) {
      if (item.kind() == StudioItemKind::proceduralMotif) {
        motif = StudioCatalog::find(item.id());
        break;
      }
    }
    ASSERT_NE(motif, nullptr);
    f.session->select(*motif);
    const std::string text = c.text;
    const std::string templateId = f.session->draft().source().motif()->templateId();
    // The update accepts a motif text without parsing it, which is how an unreadable document gets
    // into the session here.
    f.session->update(f.session->draft().copyWith(StudioSource(MotifSource(templateId, text))));
    const auto steps = f.session->undoDepth();
    // The document is read before the component is looked up, so the id a gives this same error
    // and not the one about a missing component.
    for (const std::optional<std::string>& component :
         {std::optional<std::string>(), std::optional<std::string>("a")}) {
      EXPECT_EQ(f.session->updateMotif(component, "width", 90).error(), "The motif document does not read");
    }
    // The text must stay exactly as it was, so that a refused edit does not destroy what the user
    // may still recover.
    EXPECT_EQ(f.session->draft().source().motif()->documentText(), text);
    EXPECT_EQ(f.session->undoDepth(), steps);
  }
}

TEST(StudioSession, AStaleBuildNeverEnablesApply) {
  // Builds now wait until the test ends them, which lets edits arrive while one is running.
  Fixture f(false);
  f.start();
  ASSERT_EQ(f.builds.calls.size(), 1u);
  f.width(120);  // revision 2 while the first build runs
  f.width(130);  // revision 3: intermediate states are skipped
  EXPECT_EQ(f.builds.calls.size(), 1u);
  // Ends the build of revision 1. Only one build runs at a time, so the next starts now and takes
  // the newest draft, width 130 at revision 3; width 120 is not built at all.
  f.builds.finishLast();
  // The stale result of the same item is shown, but Apply waits.
  ASSERT_TRUE(f.session->result());
  // An older picture of the same item is better than none, but applying it would hand over a width
  // the user has already changed.
  EXPECT_EQ(f.session->result()->revision(), 1);
  EXPECT_TRUE(f.session->isBuilding());
  EXPECT_FALSE(f.session->canApply());
  ASSERT_EQ(f.builds.calls.size(), 2u);
  EXPECT_EQ(f.builds.calls[1].revision, 3);
  EXPECT_EQ(f.builds.calls[1].draft.source().shape()->parameters.width, 130);
  f.builds.finishLast();
  EXPECT_FALSE(f.session->isBuilding());
  EXPECT_TRUE(f.session->canApply());
}

TEST(StudioSession, BuildFailuresBecomeTextsAndStaleOnesAreDropped) {
  struct Case {
    const char* name;
    std::function<StudioBuildOutcome()> outcome;
    const char* text;
  };
  // The flag in the error decides the wording. When true, the message is meant for the user and is
  // shown as it stands; when false, it gets a prefix saying that the build failed.
  const std::vector<Case> cases = {
      {"argument error",
       [] {
         return StudioBuildOutcome(StudioBuildError{"Spacing must be finite and non-negative.", true});
       },
       "Spacing must be finite and non-negative."},
      {"engine failure",
       [] {
         return StudioBuildOutcome(StudioBuildError{"Relief exceeds generation budget.", false});
       },
       "Could not build design: Relief exceeds generation budget."},
  };
  for (const Case& c : cases) {
    Fixture f(false);
    f.start();
    f.builds.finishLast(c.outcome());
    EXPECT_EQ(f.session->error(), std::optional<std::string>(c.text)) << c.name;
    EXPECT_FALSE(f.session->canApply()) << c.name;
    // A failure of an earlier revision does not replace the current state.
    f.width(140);
    f.builds.finishLast();
    f.width(150);
    f.builds.finishLast(c.outcome());
    EXPECT_EQ(f.session->error(), std::optional<std::string>(c.text)) << c.name;
    // Builds the same draft again without an edit, and the success clears the error.
    f.session->retry();
    f.builds.finishLast();
    EXPECT_FALSE(f.session->error()) << c.name;
  }
}

TEST(StudioSession, ABuilderThatThrowsLeavesATextNotAnException) {
  auto clock = std::make_shared<ManualClock>();
  StudioSession::Collaborators parts;
  // With no co_await or co_return this lambda is not a coroutine, so it throws at the call, before
  // any task exists. The session therefore has to guard the call itself and not just the awaiting
  // of its result.
  parts.build = [](const StudioDraft&, std::int64_t) -> QCoro::Task<StudioBuildOutcome> {
    throw std::runtime_error("out of memory");
  };
  parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
  StudioSession session(std::move(parts));
  QCoro::Task<> init = session.initialize();
  settle();
  EXPECT_EQ(session.error(), std::optional<std::string>("Could not build design: out of memory"));
  // The building state must end as well, or the session would wait for a build that does not
  // exist.
  EXPECT_FALSE(session.isBuilding());
}

TEST(StudioSession, SavesWaitForTheDebounceAndACloseWithinItStillSaves) {
  Fixture f;
  f.start();
  f.clock->advance(350);
  ASSERT_EQ(f.store->saves.size(), 1u);
  f.width(110);
  f.clock->advance(200);
  // This edit restarts the wait at 200. At 400 only 200 have passed since, so nothing is saved;
  // the 150 that follow complete the 350.
  f.width(120);
  f.clock->advance(200);
  EXPECT_EQ(f.store->saves.size(), 1u);  // each change restarts the wait
  f.clock->advance(150);
  ASSERT_EQ(f.store->saves.size(), 2u);
  f.width(130);
  f.clock->advance(100);
  // Only 100 of the wait have passed, so the change to 130 is still unsaved and the closing
  // session has to write it.
  f.session->dispose();
  settle();
  ASSERT_EQ(f.store->saves.size(), 3u);
  EXPECT_EQ(f.store->saves.back().drafts().at("shape_rectangle").source().shape()->parameters.width, 130);
  // Far beyond the wait, to show that the timer does not add a second save after the closing one.
  f.clock->advance(1000);
  EXPECT_EQ(f.store->saves.size(), 3u);
}

// An edit made while the stored drafts are read, and the studio closed
// before they arrive: the edit is saved over the stored drafts, so neither
// is lost.
TEST(StudioSession, DisposingDuringInitialisationSavesTheEditOverTheStoredDrafts) {
  Fixture f;
  std::map<std::string, StudioDraft> stored;
  stored.emplace("lattice_ogee", itemOf("lattice_ogee").defaultDraft().value());
  f.store->stored.workspace = StudioWorkspace({{StudioOutput::vector, "lattice_ogee"}}, stored);
  // Keeps the store's answer back, so that the edit and the dispose both happen while the session
  // is still initialising.
  f.store->holdLoad();
  QCoro::Task<> init = f.session->initialize();
  settle();
  ASSERT_TRUE(f.session->isInitializing());
  f.width(130);
  f.session->dispose();
  f.store->releaseLoad();
  settle();
  // Nothing can be written before the stored drafts are known. Once they arrive, the disposed
  // session merges and saves exactly once.
  ASSERT_EQ(f.store->saves.size(), 1u);
  const StudioWorkspace& saved = f.store->saves.back();
  ASSERT_TRUE(saved.drafts().count("shape_rectangle"));
  EXPECT_EQ(saved.drafts().at("shape_rectangle").source().shape()->parameters.width, 130);
  EXPECT_TRUE(saved.drafts().count("lattice_ogee"));
  // The store had the lattice selected, but the user's edit was on the rectangle, so that
  // selection is the one saved.
  EXPECT_EQ(saved.selectedIds().at(StudioOutput::vector), "shape_rectangle");
}

TEST(StudioSession, SavesRunOneAfterAnotherAndReportTheirFailure) {
  Fixture f;
  f.start();
  // Saves now stay open until released by index, with success or failure, so the order of two
  // overlapping saves can be observed.
  f.store->hold = true;
  QCoro::Task<> first = f.session->flushPersistence();
  f.width(110);
  QCoro::Task<> second = f.session->flushPersistence();
  settle();
  // The second waits for the first to end.
  ASSERT_EQ(f.store->saves.size(), 1u);
  // Fails the first save. The second must start all the same, because one failure must not block
  // the queue, and the error stays visible while it runs.
  f.store->release(0, false);
  settle();
  ASSERT_EQ(f.store->saves.size(), 2u);
  EXPECT_EQ(f.session->persistenceError(), std::optional<std::string>("Drafts are not saved: the disk is full"));
  // Each save wrote the snapshot of its own call.
  EXPECT_EQ(f.store->saves[0].drafts().at("shape_rectangle").source().shape()->parameters.width, 100);
  EXPECT_EQ(f.store->saves[1].drafts().at("shape_rectangle").source().shape()->parameters.width, 110);
  f.store->release(1, true);
  settle();
  // A later success clears the earlier failure, since the newest drafts are now stored.
  EXPECT_FALSE(f.session->persistenceError());
}

// A stored workspace with two drafts to restore and two to leave out. It selects an item for each
// output, so a vector session can be checked for leaving the surface selection alone.
StudioWorkspace storedWorkspace() {
  std::map<std::string, StudioDraft> drafts;
  StudioDraft star = itemOf("shape_star").defaultDraft().value();
  // Width 77 and the repeated flag both differ from the defaults, so a restored star cannot be
  // mistaken for a new one.
  star = star.copyWith(StudioSource(ShapeSource{CncShapeType::star, CncShapeParameters{.width = 77}}), true);
  drafts.emplace("shape_star", star);
  drafts.emplace("lattice_ogee", itemOf("lattice_ogee").defaultDraft().value());
  // Filed under another item's id: not restored.
  drafts.emplace("shape_circle", itemOf("shape_oval").defaultDraft().value());
  // A motif template the catalogue does not have: not restored.
  drafts.emplace("motif_gone", StudioDraft(StudioSource(MotifSource("gone", R"({"version":1})"))));
  return StudioWorkspace({{StudioOutput::vector, "shape_star"}, {StudioOutput::surface, "relief_waves"}}, drafts);
}

TEST(StudioSession, RestoreMergesTheDraftsTheCatalogueAccepts) {
  Fixture f;
  f.store->stored.workspace = storedWorkspace();
  f.start();
  EXPECT_EQ(f.session->selectedId(), "shape_star");
  EXPECT_EQ(f.session->draft().source().shape()->parameters.width, 77);
  // An unacceptable draft is left out by itself: the others are still restored, and no error is
  // shown for it.
  EXPECT_EQ(f.session->drafts().count("shape_circle"), 0u);
  EXPECT_EQ(f.session->drafts().count("motif_gone"), 0u);
  EXPECT_EQ(f.session->drafts().count("lattice_ogee"), 1u);
  // Every draft follows the stock; the other output's selection is kept.
  for (const auto& [id, draft] : f.session->drafts()) EXPECT_EQ(draft.repeat().width, 200) << id;
  EXPECT_EQ(f.session->workspace().selectedIds().at(StudioOutput::surface), "relief_waves");
  EXPECT_FALSE(f.session->persistenceError());
}

TEST(StudioSession, TheOpeningKindPicksTheItemAndItsRepeat) {
  struct Case {
    const char* name;
    StudioItemKind kind;
    const char* selected;
    bool repeated;
  };
  // The index assumes that 48 items precede the lattices in the vector catalogue; the check of the
  // kind further down fails if that order changes. The string also has to outlive the table, which
  // points into it.
  const std::string firstLattice = StudioCatalog::of(StudioOutput::vector)[48].id();
  // The stored selection is the star. It is not a lattice, so the first lattice is opened with
  // repeat on; it is a shape, so it is kept, but its stored repeat flag is switched off.
  for (const Case& c : {Case{"lattice", StudioItemKind::geometricLattice, firstLattice.c_str(), true},
                        Case{"shape", StudioItemKind::cncShape, "shape_star", false}}) {
    Fixture f;
    f.store->stored.workspace = storedWorkspace();
    f.start(c.kind);
    EXPECT_EQ(f.session->selectedId(), c.selected) << c.name;
    EXPECT_EQ(f.session->draft().repeated(), c.repeated) << c.name;
  }
  // The first lattice when the stored selection is not one.
  Fixture fresh;
  fresh.start(StudioItemKind::geometricLattice);
  EXPECT_EQ(fresh.session->selectedId(), firstLattice);
  EXPECT_EQ(StudioCatalog::find(firstLattice)->kind(), StudioItemKind::geometricLattice);
  EXPECT_TRUE(fresh.session->draft().repeated());
}

TEST(StudioSession, AMergeThatFailsIsShownUntilTheNextSave) {
  Fixture f;
  f.start(StudioItemKind::relief);  // no relief in the vector studio
  ASSERT_TRUE(f.session->persistenceError());
  // A search limited to position 0 tests for the prefix only; the reason after it is free to vary.
  EXPECT_EQ(f.session->persistenceError()->rfind("Could not restore drafts: ", 0), 0u);
  EXPECT_EQ(f.session->selectedId(), "shape_rectangle");
  // The failed restore left the session usable on its first item, so the scheduled save goes out
  // and its success removes the message.
  f.clock->advance(350);
  EXPECT_FALSE(f.session->persistenceError());
}

TEST(StudioSession, AReopenedDraftOfThisOutputIsSelected) {
  Fixture f;
  f.store->stored.workspace = storedWorkspace();
  StudioDraft reopen = itemOf("shape_star").defaultDraft().value();
  reopen = reopen.copyWith(StudioSource(ShapeSource{CncShapeType::star, CncShapeParameters{.width = 55}}));
  // The reopened draft wins twice here: over the requested lattice kind, and over the stored star,
  // whose width is 77 and not 55.
  f.start(StudioItemKind::geometricLattice, reopen);
  EXPECT_EQ(f.session->selectedId(), "shape_star");
  EXPECT_EQ(f.session->draft().source().shape()->parameters.width, 55);
}

TEST(StudioSession, AnEditWhileTheStoreIsReadSavesNothingOverTheUnmergedDrafts) {
  Fixture f;
  f.store->stored.workspace = storedWorkspace();
  f.store->holdLoad();
  QCoro::Task<> init = f.session->initialize();
  settle();
  ASSERT_TRUE(f.session->isInitializing());
  f.width(111);
  // Both ways to save are tried before the load ends, the elapsed wait and an explicit flush.
  // Writing now would replace the stored drafts with a workspace that lacks them.
  f.clock->advance(350);
  QCoro::Task<> flushing = f.session->flushPersistence();
  settle();
  EXPECT_TRUE(f.store->saves.empty());
  f.store->releaseLoad();
  EXPECT_FALSE(f.session->isInitializing());
  // The user's edit stays selected; the stored drafts it did not touch join.
  EXPECT_EQ(f.session->selectedId(), "shape_rectangle");
  EXPECT_EQ(f.shownWidth(), 111);
  EXPECT_EQ(f.session->drafts().count("shape_star"), 1u);
  f.clock->advance(350);
  // Exactly one save by now, although the wait has run out twice and a flush was asked for in
  // between.
  ASSERT_EQ(f.store->saves.size(), 1u);
  EXPECT_EQ(f.store->saves[0].drafts().count("shape_star"), 1u);
  EXPECT_EQ(f.store->saves[0].drafts().count("lattice_ogee"), 1u);
}

TEST(StudioSession, ApplyHandsOverTheCurrentBuildAndSaves) {
  Fixture f;
  f.start();
  f.width(90);
  ASSERT_TRUE(f.session->canApply());
  const auto saves = f.store->saves.size();
  EXPECT_TRUE(testing::wait(f.session->apply()));
  ASSERT_EQ(f.applied.size(), 1u);
  EXPECT_EQ(f.applied[0].first.source().shape()->parameters.width, 90);
  // The result handed over must belong to the newest revision, not merely to the same item.
  EXPECT_EQ(f.applied[0].second->revision(), f.session->revision());
  // Applying saves by itself: the clock has not moved, so the debounce cannot have caused this
  // save.
  EXPECT_EQ(f.store->saves.size(), saves + 1);
  EXPECT_FALSE(f.session->isApplying());
}

// Takes the result by value, so the coroutine holds its own copy after the caller's temporary is
// gone.
QCoro::Task<DesignImportResult> answerWith(DesignImportResult result) { co_return result; }
QCoro::Task<DesignImportResult> throwing() {
  throw std::runtime_error("the document is gone");
  // Not reached, but it makes this function a coroutine. The exception is therefore kept in the
  // task and appears when it is awaited, unlike the builder above that throws at the call.
  co_return DesignImportResult{};
}

TEST(StudioSession, AnApplyTheDocumentRefusesLeavesItsText) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<DesignImportResult>()> answer;
    const char* text;
  };
  // A refusal with a text shows that text unchanged, a superseded import has none and gets the
  // session's own, and an exception is shown behind a prefix.
  const std::vector<Case> cases = {
      {"failure",
       [] {
         return answerWith({DesignImportStatus::failure, "Design has no closed paths"});
       },
       "Design has no closed paths"},
      {"superseded",
       [] {
         return answerWith({DesignImportStatus::superseded, std::nullopt});
       },
       "Import was superseded. Try applying again."},
      {"thrown", [] { return throwing(); }, "Could not apply design: the document is gone"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.start();
    f.answer = c.answer;
    EXPECT_FALSE(testing::wait(f.session->apply())) << c.name;
    EXPECT_EQ(f.session->error(), std::optional<std::string>(c.text)) << c.name;
    EXPECT_FALSE(f.session->isApplying()) << c.name;
    // The build is still current, yet Apply stays off while the error stands.
    EXPECT_FALSE(f.session->canApply()) << c.name;
  }
}

TEST(StudioSession, EditsAreIgnoredWhileApplying) {
  Fixture f;
  f.start();
  // The gate holds the apply open until the test finishes the promise.
  auto gate = std::make_shared<QPromise<bool>>();
  gate->start();
  f.answer = [gate]() -> QCoro::Task<DesignImportResult> {
    // The future is passed as a parameter, which is copied into the coroutine's frame. A captured
    // future would live in the lambda object, and that may be gone when the coroutine resumes.
    return [](QFuture<bool> done) -> QCoro::Task<DesignImportResult> {
      co_await done;
      co_return DesignImportResult{};
    }(gate->future());
  };
  std::optional<bool> applied;
  QCoro::Task<> applying = testing::detail::store(f.session->apply(), &applied);
  // True without running the event loop, because the apply proceeds directly up to the gate.
  ASSERT_TRUE(f.session->isApplying());
  const auto revision = f.session->revision();
  // The document is taking over this draft, so an edit, a selection or an undo now would leave the
  // two out of step.
  f.width(10);
  f.session->select(itemOf("shape_star"));
  f.session->undo();
  EXPECT_FALSE(f.session->canUndo());
  EXPECT_EQ(f.session->revision(), revision);
  gate->addResult(true);
  gate->finish();
  settle();
  EXPECT_EQ(applied, std::optional<bool>(true));
}

// ---- With the studio controller as the store ----

struct ControllerStores {
  // Removed with its contents at the end of the test, so each test starts with empty settings.
  QTemporaryDir dir;
  // The returned function holds the path by value, and each call opens the same file anew. What
  // one settings object stored is thereby visible to the next.
  StudioController::StoreFactory factory(const char* file) const {
    const QString path = dir.filePath(file);
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
  }
  std::unique_ptr<StudioController> controller() const {
    return std::make_unique<StudioController>(factory("prefs.ini"), nullptr, factory("workspace.ini"));
  }
  // A fresh view of the workspace file, used to prepare it before a controller exists and to
  // inspect what was written.
  QSettings workspace() const { return QSettings(dir.filePath("workspace.ini"), QSettings::IniFormat); }
};

// The store works through the given controller, so the controller has to outlive the session. The
// tests declare it first for that reason.
std::unique_ptr<StudioSession> sessionOver(StudioController& controller, FakeBuilds& builds,
                                           std::shared_ptr<ManualClock> clock) {
  StudioSession::Collaborators parts;
  parts.build = builds.function();
  parts.store = std::make_shared<ControllerStudioStore>(controller);
  parts.saveTimer = std::make_unique<testing::ManualTimer>(std::move(clock));
  return std::make_unique<StudioSession>(std::move(parts));
}

TEST(StudioSession, ReopeningWhileTheLastSaveIsPendingStartsFromIt) {
  ControllerStores stores;
  auto controller = stores.controller();
  FakeBuilds builds;
  builds.immediate = true;
  auto clock = std::make_shared<ManualClock>();
  {
    auto first = sessionOver(*controller, builds, clock);
    QCoro::Task<> init = first->initialize();
    // The controller answers later than the fake store does, so the test waits for the state
    // instead of settling once.
    ASSERT_TRUE(settleUntil([&] { return !first->isInitializing(); }));
    first->updateShape("width", 123);
    // Closed before the debounce: the final save is queued, not awaited.
    first->dispose();
  }
  // The next visit reads behind that save.
  auto second = sessionOver(*controller, builds, clock);
  QCoro::Task<> init = second->initialize();
  ASSERT_TRUE(settleUntil([&] { return !second->isInitializing(); }));
  EXPECT_EQ(second->draft().source().shape()->parameters.width, 123);
}

TEST(StudioSession, UnreadableStoredDraftsAreNamedAndKeptBeforeAnySave) {
  ControllerStores stores;
  // The text is valid JSON, but its one draft lacks values, so the failure concerns that draft and
  // the message can name it.
  const std::string broken = R"({"version":2,"selectedIds":{"vector":"shape_star"},"drafts":{"shape_star":)"
                             R"({"version":1,"source":{"kind":"shape","type":"star","parameters":{}},)"
                             R"("repeated":false,"repeat":{}}}})";
  // The temporary settings object is destroyed at the end of the statement and writes its file
  // then, before the controller opens it.
  stores.workspace().setValue(kStudioWorkspaceKey, QString::fromStdString(broken));
  auto controller = stores.controller();
  FakeBuilds builds;
  builds.immediate = true;
  auto clock = std::make_shared<ManualClock>();
  auto session = sessionOver(*controller, builds, clock);
  QCoro::Task<> init = session->initialize();
  ASSERT_TRUE(settleUntil([&] { return !session->isInitializing(); }));
  ASSERT_TRUE(session->persistenceError());
  EXPECT_EQ(session->persistenceError()->rfind("Could not restore drafts: shape_star: ", 0), 0u)
      << *session->persistenceError();
  clock->advance(350);
  // The save is only queued when the clock fires, so the files may be inspected once the
  // controller reports nothing pending.
  ASSERT_TRUE(settleUntil([&] { return !controller->workspaceSavePending(); }));
  // The save replaced the workspace, and the drafts it could not read are
  // still there to recover.
  const QString kept = stores.workspace().fileName() + QStringLiteral(".unreadable");
  // The kept copy must match character for character, since it is now the only place where those
  // drafts exist.
  EXPECT_EQ(QSettings(kept, QSettings::IniFormat).value(kStudioWorkspaceKey).toString().toStdString(), broken);
  EXPECT_NE(stores.workspace().value(kStudioWorkspaceKey).toString().toStdString(), broken);
}

TEST(StudioSession, AFailedSaveSurvivesTheNextVisit) {
  ControllerStores stores;
  QTemporaryDir blocked;
  // An ordinary file takes the place where the bad path needs a directory, so settings cannot be
  // created beneath it.
  QFile(blocked.filePath("file")).open(QIODevice::WriteOnly);
  // Atomic because the controller may call the factory from another thread than the one that flips
  // it.
  std::atomic<bool> full = false;
  const auto good = stores.factory("workspace.ini");
  const QString bad = blocked.filePath("file") + "/workspace.ini";
  // The factory captures by reference, so the flag and both locations are declared before the
  // controller and outlive it.
  StudioController controller(stores.factory("prefs.ini"), nullptr, [&]() -> std::unique_ptr<QSettings> {
    return full ? std::make_unique<QSettings>(bad, QSettings::IniFormat) : good();
  });
  FakeBuilds builds;
  builds.immediate = true;
  auto clock = std::make_shared<ManualClock>();
  {
    auto first = sessionOver(controller, builds, clock);
    QCoro::Task<> init = first->initialize();
    ASSERT_TRUE(settleUntil([&] { return !first->isInitializing(); }));
    // Gives the file a good save first. The start-up width of 100 is then what a lost edit would
    // bring back.
    clock->advance(350);  // the start-up state is stored
    ASSERT_TRUE(settleUntil([&] { return !controller.workspaceSavePending(); }));
    full = true;
    first->updateShape("width", 321);
    clock->advance(350);
    ASSERT_TRUE(settleUntil([&] { return !controller.workspaceSavePending(); }));
    // The first part comes from the session, the rest from the store's own failure text.
    EXPECT_EQ(first->persistenceError(),
              std::optional<std::string>("Drafts are not saved: Could not save studio drafts."));
  }
  full = false;
  auto second = sessionOver(controller, builds, clock);
  QCoro::Task<> init = second->initialize();
  ASSERT_TRUE(settleUntil([&] { return !second->isInitializing(); }));
  // The failed save did not bring 321 into the file, so the controller has to have kept that
  // workspace and handed it to the second session.
  EXPECT_EQ(second->draft().source().shape()->parameters.width, 321);
}

}  // namespace
}  // namespace carvolane::app
