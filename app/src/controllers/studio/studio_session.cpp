/*
 * Holds the drafts of a studio visit in memory, builds the selected one in the background and
 * writes the lot to a store. An edit records an undo snapshot, replaces the selected draft and
 * ends in onChanged(), which raises revision_, starts the build loop if none runs and restarts the
 * save timer. revision_ is the token that ties the parts together: builds, initialisation and
 * canApply() compare against it to tell whether their work is still current. Saves pass through a
 * queue that is shared by pointer and can outlive the session. Code that resumes after a co_await
 * or a notification has to check that the session still exists before it touches a member.
 */
#include "controllers/studio/studio_session.hpp"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "domain/studio/relief/relief_edits.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {

namespace {

// Holds at most one pending callback. A second start() replaces the callback and restarts the
// delay, which is what turns a burst of edits into a single save.
class QtSessionTimer final : public StudioSessionTimer {
 public:
  QtSessionTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      // The shot may start the next one; take it first.
      auto fire = std::move(fire_);
      // A moved-from std::function has no specified content, so it is emptied explicitly. This has
      // to come before the call: clearing afterwards would wipe a callback that the shot itself
      // had just started.
      fire_ = nullptr;
      if (fire) fire();
    });
  }
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(delay);
  }
  void cancel() override {
    timer_.stop();
    fire_ = nullptr;
  }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

// Rethrows the captured exception to reach its message, so the catch (...) blocks in this code can
// share one conversion. Anything not derived from std::exception gets the fixed text.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unexpected failure";
  }
}

// A design no engine is needed for, used only when the catalogue's first
// item cannot give its default: the session always holds a selected draft.
StudioDraft fallbackDraft(StudioOutput output) {
  if (output == StudioOutput::vector) return StudioDraft(StudioSource(ShapeSource{}));
  // The value is taken below without a test, so this text has to stay readable to
  // ReliefDesign::fromText when that format changes.
  auto design = ReliefDesign::fromText(
      R"({"version":1,"pattern":"scallop","width":300,"height":300,"depth":3,"scale":1,"distortion":0,)"
      R"("direction":0,"seed":1,"border":0,"parameters":{}})");
  return StudioDraft(StudioSource(ReliefSource(std::move(design).value())));
}

StudioOutput outputOfDraft(const StudioDraft& draft) {
  return draft.source().relief() ? StudioOutput::surface : StudioOutput::vector;
}

}  // namespace

std::unique_ptr<StudioSessionTimer> makeStudioSessionTimer() { return std::make_unique<QtSessionTimer>(); }

// Snapshots waiting to be written, oldest first. It is held by shared_ptr so that a write under
// way keeps the queue and the store alive after the session has gone. The draining flag admits one
// drainSaves() at a time, which keeps writes in the order they were queued.
struct StudioSession::SaveQueue {
  struct Entry {
    StudioWorkspace snapshot;
    std::shared_ptr<QPromise<void>> done;
  };
  // May be null: entries then complete without being written.
  std::shared_ptr<StudioStore> store;
  // drainSaves() keeps a reference to the front entry while it waits, and others may push
  // meanwhile. A deque's push_back leaves references to its elements valid; a vector's would not.
  std::deque<Entry> entries;
  bool draining = false;
};

