#pragma once

// What the relief job on the document will come to, known before Generate:
// the engine plans it as generation does and counts the moves and time. The
// model asks again whenever the document's generation inputs change; while
// one question runs, later changes wait for its answer and then ask once,
// so edits in a row never queue up work. An answer for inputs that have
// changed since is dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "domain/studio/relief/relief_models.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/relief.hpp"
#include "types/relief_estimate.hpp"
#include "types/settings.hpp"

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace carvolane::app {

class DocumentController;

// The estimate the model asks for; the application passes
// ReliefService::estimate, tests a fake.
using ReliefEstimateAction =
    std::function<QCoro::Task<EngineResult<ReliefEstimate>>(ReliefDefinition definition, GeneratorSettings settings)>;

class EngineCamBackend;

// ReliefService::estimate on `engine`'s workers.
ReliefEstimateAction defaultReliefEstimateAction(std::shared_ptr<const EngineCamBackend> engine);

// "1,234,567": a count with thousands separators.
QString groupedCount(std::uint64_t n);

class ReliefEstimateModel : public QObject {
  Q_OBJECT

 public:
  ReliefEstimateModel(DocumentController& document, ReliefEstimateAction estimate, QObject* parent = nullptr);

  // ---- State ----

  const std::optional<ReliefEstimate>& estimate() const { return estimate_; }
  // The engine's refusal for the current inputs.
  const std::optional<QString>& message() const { return message_; }
  bool busy() const { return running_; }
  // False for a vector design: nothing is shown.
  bool applies() const { return applies_; }

  // ---- Texts ----

  // "Estimated 7h 21m · 320,412 moves", "Estimating…", or the refusal.
  QString summary() const;
  // Two operations: "Roughing 1h 2m · 41,003 moves, Finishing …"; else empty.
  QString detail() const;

 signals:
  void changed();

 private:
  void onDocumentChanged();
  void ask();
  void onAnswer(std::int64_t revision, const EngineResult<ReliefEstimate>& answer);

  DocumentController& document_;
  ReliefEstimateAction action_;
  std::optional<ReliefEstimate> estimate_;
  std::optional<QString> message_;
  std::int64_t askedRevision_ = -1;
  bool running_ = false;
  bool applies_ = false;
};

}  // namespace carvolane::app
