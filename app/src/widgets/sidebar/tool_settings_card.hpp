#pragma once

// The document's cutters: the roughing tool always, and in a relief document
// with a separate finishing operation the finishing tool with its own values,
// one at a time behind a two-step operation stepper.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "widgets/sidebar/relief_recommendation_dialog.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/tool_operation_section.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

class QLabel;
class QPushButton;

namespace carvolane::app::sidebar {

class ToolActivePresetButton;

class ToolSettingsCard : public SidebarCard {
 public:
  // `recommend` is what the finishing operation's "Recommend settings" asks
  // (ReliefService::recommend in the application); without one the button
  // does nothing.
  explicit ToolSettingsCard(DocumentController& document, QWidget* parent = nullptr,
                            ReliefRecommendAction recommend = {});

  void refresh();
  ToolSettingsModel& model() { return model_; }
  FinishingToolModel& finishingModel() { return finishingModel_; }

  // ---- The roughing editor ----
  ToolOperationSection* roughingSection() const { return roughing_; }
  SidebarField* field(ToolOperationField which) const { return roughing_->field(which); }
  SidebarDropdownField* kindDropdown() const { return roughing_->kindDropdown(); }
  QWidget* geometryBlock() const { return roughing_->geometryBlock(); }
  QWidget* cuttingBlock() const { return roughing_->cuttingBlock(); }
  QLabel* pendingNotice() const { return roughing_->pendingNotice(); }
  QLabel* chiploadLabel() const { return roughing_->chiploadLabel(); }
  QPushButton* lockButton() const { return roughing_->lockButton(); }
  ToolBitPreview* preview() const { return roughing_->preview(); }
  QWidget* materialRow() const { return roughing_->materialRow(); }
  ToolActivePresetButton* presetButton() const { return roughing_->presetButton(); }
  void pick(ToolOperationField which, double value) { roughing_->pick(which, value); }

  // ---- The finishing operation ----
  QPushButton* addFinishingTile() const { return addTile_; }
  QWidget* operationStepper() const { return stepper_; }
  QPushButton* operationTab(int operation) const { return operation == 0 ? roughingTab_ : finishingTab_; }
  int selectedOperation() const { return selected_; }
  void selectOperation(int operation);
  // Null while there is no finishing operation.
  ToolOperationSection* finishingSection() const { return finishing_; }
  SidebarField* finishingField(const std::string& key) const;
  QPushButton* recommendButton() const { return recommend_; }
  QPushButton* removeFinishingButton() const { return remove_; }

 private:
  void buildFinishing();
  void dropFinishing();
  void refreshStepper();
  void scrollToCard();

  ToolSettingsModel model_;
  FinishingToolModel finishingModel_;
  DocumentController& document_;
  int selected_ = 0;
  ToolOperationSection* roughing_ = nullptr;
  QPushButton* addTile_ = nullptr;
  QWidget* stepper_ = nullptr;
  QPushButton* roughingTab_ = nullptr;
  QPushButton* finishingTab_ = nullptr;
  QWidget* stepperDivider_ = nullptr;
  ToolOperationSection* finishing_ = nullptr;
  QPushButton* recommend_ = nullptr;
  QPushButton* remove_ = nullptr;
  std::map<std::string, SidebarField*> finishingFields_;
  ReliefRecommendAction reliefRecommend_;
};

}  // namespace carvolane::app::sidebar
