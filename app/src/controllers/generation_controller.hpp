#pragma once

// The output of the last generation run and the token that decides whether a
// running generation may still publish. Only the coordinator writes it.

#include <cstdint>
#include <optional>
#include <string>

#include "controllers/batched_change_notifier.hpp"
#include "domain/models/generation_result.hpp"

namespace carvolane::app {

class GenerationController : public BatchedChangeNotifier {
  Q_OBJECT

 public:
  explicit GenerationController(QObject* parent = nullptr) : BatchedChangeNotifier(parent) {}

  // ---- Writers ----
  std::int64_t nextRequestToken() { return ++requestToken_; }
  void invalidateInFlight() { ++requestToken_; }
  void setIsGenerating(bool generating);
  void setGenerationResult(GenerationResult result);
  void clearOutput(bool markPending = true);
  void markPendingChanges();
  void clearGeometryDiagnostics();
  void selectOperation(int index);

  // ---- Readers ----
  const std::optional<GenerationResult>& result() const { return result_; }
  bool hasPendingChanges() const { return hasPendingChanges_; }
  bool isGenerating() const { return isGenerating_; }
  std::int64_t requestToken() const { return requestToken_; }
  int selectedOperationIndex() const { return selectedOperationIndex_; }
  const ReliefOperation* activeOperation() const;
  std::optional<std::string> gcode() const;
  // The settings in force at a move of the concatenated toolpath.
  std::optional<GeneratorSettings> settingsAtMove(std::int64_t moveIndex) const;
  double estTimeMins() const { return result_ ? result_->metrics.estTimeMins : 0; }
  double totalCutLength() const { return result_ ? result_->metrics.totalCutLength : 0; }
  double totalRapidLength() const { return result_ ? result_->metrics.totalRapidLength : 0; }
  std::int64_t rapidHops() const { return result_ ? result_->metrics.rapidHops : 0; }
  double rapidDistanceSaved() const { return result_ ? result_->rapidDistanceSaved() : 0; }

 private:
  int selectedOperationIndex_ = 0;
  std::optional<GenerationResult> result_;
  bool hasPendingChanges_ = false;
  bool isGenerating_ = false;
  std::int64_t requestToken_ = 0;
};

}  // namespace carvolane::app
