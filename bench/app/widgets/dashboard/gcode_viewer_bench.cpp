// The G-code console against a plain text editor given the same program:
// opening a long program (split, index, first paint) and following the active
// line once per frame. Memory is the resident size the open widget keeps.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>
#include <memory>
#include <string>

#include "controllers/activity_controller.hpp"
#include "controllers/pipeline_backend.hpp"
#include "controllers/preview_controller.hpp"
#include "controllers/simulation_controller.hpp"
#include "ground/utils/machine_clock.hpp"
#include "widgets/gcode_viewer/console_services.hpp"
#include "widgets/gcode_viewer/gcode_list_model.hpp"
#include "widgets/gcode_viewer/gcode_viewer.hpp"

namespace {

using carvolane::app::GCodeViewer;
using carvolane::app::GcodeViewerInputs;
using carvolane::app::PreviewController;

// What the console borrows. The benchmarks show and scroll it only, so no
// dialog opens and no simulation runs.
struct ViewerParts {
  carvolane::app::QtConsoleServices services;
  PreviewController preview;
  carvolane::app::SimulationController simulation{carvolane::app::enginePipelineBackend(),
                                                  carvolane::machine::systemMachineClock()};
  carvolane::app::FirstRunGuideController guide;
};

// A program as the writer lays it out: a rapid every 20 lines, feeds between.
std::shared_ptr<const std::string> program(std::int64_t lines) {
  std::string text;
  // A starting size, not a limit: with the newline, feed lines run to 39 characters and rapids to
  // 23, and the string grows if the total passes the estimate.
  text.reserve(static_cast<std::size_t>(lines) * 36);
  char line[96];
  for (std::int64_t i = 0; i < lines; ++i) {
    // The cycle lengths 997 and 613 share no factor, so a coordinate pair comes back only after
    // 611,161 lines. Index 1000 gives x = 3 * 0.25 = 0.75 and y = 387 * 0.5 = 193.5; as a multiple
    // of 20 it is written as G0 X0.7500 Y193.5000.
    const double x = static_cast<double>(i % 997) * 0.25, y = static_cast<double>(i % 613) * 0.5;
    if (i % 20 == 0) {
      std::snprintf(line, sizeof line, "G0 X%.4f Y%.4f\n", x, y);
    } else {
      std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f Z-1.5000 F800.0\n", x, y);
    }
    text += line;
  }
  return std::make_shared<const std::string>(std::move(text));
}

// The second field of statm counts resident pages, turned into MB at 4096 bytes a page: 25,600
// pages give 100. It covers the whole process, so callers subtract two readings. If the file can't
// be opened or is too short, the result is 0.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/statm"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = status.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

void settle(QWidget& w) {
  QCoreApplication::processEvents();
  // Unlike update(), repaint() paints before it returns, so the paint is timed where settle is
  // called.
  w.repaint();
}

// What a frame does: the posted scroll and the repaint of what changed.
void frame() {
  // Handling one event can post another, as when a scroll asks for a repaint; the later passes
  // deliver such follow-ups in this frame instead of leaving them to the next.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_ConsoleOpen(benchmark::State& state) {
  const auto text = program(state.range(0));
  double retained = 0;
  // Declared ahead of the viewers, the parts outlive each one that borrows them, and they exist
  // before the first resident reading.
  ViewerParts parts;
  for (auto _ : state) {
    const double before = residentMb();
    GCodeViewer viewer(parts.services, parts.preview, parts.simulation, parts.guide);
    viewer.resize(296, 900);
    viewer.show();
    GcodeViewerInputs in;
    in.gcode = text;
    viewer.setInputs(in);
    settle(viewer);
    // Read while the viewer is alive and overwritten on each pass, so the counter reports the last
    // iteration. The program text was allocated before the first reading and stays out of the
    // difference. The viewer is destroyed at the end of the body, inside the timed loop.
    retained = residentMb() - before;
    benchmark::DoNotOptimize(viewer.totalLines());
  }
  state.counters["retained_MB"] = retained;
  state.counters["text_MB"] = static_cast<double>(text->size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ConsoleOpen)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainTextEditOpen(benchmark::State& state) {
  const auto text = program(state.range(0));
  double retained = 0;
  for (auto _ : state) {
    const double before = residentMb();
    QPlainTextEdit editor;
    editor.setReadOnly(true);
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    editor.resize(296, 900);
    editor.show();
    // The conversion to UTF-16 is timed as part of opening. The program is plain ASCII, so the
    // temporary string takes two bytes per character; it is destroyed before the resident size is
    // read.
    editor.setPlainText(QString::fromStdString(*text));
    settle(editor);
    retained = residentMb() - before;
    benchmark::DoNotOptimize(editor.blockCount());
  }
  state.counters["retained_MB"] = retained;
}
BENCHMARK(BM_PlainTextEditOpen)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of playback: the next lit line, the scroll that follows it, and
// the repaint.
void BM_ConsoleFollowPerFrame(benchmark::State& state) {
  const auto text = program(state.range(0));
  ViewerParts parts;
  PreviewController& preview = parts.preview;
  GCodeViewer viewer(parts.services, preview, parts.simulation, parts.guide);
  viewer.resize(296, 900);
  viewer.show();
  GcodeViewerInputs in;
  in.gcode = text;
  viewer.setInputs(in);
  settle(viewer);
  std::int64_t line = 1;
  const std::int64_t step = state.range(0) / 997;
  for (auto _ : state) {
    // Keeps the line within 1 to the program's length, both included. With 1,000,000 lines the
    // step is 1003 and the added 1 makes each jump 1004: 1, 1005, 2009. That is more rows than 900
    // pixels can show, so a frame can't reuse the rows of the last one.
    line = (line + step) % state.range(0) + 1;
    preview.setSelectedGcodeLine(line);
    frame();
  }
}
BENCHMARK(BM_ConsoleFollowPerFrame)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PlainTextEditFollowPerFrame(benchmark::State& state) {
  const auto text = program(state.range(0));
  QPlainTextEdit editor;
  editor.setReadOnly(true);
  editor.setLineWrapMode(QPlainTextEdit::NoWrap);
  editor.resize(296, 900);
  editor.show();
  editor.setPlainText(QString::fromStdString(*text));
  settle(editor);
  std::int64_t line = 1;
  const std::int64_t step = state.range(0) / 997;
  for (auto _ : state) {
    line = (line + step) % state.range(0) + 1;
    // Blocks count from 0 and program lines from 1.
    QTextCursor cursor(editor.document()->findBlockByNumber(static_cast<int>(line - 1)));
    QTextEdit::ExtraSelection lit;
    lit.cursor = cursor;
    lit.format.setBackground(Qt::yellow);
    // The cursor selects no characters, so without the full-width property there would be nothing
    // to colour.
    lit.format.setProperty(QTextFormat::FullWidthSelection, true);
    editor.setExtraSelections({lit});
    editor.setTextCursor(cursor);
    // Centres on the editor's own cursor, so the cursor has to be set first.
    editor.centerCursor();
    frame();
  }
}
BENCHMARK(BM_PlainTextEditFollowPerFrame)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The parts of one frame alone, to see where a frame's time goes.
void BM_ConsoleFramePart(benchmark::State& state) {
  const auto text = program(1000000);
  ViewerParts parts;
  GCodeViewer viewer(parts.services, parts.preview, parts.simulation, parts.guide);
  viewer.resize(296, 900);
  viewer.show();
  GcodeViewerInputs in;
  in.gcode = text;
  viewer.setInputs(in);
  settle(viewer);
  std::int64_t line = 1;
  for (auto _ : state) {
    line = (line + 1003) % 1000000 + 1;
    // Cases 0, 1, 2 and 5 never run the event loop, so work they post is outside their time, while
    // 3 times an event pass with no new change. Case 6 is case 4 plus setting the active line; the
    // difference between them is the cost of that step.
    switch (state.range(0)) {
      case 0: viewer.listModel()->setActiveLine(line); break;
      case 1: viewer.scrollToLine(line); break;
      case 2: viewer.listView()->viewport()->repaint(); break;
      case 3: QCoreApplication::processEvents(); break;
      case 4:
        viewer.scrollToLine(line);
        frame();
        break;
      case 5:
        viewer.listModel()->setActiveLine(line);
        viewer.refreshActiveLine();
        break;
      case 6:
        viewer.listModel()->setActiveLine(line);
        viewer.scrollToLine(line);
        frame();
        break;
    }
  }
}
// The range has to match the cases above: an argument without a case would time just the line
// arithmetic.
BENCHMARK(BM_ConsoleFramePart)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace
