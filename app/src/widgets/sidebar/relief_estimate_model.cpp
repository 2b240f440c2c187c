/*
 * Keeps one estimate in step with the document by comparing revision numbers. A change notice
 * clears the model when there is no relief, is ignored when the revision is the one last asked
 * for, and otherwise drops the old figures. ask() then records the revision and starts the engine,
 * and onAnswer() compares revisions before it keeps a result. While running_ is set no second
 * question starts; the answer to the first triggers the next one.
 */
#include "widgets/sidebar/relief_estimate_model.hpp"

#include <utility>

#include "controllers/document_controller.hpp"
#include "domain/studio/relief/relief_service.hpp"
#include "widgets/dashboard/toolpath_stats_bar.hpp"

namespace carvolane::app {

namespace {

QString timeText(double minutes) { return QString::fromStdString(formattedTime(minutes)); }

QString movesText(std::uint64_t moves) {
  return groupedCount(moves) + (moves == 1 ? QStringLiteral(" move") : QStringLiteral(" moves"));
}

}  // namespace

ReliefEstimateAction defaultReliefEstimateAction(std::shared_ptr<const EngineCamBackend> engine) {
  // The captured pointer is a share in the engine, which keeps it alive as long as the action
  // exists.
  return [engine](const ReliefDefinition& definition, GeneratorSettings settings) {
    return ReliefService(*engine).estimate(definition, std::move(settings));
  };
}

QString groupedCount(std::uint64_t n) {
  QString digits = QString::number(n);
  // Working from the right keeps the positions still to come unshifted. 1234567 gets a comma at 4,
  // then at 1; 123 starts at 0 and gets none.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

ReliefEstimateModel::ReliefEstimateModel(DocumentController& document, ReliefEstimateAction estimate, QObject* parent)
    : QObject(parent), document_(document), action_(std::move(estimate)) {
  connect(&document_, &DocumentController::changed, this, &ReliefEstimateModel::onDocumentChanged);
  // The document may already hold a relief, so the first look does not wait for a signal.
  onDocumentChanged();
}

void ReliefEstimateModel::onDocumentChanged() {
  const bool applies = document_.relief().isRelief();
  if (!applies) {
    // Taken before the reset, so listeners hear of it only if there was something to clear.
    const bool had = applies_ || estimate_ || message_;
    applies_ = false;
    estimate_.reset();
    message_.reset();
    askedRevision_ = document_.generationRevision();
    if (had) emit changed();
    return;
  }
  applies_ = true;
  if (document_.generationRevision() == askedRevision_) return;
  // The figures shown belong to inputs that are gone.
  const bool had = estimate_ || message_;
  estimate_.reset();
  message_.reset();
  if (!running_) {
    ask();
  } else if (had) {
    // ask() emits by itself; here the question is still out, so the cleared figures must be
    // announced from this branch.
    emit changed();
  }
}

void ReliefEstimateModel::ask() {
  // Recorded before the checks below, so inputs that cannot be asked about are not tried again
  // until the revision moves.
  askedRevision_ = document_.generationRevision();
  std::optional<ReliefDefinition> definition;
  auto surface = document_.relief().reliefSurface();
  if (surface && *surface) definition = **surface;
  if (!definition || !action_ || document_.relief().hasPendingReliefFinishing() || document_.hasPendingToolFields()) {
    running_ = false;
    emit changed();
    return;
  }
  running_ = true;
  emit changed();
  // The answer is matched against this copy, because askedRevision_ may be overwritten if the
  // relief goes away while the engine works.
  const std::int64_t asked = askedRevision_;
  QCoro::connect(action_(*definition, document_.settings()), this,
                 [this, asked](const EngineResult<ReliefEstimate>& answer) { onAnswer(asked, answer); });
}

void ReliefEstimateModel::onAnswer(std::int64_t revision, const EngineResult<ReliefEstimate>& answer) {
  running_ = false;
  // Asked at revision 7 with the document now at 9, the answer is dropped and one question goes
  // out for 9; 8 is skipped.
  if (applies_ && document_.generationRevision() != revision) {
    // Changed while the engine worked: ask once for the inputs as they are now.
    ask();
    return;
  }
  if (!applies_) return;
  if (answer) {
    estimate_ = *answer;
  } else {
    message_ = QString::fromStdString(answer.text());
  }
  emit changed();
}

QString ReliefEstimateModel::summary() const {
  if (!applies_) return {};
  if (estimate_) {
    return QStringLiteral("Estimated ") + timeText(estimate_->minutes) + QStringLiteral(" \u00b7 ") +
           movesText(estimate_->moves);
  }
  if (message_) return *message_;
  if (running_) return QStringLiteral("Estimating\u2026");
  return {};
}

QString ReliefEstimateModel::detail() const {
  // A single operation would only repeat the summary.
  if (!applies_ || !estimate_ || estimate_->operations.size() < 2) return {};
  QStringList parts;
  for (const ReliefOperationEstimate& op : estimate_->operations) {
    // "01 Roughing" reads "Roughing" here.
    QString name = QString::fromStdString(op.name);
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    // The first word goes only if it is a positive number: "01" reads as 1 and is cut, while a
    // word such as "Rest" reads as 0 and stays.
    if (space > 0 && name.left(space).toInt() > 0) name = name.mid(space + 1);
    parts << name + QStringLiteral(" ") + timeText(op.minutes) + QStringLiteral(" \u00b7 ") + movesText(op.moves);
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace carvolane::app