// Fills in a default for the repeat, timer and builder that were not given, then selects the first
// catalogue item. No build starts here: revision_ is first raised by initialize() or by an edit.
StudioSession::StudioSession(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      applyDesign_(std::move(collaborators.applyDesign)),
      build_(std::move(collaborators.build)),
      output_(collaborators.output),
      defaultRepeat_(collaborators.defaultRepeat ? std::move(collaborators.defaultRepeat)
                                                 : DefaultRepeat([] { return StudioRepeat{}; })),
      saveTimer_(collaborators.saveTimer ? std::move(collaborators.saveTimer) : makeStudioSessionTimer()),
      saves_(std::make_shared<SaveQueue>()) {
  saves_->store = std::move(collaborators.store);
  if (!build_) {
    // The closure owns the builder, so one instance serves successive builds for as long as build_
    // lives.
    auto builder = std::make_shared<StudioBuilder>();
    build_ = [builder](const StudioDraft& draft, std::int64_t revision) { return builder->build(draft, revision); };
  }
  const auto items = StudioCatalog::of(output_);
  std::optional<StudioDraft> first;
  if (!items.empty()) {
    try {
      first = newDraft(items.front());
    } catch (...) {
    }
  }
  // Reached with nothing when the catalogue is empty or newDraft() threw. draft() relies on an
  // entry for selectedId_ being present from here on.
  if (!first) first = fallbackDraft(output_);
  selectedId_ = first->itemId();
  drafts_.emplace(selectedId_, *first);
}

StudioSession::~StudioSession() {
  *alive_ = false;
  // A session destroyed without dispose() still gets its last save queued.
  if (!disposed_) dispose();
}

// ---- Derived values ----

StudioCatalogItem StudioSession::item() const {
  if (const StudioCatalogItem* found = StudioCatalog::find(selectedId_)) return *found;
  if (const ReliefSource* relief = draft().source().relief()) return StudioCatalogItem::imported(*relief);
  // Only a catalogue draft or an imported height map is ever held.
  return StudioCatalog::of(output_).front();
}

// A full snapshot, used for both saving and undo. Selections of the other outputs are carried
// along so that saving this session does not drop them.
StudioWorkspace StudioSession::workspace() const {
  auto selections = otherSelections_;
  selections[output_] = selectedId_;
  return StudioWorkspace(std::move(selections), drafts_);
}

// result_ can be an older build kept for the preview, so its revision is compared too: a result of
// revision 4 cannot be applied while revision_ is 5.
bool StudioSession::canApply() const {
  return !initializing_ && !building_ && !applying_ && !error_ && pendingInputs_.empty() && result_ &&
         result_->revision() == revision_;
}

StudioRepeat StudioSession::sizedRepeat() const { return defaultRepeat_(); }

StudioDraft StudioSession::newDraft(const StudioCatalogItem& item) const {
  auto draft = item.defaultDraft();
  if (!draft) return fallbackDraft(item.output()).copyWith(std::nullopt, std::nullopt, sizedRepeat());
  return draft->copyWith(std::nullopt, std::nullopt, sizedRepeat());
}

// ---- Notifying, undo, change ----

void StudioSession::notify() {
  if (!disposed_) emit changed();
}

// Must run before the change, since it records the present workspace. Between beginEdit() and
// endEdit() the first call alone records: a drag that makes thirty updates becomes one undo step.
// The oldest step is dropped once the limit is passed, and a new step empties the redo stack.
void StudioSession::remember() {
  if (editing_ && editRemembered_) return;
  undoStack_.push_back(workspace());
  if (undoStack_.size() > kUndoLimit) undoStack_.erase(undoStack_.begin());
  redoStack_.clear();
  editRemembered_ = true;
}

// Files the draft under selectedId_, so a caller that changes item has to set selectedId_ first.
void StudioSession::store(const StudioDraft& draft) { drafts_.insert_or_assign(selectedId_, draft); }

// Changes to the drafts end here. A loop already running is left alone, because it compares its
// token with revision_ after each build. If revisions 6 and 7 arrive while 5 is being built, it
// goes on to 7 and skips 6.
void StudioSession::onChanged() {
  ++revision_;
  error_.reset();
  building_ = true;
  if (!buildLoopRunning_) {
    // Set before the call because a QCoro task runs at once up to its first suspension. A build
    // that finishes without suspending clears the flag inside buildLoop(), and setting it
    // afterwards would leave it stuck at true.
    buildLoopRunning_ = true;
    QCoro::Task<> loop = buildLoop();
  }
  // The loop may already have notified, and a listener may have disposed of the session in
  // response.
  if (!disposed_) {
    saveTimer_->start(kSaveDelay, [this] { onSaveTimer(); });
  }
  notify();
}

void StudioSession::onSaveTimer() { QCoro::Task<> saving = flushPersistence(); }

// Builds the selected draft, and builds again until the revision it built is the latest one. It
// ends with building_ and buildLoopRunning_ cleared, unless the session was destroyed or disposed
// of on the way.
QCoro::Task<> StudioSession::buildLoop() {
  QPointer<StudioSession> self(this);
  while (true) {
    if (disposed_) {
      buildLoopRunning_ = false;
      co_return;
    }
    // Token and draft are copied together before the wait, as edits may replace the held draft
    // while the build runs.
    const std::int64_t token = revision_;
    const StudioDraft draft = this->draft();
    StudioBuildOutcome outcome;
    try {
      QCoro::Task<StudioBuildOutcome> building = build_(draft, token);
      outcome = co_await building;
    } catch (...) {
      outcome = StudioBuildError{failureText(std::current_exception()), false};
    }
    // Has to precede any use of a member, disposed_ included: the object may have been destroyed
    // during the wait.
    if (!self) co_return;
    if (disposed_) {
      buildLoopRunning_ = false;
      co_return;
    }
    if (outcome.ok()) {
      const auto& built = outcome.result();
      if (token == revision_) {
        result_ = built;
        error_.reset();
      } else if (built && built->itemId() == this->draft().itemId()) {
        // The preview keeps showing the item being edited.
        result_ = built;
      }
    } else if (token == revision_) {
      const StudioBuildError& failure = outcome.error();
      // A failure marked as an argument problem shows its own message; others get the prefix.
      // Failures of an outdated revision are dropped, since a newer build follows.
      error_ = failure.argument ? failure.message : "Could not build design: " + failure.message;
      if (failure.defaultComponents) {
        // Kept with the item's id so that defaultComponents() can hold them back once another item
        // is selected.
        defaultComponentsItem_ = draft.itemId();
        defaultComponents_ = failure.defaultComponents;
      }
    }
    if (token != revision_) {
      // Shows the interim result while building_ stays true, then goes round for the newer
      // revision.
      notify();
      if (!self) co_return;
      continue;
    }
    // Both flags are cleared before notifying. A listener that edits in response then starts a new
    // loop; with the flag still set, onChanged() would count on this loop, which is about to end.
    building_ = false;
    buildLoopRunning_ = false;
    notify();
    co_return;
  }
}

// ---- Initialising ----

void StudioSession::mergeStored(const StudioWorkspace& stored, bool keepUserState) {
  // With keepUserState a held draft wins over the stored one of the same id, and the stored drafts
  // fill in the rest. Drafts filed under an id that is not their own, or that the catalogue does
  // not accept, are skipped.
  for (const auto& [id, draft] : stored.drafts()) {
    if (id != draft.itemId() || !StudioCatalog::accepts(draft)) continue;
    if (keepUserState && drafts_.count(id)) continue;
    drafts_.insert_or_assign(id, draft);
  }
  otherSelections_ = stored.selectedIds();
  // This output's selection lives in selectedId_, and workspace() adds it back.
  otherSelections_.erase(output_);
  if (keepUserState) return;
  // A stored selection is taken only if its draft is held; otherwise the present one stays.
  if (auto selected = stored.selectedIds().find(output_);
      selected != stored.selectedIds().end() && drafts_.count(selected->second)) {
    selectedId_ = selected->second;
  }
}

// Loads the stored drafts, merges them and then opens the requested design. An edit made during
// the load shows as a changed revision_: the stored drafts are then merged around it, and the
// reopen and kind requests are passed over.
QCoro::Task<> StudioSession::initialize(std::optional<StudioItemKind> kind, std::optional<StudioDraft> reopen) {
  const std::int64_t token = revision_;
  // Kept for dispose(), which compares it with revision_ to learn whether the user edited while
  // the load was still running.
  initRevision_ = token;
  initializing_ = true;
  QPointer<StudioSession> self(this);
  StudioStoreLoad loaded;
  std::optional<std::string> failure;
  if (saves_->store) {
    try {
      QCoro::Task<StudioStoreLoad> loading = saves_->store->load();
      loaded = co_await loading;
    } catch (...) {
      failure = failureText(std::current_exception());
    }
  }
  if (!self || disposed_) co_return;
  if (!loaded.problem.empty()) persistenceError_ = loaded.problem;
  const bool edited = revision_ != token;
  try {
    // Thrown again here so that a failed load and a failed merge end in the same handler. The
    // session then carries on with the drafts it holds.
    if (failure) throw std::runtime_error(*failure);
    // Drafts the user has not touched are merged even after an edit made
    // while they were read: the next save would otherwise drop them.
    if (loaded.workspace) mergeStored(*loaded.workspace, edited);
    if (!edited) {
      const StudioRepeat sized = sizedRepeat();
      // A reopened draft takes precedence over a requested kind. One that belongs to another
      // output or is not accepted falls through to the kind.
      if (reopen && outputOfDraft(*reopen) == output_ && StudioCatalog::accepts(*reopen)) {
        selectedId_ = reopen->itemId();
        drafts_.insert_or_assign(selectedId_, *reopen);
      } else if (kind) {
        const StudioCatalogItem* chosen = nullptr;
        const auto items = StudioCatalog::of(output_);
        // An item already selected, perhaps by the stored workspace, is kept if it has the
        // requested kind; otherwise the first catalogue item of that kind is used.
        if (const StudioCatalogItem* current = StudioCatalog::find(selectedId_); current && current->kind() == *kind) {
          chosen = current;
        } else {
          for (const auto& candidate : items) {
            if (candidate.kind() == *kind) {
              chosen = StudioCatalog::find(candidate.id());
              break;
            }
          }
        }
        if (!chosen) throw std::runtime_error("The studio has no design of that kind here");
        selectedId_ = chosen->id();
        // A stored draft of the item is kept with its edits.
        if (!drafts_.count(selectedId_)) drafts_.emplace(selectedId_, newDraft(*chosen));
        const bool lattice = *kind == StudioItemKind::geometricLattice;
        drafts_.insert_or_assign(selectedId_, draft().copyWith(std::nullopt, lattice));
      }
      // The drafts follow the document's stock size.
      for (auto& [id, held] : drafts_) {
        // Width and height alone are replaced, so tile size and gap stay as they were stored.
        held = held.copyWith(std::nullopt, std::nullopt,
                             held.repeat().copyWith({.width = sized.width, .height = sized.height}));
      }
    }
  } catch (...) {
    persistenceError_ = "Could not restore drafts: " + failureText(std::current_exception());
  }
  if (disposed_) co_return;
  initializing_ = false;
  // Without an edit, this starts the session's first build. After one, the build is already under
  // way, and so is the save timer unless it ran out during the load, which saveDeferred_ records.
  if (revision_ == token) {
    onChanged();
  } else {
    // The edit's save waited for the merge; it goes out now.
    if (saveDeferred_) saveTimer_->start(kSaveDelay, [this] { onSaveTimer(); });
    notify();
  }
  saveDeferred_ = false;
}

// ---- Edits ----

void StudioSession::select(const StudioCatalogItem& item) {
  if (applying_ || item.id() == selectedId_ || hasPendingInputs()) return;
  // Comes before selectedId_ changes, so that undo returns to the previous item.
  remember();
  const StudioDraft previous = draft();
  selectedId_ = item.id();
  auto stored = drafts_.find(selectedId_);
  StudioDraft next = stored != drafts_.end() ? stored->second : newDraft(item);
  // Whether the design repeats carries over from the item being left.
  next = next.copyWith(std::nullopt, previous.repeated());
  const ReliefSource* before = previous.source().relief();
  const ReliefSource* after = next.source().relief();
  if (before && after) {
    // Going from one relief to another keeps the size and depth. If the new design refuses the
    // depth, the size alone is carried over; if it refuses the size, the new draft stays as it
    // was.
    const ReliefDesign& old = before->design();
    auto sized = after->design().withSize(old.width(), old.height());
    if (sized) {
      auto deep = sized->withField("depth", old.depth());
      next = next.copyWith(StudioSource(ReliefSource(deep ? std::move(deep).value() : std::move(sized).value())));
    }
  }
  store(next);
  ++inputEpoch_;
  onChanged();
}

void StudioSession::update(const StudioDraft& next, bool refreshInputs) {
  // An equal draft leaves no undo step and causes neither a build nor a save.
  if (applying_ || next == draft()) return;
  remember();
  store(next);
  if (refreshInputs) ++inputEpoch_;
  onChanged();
}

// Sets the value in the parameters' JSON form and reads that back, so fromJson decides whether it
// is acceptable. A refused value leaves the draft unchanged.
void StudioSession::updateShape(const std::string& key, double value) {
  const ShapeSource* shape = draft().source().shape();
  if (!shape || applying_) return;
  nlohmann::ordered_json parameters = shape->parameters.toJson();
  parameters[key] = value;
  auto read = CncShapeParameters::fromJson(parameters);
  if (!read) return;
  update(draft().copyWith(StudioSource(ShapeSource{shape->type, std::move(read).value()})));
}

// Without a component id the key is set at the top level of the document; with one, in the
// parameters of the first component that has that id. The edited document is written back whole,
// and ordered_json keeps its keys in their order.
Status StudioSession::updateMotif(const std::optional<std::string>& componentId, const std::string& key, double value) {
  const MotifSource* motif = draft().source().motif();
  if (!motif) return fail("The selected design is not a motif");
  if (applying_) return ok_status();
  auto parsed = json::parseTree(motif->documentText(), json::kMaxTextBytes);
  if (!parsed || !parsed->is_object()) return fail("The motif document does not read");
  nlohmann::ordered_json document = std::move(parsed).value();
  if (!componentId) {
    document[key] = value;
  } else {
    auto components = document.find("components");
    bool found = false;
    if (components != document.end() && components->is_array()) {
      for (auto& component : *components) {
        auto id = component.find("id");
        if (!component.is_object() || id == component.end() || !id->is_string() || *id != *componentId) continue;
        auto& parameters = component["parameters"];
        // A component without parameters gets null from the lookup above, which is turned into an
        // object before the key is set.
        if (!parameters.is_object()) parameters = nlohmann::ordered_json::object();
        parameters[key] = value;
        found = true;
        break;
      }
    }
    if (!found) return fail("No motif component " + *componentId);
  }
  update(draft().copyWith(StudioSource(MotifSource(motif->templateId(), document.dump()))));
  return ok_status();
}

// Unlike select(), this goes ahead with inputs pending and clears them, because they belong to the
// design being replaced. The new draft starts unrepeated at the default repeat, and replaces a
// draft already held under the same id.
void StudioSession::replaceSource(const ReliefSource& source) {
  if (applying_) return;
  remember();
  pendingInputs_.clear();
  const StudioDraft next(StudioSource(source), false, sizedRepeat());
  selectedId_ = next.itemId();
  store(next);
  ++inputEpoch_;
  onChanged();
}

void StudioSession::setRepeated(bool repeated) {
  if (applying_ || hasPendingInputs() || output_ == StudioOutput::surface || draft().repeated() == repeated) return;
  // Turning repetition off keeps the repeat settings for the next time. Turning it on takes the
  // current stock width and height and leaves the other settings.
  if (!repeated) {
    update(draft().copyWith(std::nullopt, false));
    return;
  }
  const StudioRepeat sized = sizedRepeat();
  update(
      draft().copyWith(std::nullopt, true, draft().repeat().copyWith({.width = sized.width, .height = sized.height})));
}

void StudioSession::resetDesign() {
  if (applying_) return;
  pendingInputs_.clear();
  ++inputEpoch_;
  const StudioDraft& current = draft();
  // Stays empty when there is nothing to reset to, and copyWith then keeps the present source.
  std::optional<StudioSource> source;
  // A height map is reset from its own design, since an imported one has no catalogue entry to
  // return to.
  if (const ReliefSource* relief = current.source().relief(); relief && relief->design().heightmap()) {
    auto reset = ReliefEdits::resetHeightmap(relief->design());
    if (reset) source = StudioSource(ReliefSource(std::move(reset).value()));
  } else if (auto original = item().source()) {
    source = std::move(original).value();
  }
  StudioRepeat repeat = current.repeat();
  if (current.source().lattice()) repeat = repeat.copyWith({.tileWidth = 24, .tileHeight = 24, .gapPercent = 12});
  update(current.copyWith(source, std::nullopt, repeat));
  // update() returns without notifying when the draft was already at its defaults, yet the pending
  // inputs have been cleared and listeners must hear of it.
  notify();
}

void StudioSession::resetRepeat() {
  if (applying_) return;
  pendingInputs_.clear();
  ++inputEpoch_;
  const StudioDraft& current = draft();
  StudioRepeat repeat = sizedRepeat();
  // A lattice's tile size and gap are put back from the current draft; resetDesign() is the call
  // that resets those.
  if (current.source().lattice()) {
    repeat = repeat.copyWith({.tileWidth = current.repeat().tileWidth,
                              .tileHeight = current.repeat().tileHeight,
                              .gapPercent = current.repeat().gapPercent});
  }
  update(current.copyWith(std::nullopt, std::nullopt, repeat));
  notify();
}

void StudioSession::matchMaterialSize() {
  if (applying_ || hasPendingInputs()) return;
  const StudioRepeat sized = sizedRepeat();
  update(draft().copyWith(std::nullopt, std::nullopt,
                          draft().repeat().copyWith({.width = sized.width, .height = sized.height})));
}

void StudioSession::markInput(const std::string& key, bool invalid) {
  if (disposed_) return;
  // insert and erase both report whether the set really changed, so marking the same input twice
  // notifies once. While a key remains, canApply() is false and select() does nothing.
  const bool changedSet = invalid ? pendingInputs_.insert(key).second : pendingInputs_.erase(key) > 0;
  if (changedSet) notify();
}

void StudioSession::beginEdit() {
  editing_ = true;
  // remember() leaves this true after any recorded step, so it is cleared for the first change of
  // the new edit to be recorded.
  editRemembered_ = false;
}

void StudioSession::endEdit() {
  editing_ = false;
  editRemembered_ = false;
}

// Moves one step between the stacks. With A and B to undo and C on screen, undo shows B, leaves A
// and puts C on the redo stack. The caller must make sure that `from` is not empty. remember() is
// not involved, as it would clear the redo stack.
void StudioSession::travel(std::vector<StudioWorkspace>& from, std::vector<StudioWorkspace>& to) {
  to.push_back(workspace());
  const StudioWorkspace snapshot = std::move(from.back());
  from.pop_back();
  drafts_ = snapshot.drafts();
  if (auto selected = snapshot.selectedIds().find(output_);
      selected != snapshot.selectedIds().end() && drafts_.count(selected->second)) {
    selectedId_ = selected->second;
  }
  pendingInputs_.clear();
  ++inputEpoch_;
  // Closes an edit in progress, so that the next change gets an undo step of its own.
  endEdit();
  onChanged();
}

void StudioSession::undo() {
  if (undoStack_.empty() || applying_) return;
  travel(undoStack_, redoStack_);
}

void StudioSession::redo() {
  if (redoStack_.empty() || applying_) return;
  travel(redoStack_, undoStack_);
}

void StudioSession::retry() {
  if (applying_) return;
  // Raising the revision with the same draft is enough to have it built again.
  onChanged();
}

// ---- Applying ----

QCoro::Task<bool> StudioSession::apply() {
  // While applying_ is set the editing methods return early, so the draft and result handed over
  // still match when the answer arrives.
  if (!canApply()) co_return false;
  QPointer<StudioSession> self(this);
  applying_ = true;
  notify();
  if (!self) co_return false;
  std::optional<DesignImportResult> outcome;
  std::optional<std::string> failure;
  try {
    if (!applyDesign_) throw std::runtime_error("the studio is not connected to a document");
    QCoro::Task<DesignImportResult> applying = applyDesign_(draft(), result_);
    outcome = co_await applying;
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self || disposed_) co_return false;
  if (failure || !outcome) {
    // An error also keeps canApply() false until an edit or retry() clears it through onChanged().
    error_ = "Could not apply design: " + failure.value_or("no answer");
    applying_ = false;
    notify();
    co_return false;
  }
  if (outcome->status != DesignImportStatus::success) {
    error_ = outcome->message.value_or("Import was superseded. Try applying again.");
    applying_ = false;
    notify();
    co_return false;
  }
  // applying_ stays set until this save has ended, whether or not it succeeded.
  QCoro::Task<> saving = flushPersistence();
  co_await saving;
  // The design is already in the document, so the answer is true even if the session has gone.
  if (!self || disposed_) co_return true;
  applying_ = false;
  notify();
  co_return true;
}

// ---- Saving ----

QCoro::Task<> StudioSession::drainSaves(std::shared_ptr<SaveQueue> queue, QPointer<StudioSession> session) {
  // Set before the first wait, so a caller that finds it set can leave its entry to this run. The
  // loop also writes entries pushed while it waits. The session is needed just for reporting and
  // may be null or gone.
  queue->draining = true;
  while (!queue->entries.empty()) {
    SaveQueue::Entry& entry = queue->entries.front();
    Status saved = ok_status();
    try {
      if (queue->store) {
        QCoro::Task<Status> saving = queue->store->save(entry.snapshot);
        saved = co_await saving;
      }
    } catch (...) {
      // A throwing store counts as a failed save, so the entries behind it still get their turn.
      saved = fail(failureText(std::current_exception()));
    }
    if (session && !session->disposed_) {
      if (saved) {
        session->persistenceError_.reset();
      } else {
        session->persistenceError_ = "Drafts are not saved: " + saved.error();
      }
      session->notify();
    }
    // The promise is copied out before the entry that holds it is removed. It finishes after a
    // failed save as well: waiters learn that the attempt ended, and persistenceError_ tells how.
    const auto done = queue->entries.front().done;
    queue->entries.pop_front();
    done->finish();
  }
  queue->draining = false;
}

QCoro::Task<> StudioSession::flushPersistence() {
  if (initializing_) {
    // The stored drafts are not merged yet; a save now would write over
    // them. The first state worth saving comes when they are.
    if (revision_ != 0) saveDeferred_ = true;
    co_return;
  }
  // This snapshot already holds what the timer was waiting to save.
  saveTimer_->cancel();
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> finished = done->future();
  saves_->entries.push_back({workspace(), done});
  // A drain already running will reach the new entry, and a second one would write out of order.
  if (!saves_->draining) {
    QCoro::Task<> draining = drainSaves(saves_, QPointer<StudioSession>(this));
  }
  // Resumes once this entry and those queued before it have been dealt with.
  co_await finished;
}

// Takes its arguments by value and uses no member, because the session is being disposed of while
// this runs.
QCoro::Task<> StudioSession::saveEditOverStored(std::shared_ptr<SaveQueue> queue, StudioWorkspace edited,
                                                StudioOutput output) {
  StudioStoreLoad loaded;
  try {
    QCoro::Task<StudioStoreLoad> loading = queue->store->load();
    loaded = co_await loading;
  } catch (...) {
    // Saving the edit alone would write over drafts that may be stored.
    qWarning("Studio drafts not saved: the stored drafts could not be read");
    co_return;
  }
  // Starts from the edited drafts, and emplace does not overwrite. With a edited, and a and b
  // stored, the result is the edited a and the stored b. Selections go by output: this one from
  // the edit, the others from the store.
  std::map<std::string, StudioDraft> drafts = edited.drafts();
  std::map<StudioOutput, std::string> selections = edited.selectedIds();
  if (loaded.workspace) {
    // Drafts the user touched are theirs; the stored ones fill in the rest,
    // as a finished initialisation merges them.
    for (const auto& [id, draft] : loaded.workspace->drafts())
      if (id == draft.itemId() && StudioCatalog::accepts(draft)) drafts.emplace(id, draft);
    for (const auto& [other, id] : loaded.workspace->selectedIds())
      if (other != output) selections[other] = id;
  }
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  queue->entries.push_back({StudioWorkspace(std::move(selections), std::move(drafts)), done});
  if (!queue->draining) QCoro::Task<> draining = drainSaves(queue, QPointer<StudioSession>());
}

void StudioSession::dispose() {
  if (disposed_) return;
  // The last save is queued before the session goes quiet.
  if (!initializing_) {
    saveTimer_->cancel();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    saves_->entries.push_back({workspace(), done});
    // No session is passed, as there is nobody left to report to. The shared queue carries the
    // write to its end.
    if (!saves_->draining) QCoro::Task<> draining = drainSaves(saves_, QPointer<StudioSession>());
  } else if (revision_ != initRevision_ && saves_->store) {
    // An edit made while the stored drafts were read would go with the
    // session: it is saved over them once they are read again.
    QCoro::Task<> saving = saveEditOverStored(saves_, workspace(), output_);
  }
  disposed_ = true;
  // Covers the path where the stored drafts were still loading and an edit had started the timer,
  // whose callback uses the session.
  saveTimer_->cancel();
}

std::vector<json::Json> StudioSession::defaultComponents() const {
  if (!defaultComponents_ || defaultComponentsItem_ != draft().itemId()) return {};
  return *defaultComponents_;
}

}  // namespace carvolane::app
