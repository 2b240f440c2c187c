#pragma once

// Recommended roughing and finishing values for a relief cut with a separate
// finishing tool: the document's current values beside the engine's proposal
// for a chosen surface quality, written into the document on request.
//
// A proposal belongs to the settings it was computed for. The model records
// the document's generation revision when it asks, and any later change of
// that revision makes the proposal stale: it is withdrawn and the user must
// recalculate. Answers to an older request, or after closing, are dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "domain/studio/relief/relief_models.hpp"
#include "ground/bindings/engine_result.hpp"
#include "types/relief.hpp"
#include "types/settings.hpp"

#include <QDialog>
#include <QMetaObject>
#include <QObject>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace carvolane::app {

class DocumentController;

namespace inputs {
class AdaptiveDropdown;
}

// The recommendation the dialog asks for; the application passes
// ReliefService::recommend, tests a fake.
using ReliefRecommendAction = std::function<QCoro::Task<EngineResult<ReliefRecommendation>>(
    ReliefDefinition definition, GeneratorSettings settings, std::string quality)>;

class EngineCamBackend;

// ReliefService::recommend on `engine`'s workers.
ReliefRecommendAction defaultReliefRecommendAction(std::shared_ptr<const EngineCamBackend> engine);

// A cutter kind as the dialog names it: "flat", "ball nose", "v-bit", ...
QString reliefToolKindText(ToolType type);

class ReliefRecommendationModel : public QObject {
  Q_OBJECT

 public:
  struct Row {
    QString label;
    QString current;
    QString proposed;
  };

  ReliefRecommendationModel(DocumentController& document, ReliefRecommendAction recommend, QObject* parent = nullptr);
  ~ReliefRecommendationModel() override;

  // ---- Actions ----

  // Asks again with the document as it is now.
  void request();
  // "fast", "balanced" or "fine"; asks again.
  void setQuality(const std::string& quality);
  // Writes the shown proposal into the document. False when the document
  // refused it; the proposal is then withdrawn as stale.
  bool apply();
  // Stops listening and drops any running request. Idempotent.
  void close();

  // ---- State ----

  const std::string& quality() const { return quality_; }
  const std::optional<ReliefRecommendation>& recommendation() const { return recommendation_; }
  const std::optional<QString>& message() const { return message_; }
  bool busy() const { return busy_; }
  bool stale() const { return stale_; }
  bool closed() const { return closed_; }
  std::int64_t askedRevision() const { return askedRevision_; }
  std::int64_t requestCount() const { return request_; }
  bool canApply() const { return recommendation_ && !stale_ && !busy_; }

  // ---- Texts ----

  QString roughingSummary() const;
  QString finishingSummary() const;
  // The five rows of the comparison table; proposed values empty without a
  // recommendation.
  std::vector<Row> rows() const;
  QString scallopText() const;

 signals:
  void changed();

 private:
  void onDocumentChanged();
  void onAnswer(std::int64_t request, const EngineResult<ReliefRecommendation>& answer);
  // A finishing value at the time of asking, or none.
  std::optional<double> finishingValue(const char* key) const;

  DocumentController& document_;
  ReliefRecommendAction recommend_;
  QMetaObject::Connection documentConnection_;
  std::string quality_ = "balanced";
  std::optional<ReliefRecommendation> recommendation_;
  std::optional<QString> message_;
  std::int64_t askedRevision_ = -1;
  std::int64_t request_ = 0;
  bool busy_ = false;
  bool stale_ = false;
  bool closed_ = false;
  GeneratorSettings settings_;
  std::optional<ReliefFinishing> finishing_;
};

class ReliefRecommendationDialog : public QDialog {
  Q_OBJECT

 public:
  ReliefRecommendationDialog(DocumentController& document, ReliefRecommendAction recommend, QWidget* parent = nullptr);
  ~ReliefRecommendationDialog() override;

  ReliefRecommendationModel& model() { return *model_; }

  // ---- Parts, for tests and screenshots ----
  inputs::AdaptiveDropdown* qualityDropdown() const { return quality_; }
  QWidget* busyRow() const { return busyRow_; }
  QWidget* staleStrip() const { return staleStrip_; }
  QPushButton* recalculateButton() const { return recalculate_; }
  QLabel* messageLabel() const { return message_; }
  QWidget* table() const { return table_; }
  QLabel* tableCell(int row, int column) const;
  QLabel* scallopLabel() const { return scallop_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* summaryLabel(int line) const { return line == 0 ? roughing_ : finishing_; }

 protected:
  void done(int result) override;

 private:
  void refresh();
  void build();

  ReliefRecommendationModel* model_ = nullptr;
  inputs::AdaptiveDropdown* quality_ = nullptr;
  QLabel* roughing_ = nullptr;
  QLabel* finishing_ = nullptr;
  QWidget* busyRow_ = nullptr;
  QWidget* staleStrip_ = nullptr;
  QPushButton* recalculate_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* table_ = nullptr;
  std::vector<std::vector<QLabel*>> cells_;
  QWidget* result_ = nullptr;
  QLabel* scallop_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Opens the dialog over `parent`'s window (modal, closed by a press beside
// it) and returns at once; it deletes itself when it closes.
ReliefRecommendationDialog* openReliefRecommendationDialog(DocumentController& document,
                                                           ReliefRecommendAction recommend, QWidget* parent);

}  // namespace carvolane::app
