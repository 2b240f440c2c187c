#pragma once

// The outcome of a scene's frame-upload loop, shared by every caller whose
// frame the loop covers. Await it with awaitUpload.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QObject>

#include "common/result.hpp"
#include "domain/render_engine/scene.hpp"

namespace carvolane::render {

class FrameUploadState : public QObject {
  Q_OBJECT

 public:
  bool isFinished() const { return outcome_.has_value(); }
  // Only once finished.
  const Status& outcome() const { return *outcome_; }
  void finish(Status outcome);

 signals:
  void finished();

 private:
  std::optional<Status> outcome_;
};

// Completes with the loop's outcome; at once when it has already ended.
QCoro::Task<Status> awaitUpload(FrameUpload upload);

}  // namespace carvolane::render
