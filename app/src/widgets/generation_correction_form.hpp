#pragma once

// The form under a blocked preflight: one number field per setting that the
// chosen remedies change, filled with the suggested values, validated as the
// user types, and handed to the apply action when the user retries.
//
//   auto* form = new GenerationCorrectionForm(
//       correction,
//       [coordinator, correction](std::vector<CorrectionValue> values) {
//         return coordinator->applyGenerationCorrection(correction, std::move(values));
//       },
//       [&activity] { activity.clearError(); }, card);
//
// One form serves one correction: build a new form for a new correction.
// Issues with two or more remedies get a card of choice chips; switching the
// remedy keeps the typed text of every setting the new remedy also asks for.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Engine headers before Qt's, whose emit macro they must not see.
#include "common/result.hpp"
#include "services/generation_correction.hpp"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace carvolane::app {

namespace inputs {
class AdaptiveNumericInput;
}

class GenerationCorrectionForm : public QWidget {
  Q_OBJECT

 public:
  // Completes with the outcome of writing the values and generating again; a
  // failed status (or a thrown error) shows the form's apply failure.
  using ApplyAction = std::function<QCoro::Task<Status>(std::vector<CorrectionValue>)>;
  using FieldKey = std::pair<CutterSlot, SettingParam>;

  GenerationCorrectionForm(std::shared_ptr<const GenerationCorrection> correction, ApplyAction onApply,
                           std::function<void()> onCancel, QWidget* parent = nullptr);
  ~GenerationCorrectionForm() override;

  static constexpr const char* kApplyFailure = "Unable to apply these values. Please try again.";

  // Three decimals, then trailing zeros (and a bare point) dropped: 2.25, 100, 0.
  static QString formatNumber(double value);
  // The suggested value as formatNumber writes it, unless that rounding makes
  // it unacceptable (0.0004 over an exclusive 0): then its shortest exact text.
  static QString initialText(const CorrectionField& field);

  const std::vector<const SetupIssue*>& fixable() const { return fixable_; }
  const std::vector<int>& choices() const { return choices_; }
  const std::vector<CorrectionField>& fields() const { return fields_; }
  // Sets the remedy of a fixable issue, as its chip does.
  void choose(int issue, int remedy);

  // The text field of a setting, while the form shows it.
  QLineEdit* edit(FieldKey key) const;
  inputs::AdaptiveNumericInput* input(FieldKey key) const;
  // The range hint when the field's text is not acceptable, else none.
  std::optional<QString> error(std::size_t field) const;
  bool isValid() const;
  bool isApplying() const { return applying_; }
  std::optional<QString> applyError() const { return applyError_; }

  QPushButton* applyButton() const { return applyButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // Reads every field and hands the values on; nothing while applying or
  // while a field is not acceptable.
  QCoro::Task<> apply();

 private:
  struct Row {
    QWidget* widget = nullptr;
    QLabel* label = nullptr;
    QLabel* current = nullptr;
    QLineEdit* edit = nullptr;
    inputs::AdaptiveNumericInput* input = nullptr;
    QLabel* unit = nullptr;
    QLabel* support = nullptr;
  };

  void build();
  QWidget* buildRemedyCard(int issue);
  Row makeRow(const CorrectionField& field);
  void syncFields();
  void redraw();

  std::shared_ptr<const GenerationCorrection> correction_;
  ApplyAction onApply_;
  std::function<void()> onCancel_;
  std::vector<const SetupIssue*> fixable_;
  std::vector<int> choices_;
  std::vector<CorrectionField> fields_;
  std::map<FieldKey, Row> rows_;
  bool applying_ = false;
  std::optional<QString> applyError_;

  std::vector<std::vector<QAbstractButton*>> chips_;
  QFrame* measureNotice_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QFrame* errorBox_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QProgressBar* spinner_ = nullptr;
};

}  // namespace carvolane::app
