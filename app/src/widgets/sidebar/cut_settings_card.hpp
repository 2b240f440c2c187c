#pragma once

// The cut depth and pass depth, then the operation and its options for a
// vector design, or the relief machining values for a relief.

#include <vector>

#include <QLabel>

#include "widgets/sidebar/cut_settings_model.hpp"
#include "widgets/sidebar/relief_estimate_model.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {

class CutSettingsCard : public SidebarCard {
 public:
  // With `estimate`, a relief shows what it will come to before Generate.
  // Without a document the card shows the start settings and drops edits.
  explicit CutSettingsCard(DocumentController* document, QWidget* parent = nullptr, ReliefEstimateAction estimate = {});

  void refresh(bool force = false);
  CutSettingsModel& model() { return model_; }

  SidebarField* cutDepthField() const { return cutDepth_; }
  SidebarField* passDepthField() const { return passDepth_; }
  SidebarField* pocketStepoverField() const { return pocketStepover_; }
  SidebarField* flatStepoverField() const { return flatStepover_; }
  SidebarField* rasterAngleField() const { return rasterAngle_; }
  SidebarField* previousToolField() const { return previousTool_; }
  SidebarField* clearanceField() const { return clearance_; }
  SidebarField* reliefStepoverField() const { return reliefStepover_; }
  SidebarField* gridSpacingField() const { return gridSpacing_; }
  SidebarField* passAngleField() const { return passAngle_; }
  SidebarSegmentedControl* operationControl() const { return operation_; }
  SidebarSegmentedControl* placementControl() const { return placement_; }
  SidebarChoiceGrid* strategyGrid() const { return strategy_; }
  SidebarDropdownField* reliefStrategyDropdown() const { return reliefStrategy_; }
  QWidget* rasterOptions() const { return rasterBox_; }
  QWidget* reliefSection() const { return reliefBox_; }
  QWidget* vectorSection() const { return vectorBox_; }
  QLabel* reliefEstimateLabel() const { return reliefEstimate_; }
  QLabel* reliefEstimateDetailLabel() const { return reliefEstimateDetail_; }
  ReliefEstimateModel* reliefEstimateModel() const { return estimate_; }

 private:
  // A field on a setting's text, labelled by the setting's row.
  SidebarField* settingField(JobSetting setting, const QString& help, bool sign, QWidget* owner);
  // Shows the setting's text; edits run the text update.
  void bind(SidebarField* field, JobSetting setting);
  // Shows the setting's text; edits are the relief parameter's.
  void bindRelief(SidebarField* field, JobSetting setting, ReliefMachiningParameter parameter);
  void pushTexts();
  // The same text shows in more than one field (stepover, angle).
  void mirror(JobSetting setting, SidebarField* edited);
  void onReliefEdited(ReliefMachiningParameter parameter, SidebarField* field);
  void showEstimate();

  CutSettingsModel model_;
  DocumentController* document_;
  std::int64_t shownRevision_ = -1;
  std::vector<std::pair<SidebarField*, JobSetting>> bound_;
  SidebarField* cutDepth_ = nullptr;
  SidebarField* passDepth_ = nullptr;
  QWidget* vectorBox_ = nullptr;
  SidebarSegmentedControl* depthOrder_ = nullptr;
  SidebarSegmentedControl* operation_ = nullptr;
  QWidget* profileBox_ = nullptr;
  SidebarSegmentedControl* placement_ = nullptr;
  QWidget* inlayBox_ = nullptr;
  SidebarSegmentedControl* piece_ = nullptr;
  SidebarField* clearance_ = nullptr;
  QWidget* contourEntryBox_ = nullptr;
  SidebarSegmentedControl* contourEntry_ = nullptr;
  QWidget* pocketBox_ = nullptr;
  SidebarChoiceGrid* strategy_ = nullptr;
  SidebarField* pocketStepover_ = nullptr;
  SidebarSegmentedControl* direction_ = nullptr;
  SidebarSegmentedControl* pocketEntry_ = nullptr;
  QWidget* rasterBox_ = nullptr;
  SidebarField* rasterAngle_ = nullptr;
  SidebarSwitchRow* bidirectional_ = nullptr;
  SidebarField* previousTool_ = nullptr;
  QWidget* vcarveBox_ = nullptr;
  SidebarField* flatStepover_ = nullptr;
  QWidget* reliefBox_ = nullptr;
  SidebarDropdownField* reliefStrategy_ = nullptr;
  SidebarField* reliefStepover_ = nullptr;
  SidebarField* gridSpacing_ = nullptr;
  SidebarField* passAngle_ = nullptr;
  SidebarSwitchRow* crossFinish_ = nullptr;
  ReliefEstimateModel* estimate_ = nullptr;
  QLabel* reliefEstimate_ = nullptr;
  QLabel* reliefEstimateDetail_ = nullptr;
};

}  // namespace carvolane::app::sidebar
