#pragma once

// A studio session over fake builds and a fake store, with the real engine
// library loaded for the relief schemas, and helpers to find the inspectors'
// controls by what the user reads on them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include "controllers/studio/studio_session.hpp"
#include "fake_studio_timers.hpp"
#include "ground/bindings/engine_lib.hpp"
#include "session_fakes.hpp"
#include "support/qcoro_wait.hpp"
#include "widgets/inputs/adaptive_dropdown.hpp"
#include "widgets/studio/studio_number_field.hpp"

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
    // Panels drop their old content with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// The dropdowns the panel shows now, in the order of its rows.
inline std::vector<inputs::AdaptiveDropdown*> shownDropdowns(QWidget* panel) {
  std::vector<inputs::AdaptiveDropdown*> out;
  for (auto* d : panel->findChildren<inputs::AdaptiveDropdown*>())
    if (d->isVisibleTo(panel)) out.push_back(d);
  return out;
}

// Picks every entry of every dropdown the panel shows as a user does: the
// menu opens, the entry is highlighted and Return chooses it. The panel may
// rebuild after each pick, so each dropdown is found again by its place. A
// dropdown deleted while it handles its own choice is a failure (under ASan a
// crash). Returns the number of picks.
// `afterPick` runs after each pick (a test finishing the build it started).
inline int pickEveryOption(QWidget* panel, const std::function<void()>& afterPick = {}) {
  int picks = 0;
  for (std::size_t d = 0; d < shownDropdowns(panel).size(); ++d) {
    const std::size_t count = shownDropdowns(panel)[d]->entries().size();
    for (std::size_t i = 0; i < count; ++i) {
      const auto boxes = shownDropdowns(panel);
      if (d >= boxes.size()) break;
      QComboBox* combo = boxes[d]->box();
      const QString name = boxes[d]->objectName();
      auto deleted = std::make_shared<bool>(false);
      QObject::connect(combo, &QObject::destroyed, [deleted] { *deleted = true; });
      combo->showPopup();
      QAbstractItemView* view = combo->view();
      view->setCurrentIndex(combo->model()->index(static_cast<int>(i), 0));
      QTest::keyClick(view, Qt::Key_Return);
      EXPECT_FALSE(*deleted) << name.toStdString() << " entry " << i << ": deleted inside its own signal";
      if (*deleted) return picks;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      settle();
      if (afterPick) afterPick();
      ++picks;
    }
  }
  return picks;
}

// One notch over the middle of `w` as the window system delivers it;
// `down` turns the wheel towards the user.
inline void wheelNotchOver(QWidget* w, bool down) {
  const QPointF local = QRectF(w->rect()).center();
  QWheelEvent notch(local, w->mapToGlobal(local), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &notch);
}

// Turns the wheel both ways over every part of every field the panel shows
// (a number field's text, drag handle and slider, a dropdown, a check box)
// with none of them focused, as a user scrolling down the panel does.
// `state` is what the user made (the draft); it must not move, and the
// panel must scroll. `afterNotch` lets a wheel burst's quiet time pass.
// Returns the number of parts wheeled.
inline int wheelOverEveryField(QWidget* panel, const std::function<std::string()>& state,
                               const std::function<void()>& afterNotch = {}) {
  auto* area = panel->findChild<QScrollArea*>();
  EXPECT_NE(area, nullptr);
  if (area == nullptr) return 0;
  QScrollBar* bar = area->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0) << "the panel must scroll for this check";
  std::vector<std::pair<QPointer<QWidget>, QString>> parts;
  for (auto* f : panel->findChildren<StudioNumberField*>()) {
    if (!f->isVisibleTo(panel)) continue;
    const QString name = f->identityKey();
    parts.push_back({f->lineEdit(), name + QStringLiteral(" text")});
    parts.push_back({f->handle(), name + QStringLiteral(" handle")});
    if (f->slider()) parts.push_back({f->slider(), name + QStringLiteral(" slider")});
  }
  for (auto* d : shownDropdowns(panel)) parts.push_back({d->box(), QStringLiteral("dropdown ") + d->fieldText()});
  for (auto* c : panel->findChildren<QCheckBox*>())
    if (c->isVisibleTo(panel)) parts.push_back({c, QStringLiteral("check box ") + c->text()});
  const std::string before = state();
  bool scrolled = false;
  int wheeled = 0;
  for (auto& [part, name] : parts) {
    if (!part) continue;
    area->ensureWidgetVisible(part);
    settle();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == part || part->isAncestorOf(focus) || focus->isAncestorOf(part))) focus->clearFocus();
    const int at = bar->value();
    wheelNotchOver(part, at < bar->maximum());
    if (bar->value() != at) scrolled = true;
    if (part) wheelNotchOver(part, bar->value() >= bar->maximum());
    if (afterNotch) afterNotch();
    settle();
    ++wheeled;
    EXPECT_EQ(state(), before) << name.toStdString() << ": the wheel over an unfocused field changed the design";
  }
  EXPECT_TRUE(scrolled) << "the wheel over the fields scrolls the panel";
  return wheeled;
}

}  // namespace carvolane::app::inspector_tests
