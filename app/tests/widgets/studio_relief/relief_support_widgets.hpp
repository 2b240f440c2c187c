#pragma once

// Fixtures of the relief screens: a relief document with a separate
// finishing tool, answers that arrive when a test releases them, and the
// screenshot switch.

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <memory>
#include <string>
#include <vector>

#include "controllers/document/relief_support.hpp"
#include "controllers/document_controller.hpp"
#include "domain/tools/tool_catalog.hpp"
#include "ground/bindings/engine_result.hpp"
#include "support/qcoro_wait.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace carvolane::app::testing {

inline void settle(int ms = 20) {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qWait(ms / 4 + 1);
  }
}

// A relief with a 6.35 mm ball nose for roughing and the catalogue's
// tapered finishing tool.
inline void makeFinishingRelief(DocumentController& doc) {
  ASSERT_TRUE(wait(ToolCatalog::load()).ok());
  ASSERT_TRUE(commitRelief(doc, designJson("scallop", 100, 100, 5, 0)).ok());
  GeneratorSettings s = doc.settings();
  s.tool.toolType = ToolType::ballNose;
  s.tool.diameter = 6.35;
  doc.updateSettings(s);
  doc.relief().setSeparateReliefFinishing(true);
  ASSERT_TRUE(doc.relief().reliefMachining() && doc.relief().reliefMachining()->finishing);
}

// One call of a fake engine action: what it was asked, and the answer it
// gives once released.
template <class Value, class Args>
struct PendingCall {
  Args args;
  EngineResult<Value> answer;
  std::unique_ptr<QTimer> gate = std::make_unique<QTimer>();
  bool released = false;
  void release(EngineResult<Value> value) {
    answer = std::move(value);
    released = true;
    gate->start(0);
  }
};

// Completes when `call` is released.
template <class Value, class Args>
QCoro::Task<EngineResult<Value>> answerWhenReleased(std::shared_ptr<PendingCall<Value, Args>> call) {
  if (!call->released) {
    call->gate->setSingleShot(true);
    call->gate->start(24 * 3600 * 1000);
    auto timeout = qCoro(call->gate.get()).waitForTimeout();
    co_await std::move(timeout);
  }
  EngineResult<Value> out = call->answer;
  co_return out;
}

// PNGs of the screens go to CARVOLANE_SCREENSHOT_DIR when it is set.
inline void saveScreenshot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("CARVOLANE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget.grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
}

}  // namespace carvolane::app::testing
