#pragma once

// A studio session over fake builds and a fake store, with the real engine
// library loaded for the relief schemas, and helpers to find the inspectors'
// controls by what the user reads on them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

#include "bindings/engine_lib.hpp"
#include "fake_studio_timers.hpp"
#include "session_fakes.hpp"
#include "studio/studio_session.hpp"
#include "studio/widgets/studio_number_field.hpp"
#include "support/qcoro_wait.hpp"

namespace carvolane::app::inspector_tests {

using testing::settle;

inline void loadEngine() {
  if (EngineLib::instance().isInitialized()) return;
  EngineLib::setLocations(EngineLibraryLocations{{CARVOLANE_ENGINE_PATH}});
  const EngineStatus ready = QCoro::waitFor(EngineLib::instance().init());
  ASSERT_TRUE(ready.ok()) << ready.text();
}

inline QString fixturePath(const char* name) {
  return QString::fromUtf8(CARVOLANE_INSPECTOR_FIXTURES) + QLatin1Char('/') + QString::fromUtf8(name);
}

// The header of a PNG of the given size: the session reads no pixels.
inline std::string pngOfSize(std::uint32_t columns, std::uint32_t rows) {
  std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {columns, rows})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  bytes.resize(64, '\0');
  return bytes;
}

class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override { loadEngine(); }
  // Builds still running are finished while their sessions live: a build's
  // coroutine must not resume into a session that is gone.
  void TearDown() override {
    // A finished build may start the next one: repeat until none runs.
    for (bool running = true; running;) {
      running = false;
      for (std::size_t i = 0; i < builds.calls.size(); ++i) {
        if (builds.calls[i].promise->future().isFinished()) continue;
        builds.finish(i);
        running = true;
      }
      settle();
    }
    sessions_.clear();
    settle();
    inits_.clear();
  }

  // Builds finish when the test says so unless `immediate`.
  std::shared_ptr<StudioSession> makeSession(StudioOutput output, bool immediate = true,
                                             std::shared_ptr<StudioStore> store = nullptr) {
    builds.immediate = immediate;
    StudioSession::Collaborators parts;
    parts.build = builds.function();
    parts.output = output;
    parts.store = std::move(store);
    parts.applyDesign = applyDesign;
    parts.saveTimer = std::make_unique<testing::ManualTimer>(clock);
    auto session = std::make_shared<StudioSession>(std::move(parts));
    sessions_.push_back(session);
    // Kept: the start may wait for a build the test finishes later.
    inits_.push_back(session->initialize());
    settle();
    return session;
  }

  testing::FakeBuilds builds;
  StudioSession::ApplyDesign applyDesign;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::vector<std::shared_ptr<StudioSession>> sessions_;
  std::vector<QCoro::Task<>> inits_;
  std::shared_ptr<testing::FakeStudioTimers> timers = std::make_shared<testing::FakeStudioTimers>();
};

template <class T>
T* withText(QWidget* root, const QString& text) {
  for (T* w : root->findChildren<T*>()) {
    if constexpr (std::is_base_of_v<QAbstractButton, T>) {
      if (w->text() == text) return w;
    } else {
      if (w->text() == text) return w;
    }
  }
  return nullptr;
}

inline bool showsLabel(QWidget* root, const QString& text) {
  for (QLabel* l : root->findChildren<QLabel*>())
    if (l->text() == text && l->isVisibleTo(root)) return true;
  return false;
}

}  // namespace carvolane::app::inspector_tests
