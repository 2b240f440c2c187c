/*
 * Runs OpenGL tests against a live preview widget and reads textures back to memory. SetUp stops
 * at the first unmet condition, which can leave widget_ or f_ null, so a derived SetUp must check
 * IsSkipped() after calling it. finish blocks until a coroutine is done and returns its result.
 */
#pragma once

// A shown preview widget with a current OpenGL 3.3 core context, or a
// skipped test that says why there is none.

#include <memory>
#include <optional>
#include <vector>

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "widgets/render_gl/canvas_backend.hpp"
#include "widgets/render_gl/preview_widget.hpp"

namespace carvolane::render::gl::testing {

// QCoro::waitFor for results without a default value.
template <class T>
T finish(QCoro::Task<T> task) {
  std::optional<T> out;
  // The lambda captures by reference; its closure, out and task all outlive the coroutine because
  // waitFor blocks within this statement.
  QCoro::waitFor([&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); }());
  return std::move(*out);
}

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") {
      GTEST_SKIP() << "no display for OpenGL (platform " << QGuiApplication::platformName().toStdString()
                   << "); install xvfb and xauth";
    }
    widget_ = std::make_unique<PreviewGlWidget>();
    widget_->resize(320, 240);
    widget_->show();
    if (!QTest::qWaitForWindowExposed(widget_.get())) GTEST_SKIP() << "the test window was never shown";
    widget_->makeCurrent();
    if (!widget_->context() || !widget_->context()->isValid() || !widget_->hasCoreContext()) {
      GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    }
    f_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(widget_->context());
    ASSERT_NE(f_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when the widget may not exist.
    if (widget_) widget_->doneCurrent();
  }

  std::vector<std::uint8_t> readTexture(const TextureInfo& t) {
    // Four bytes per RGBA pixel: 3 x 2 pixels need 24 bytes, in 12-byte rows that a pack alignment
    // of 4 leaves unpadded.
    std::vector<std::uint8_t> out(std::size_t(t.width) * t.height * 4);
    widget_->makeCurrent();
    f_->glBindTexture(GL_TEXTURE_2D, t.id);
    f_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f_->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    f_->glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }

  std::unique_ptr<PreviewGlWidget> widget_;
  QOpenGLFunctions_3_3_Core* f_ = nullptr;
};

}  // namespace carvolane::render::gl::testing
