/*
 * Holds the result of the last generation run and answers which operation, program and settings
 * apply to it. The writers change the fields first and notify last, so listeners read a consistent
 * state. The readers work from result_ and selectedOperationIndex_ together and give an empty
 * answer while there is no result.
 */
#include "controllers/generation_controller.hpp"

namespace carvolane::app {

void GenerationController::setIsGenerating(bool generating) {
  if (isGenerating_ == generating) return;
  isGenerating_ = generating;
  notifyListeners();
}

void GenerationController::setGenerationResult(GenerationResult result) {
  // The old index may lie past the end of the new operation list, so selection restarts at the
  // first operation.
  selectedOperationIndex_ = 0;
  result_ = std::move(result);
  hasPendingChanges_ = false;
  notifyListeners();
}

void GenerationController::clearOutput(bool markPending) {
  result_.reset();
  hasPendingChanges_ = markPending;
  notifyListeners();
}

void GenerationController::markPendingChanges() {
  if (hasPendingChanges_) return;
  hasPendingChanges_ = true;
  notifyListeners();
}

void GenerationController::clearGeometryDiagnostics() {
  if (!result_ || !result_->diagnostics) return;
  result_->diagnostics.reset();
  notifyListeners();
}

void GenerationController::selectOperation(int index) {
  const std::size_t count = result_ ? result_->operationList().size() : 0;
  // With no result the count is 0, so every index is refused.
  if (index < 0 || static_cast<std::size_t>(index) >= count) return;
  selectedOperationIndex_ = index;
  notifyListeners();
}

const ReliefOperation* GenerationController::activeOperation() const {
  if (!result_) return nullptr;
  const auto& ops = result_->operationList();
  if (ops.empty() || selectedOperationIndex_ < 0 || static_cast<std::size_t>(selectedOperationIndex_) >= ops.size()) {
    return nullptr;
  }
  return &ops[static_cast<std::size_t>(selectedOperationIndex_)];
}

std::optional<std::string> GenerationController::gcode() const {
  // The selected operation's program takes precedence; the result's own serves when there are no
  // operations.
  if (const ReliefOperation* op = activeOperation()) return op->gcode;
  if (result_ && result_->gcode) return *result_->gcode;
  return std::nullopt;
}

std::optional<GeneratorSettings> GenerationController::settingsAtMove(std::int64_t moveIndex) const {
  if (!result_) return std::nullopt;
  const auto& ops = result_->operationList();
  if (ops.empty()) return result_->settings;
  std::int64_t total = 0;
  for (const ReliefOperation& op : ops) {
    // The running total is one past the operation's last move. With operations of 3 and 2 moves,
    // move 2 falls in the first (3 > 2) and move 3 in the second (5 > 3); move 5 or later gets the
    // last operation's settings.
    total += static_cast<std::int64_t>(op.toolpath.moves.size());
    if (total > moveIndex) return op.settings;
  }
  return ops.back().settings;
}

}  // namespace carvolane::app
