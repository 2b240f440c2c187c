// Saving the studio's drafts when one of them holds a 24 MiB height map: the
// text written, the whole save through the controller to a settings file,
// and the undo snapshot the session takes before every edit.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <optional>

#include <qcoro/qcorotask.h>

#include "controllers/studio/studio_controller.hpp"
#include "domain/studio/studio_workspace.hpp"
#include "ground/utils/json.hpp"

namespace carvolane::app {
namespace {

// A PNG header of 4096 x 4096 pixels padded to 24 MiB: the studio keeps the
// file whole and reads only its header.
HeightmapSource bigImage() {
  // The braced list keeps the zero bytes, at which a plain C string would end. PNG sizes are
  // big-endian, so each 0, 0, 16, 0 reads as 16 x 256 = 4096.
  std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0,  13,
                       'I',    'H', 'D', 'R', 0,    0,    16,     0,    0, 0, 16, 0};
  // Growing the string keeps the 24 header bytes in front; the total, header included, is 24 x
  // 1,048,576 = 25,165,824 bytes.
  bytes.resize(std::size_t{24} << 20, '\x5a');
  return HeightmapSource::fromPng(bytes, "board.png").value();
}

// The design is first read from JSON with a four-byte picture in place of the large one, then
// withHeightmap puts the full image in. That way the large base64 text never passes through the
// JSON built here.
StudioWorkspace workspaceWithImage() {
  const HeightmapSource image = bigImage();
  HeightmapSource small = image;
  // Only the picture text changes; the other fields stay as fromPng set them for the large image.
  small.png = SharedText(QByteArray("\x89PNG").toBase64().toStdString());
  json::Json design = json::Json::object();
  design.set("version", 1).set("pattern", "heightmap").set("width", 300).set("height", 300).set("depth", 3);
  design.set("scale", 1).set("distortion", 0).set("direction", 0).set("seed", 1).set("border", 0);
  design.set("parameters", json::Json::object()).set("heightmap", small.toJson());
  const ReliefDesign read = ReliefDesign::fromJson(design.view()).value().withHeightmap(image).value();
  std::map<std::string, StudioDraft> drafts;
  drafts.emplace("relief_heightmap", StudioDraft(StudioSource(ReliefSource(read))));
  drafts.emplace("shape_star", StudioDraft(StudioSource(ShapeSource{CncShapeType::star, {}}), true));
  drafts.emplace("lattice_ogee", StudioDraft(StudioSource(LatticeSource{RepeatPatternMotif::ogee}), true));
  return StudioWorkspace({{StudioOutput::surface, "relief_heightmap"}}, drafts);
}

// The task is taken by value so that it lives in this coroutine's frame while it is awaited. The
// result leaves through the pointer, so the optional must outlive the coroutine.
QCoro::Task<> storeInto(QCoro::Task<Status> task, std::optional<Status>* out) { out->emplace(co_await task); }

Status waitSaved(QCoro::Task<Status> task) {
  std::optional<Status> out;
  // waitFor runs the event loop until the coroutine ends, so the optional is filled by the time it
  // is dereferenced below.
  QCoro::waitFor(storeInto(std::move(task), &out));
  return *out;
}

// Built on the first call and then shared by the benchmarks below. Each fetches it before its
// timed loop, which keeps the building out of the results.
const StudioWorkspace& fixture() {
  static const StudioWorkspace workspace = workspaceWithImage();
  return workspace;
}

void BM_WorkspaceTextWith24MiBHeightmap(benchmark::State& state) {
  const StudioWorkspace& workspace = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = workspace.text();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WorkspaceTextWith24MiBHeightmap)->Unit(benchmark::kMillisecond);

// The floor on this machine: one fresh copy of the image's base64.
void BM_CopyOfTheImageText(benchmark::State& state) {
  const std::string& image =
      fixture().drafts().at("relief_heightmap").source().relief()->design().heightmap()->png.str();
  for (auto _ : state) {
    // A new string each time, so allocating and freeing are timed along with the copying.
    std::string copy = image;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_CopyOfTheImageText)->Unit(benchmark::kMillisecond);

void BM_WorkspaceSaveWith24MiBHeightmap(benchmark::State& state) {
  // Declared before the controller, so the directory is removed only after the controller is
  // destroyed.
  QTemporaryDir dir;
  const QString prefs = dir.filePath("prefs.ini"), stored = dir.filePath("workspace.ini");
  StudioController controller([prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); }, nullptr,
                              [stored] { return std::make_unique<QSettings>(stored, QSettings::IniFormat); });
  const StudioWorkspace& workspace = fixture();
  for (auto _ : state) {
    const Status saved = waitSaved(controller.saveWorkspace(workspace));
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}
BENCHMARK(BM_WorkspaceSaveWith24MiBHeightmap)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the user-interface thread spends before the write leaves it.
void BM_WorkspaceSaveQueuedWith24MiBHeightmap(benchmark::State& state) {
  QTemporaryDir dir;
  const QString prefs = dir.filePath("prefs.ini"), stored = dir.filePath("workspace.ini");
  StudioController controller([prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); }, nullptr,
                              [stored] { return std::make_unique<QSettings>(stored, QSettings::IniFormat); });
  const StudioWorkspace& workspace = fixture();
  for (auto _ : state) {
    // A QCoro task starts at once, so this call runs up to its first suspension, and that part is
    // what gets timed.
    QCoro::Task<Status> saving = controller.saveWorkspace(workspace);
    // The rest of the save runs with the clock stopped, but still to its end, so one save is
    // finished before the next begins.
    state.PauseTiming();
    benchmark::DoNotOptimize(waitSaved(std::move(saving)).ok());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WorkspaceSaveQueuedWith24MiBHeightmap)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UndoSnapshotWith24MiBHeightmap(benchmark::State& state) {
  const StudioWorkspace& workspace = fixture();
  for (auto _ : state) {
    // The copy dies at the end of each pass, so its destruction counts towards the time too.
    StudioWorkspace copy(workspace.selectedIds(), workspace.drafts());
    benchmark::DoNotOptimize(&copy);
  }
}
BENCHMARK(BM_UndoSnapshotWith24MiBHeightmap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carvolane::app
