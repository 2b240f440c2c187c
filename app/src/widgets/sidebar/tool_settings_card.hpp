#pragma once

// The roughing cutter of the document: kind, geometry, flutes, the material's
// cutting data, feeds and spindle speed, and the tool check with its chipload.

#include <map>
#include <optional>
#include <string>

#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/tool_bit_preview.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

class QLabel;
class QPushButton;

namespace carvolane::app::sidebar {

class ToolActivePresetButton;

class ToolSettingsCard : public SidebarCard {
 public:
  explicit ToolSettingsCard(DocumentController* document, QWidget* parent = nullptr);

  void refresh();
  ToolSettingsModel& model() { return model_; }

  SidebarField* field(ToolOperationField which) const;
  SidebarDropdownField* kindDropdown() const { return kind_; }
  QWidget* geometryBlock() const { return geometry_; }
  QWidget* cuttingBlock() const { return cutting_; }
  QLabel* pendingNotice() const { return pending_; }
  QLabel* chiploadLabel() const { return chipload_; }
  QPushButton* lockButton() const { return preview_->actionButton(); }
  ToolBitPreview* preview() const { return preview_; }
  ToolActivePresetButton* presetButton() const { return presetButton_; }
  QWidget* materialRow() const { return materials_; }
  // A quick-pick menu entry chosen by the user.
  void pick(ToolOperationField which, double value);

 private:
  struct Shape {
    ToolType kind;
    bool locked;
    bool imported;
    std::optional<std::string> presetId;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  void rebuild();
  void rebuildChips();
  void updateValues();
  SidebarField* makeField(const ToolFieldSpec& spec, QWidget* parent);

  ToolSettingsModel model_;
  DocumentController* document_;
  std::optional<Shape> built_;
  bool renew_ = false;
  std::map<ToolOperationField, SidebarField*> fields_;
  ToolActivePresetButton* presetButton_ = nullptr;
  ToolBitPreview* preview_ = nullptr;
  QLabel* pending_ = nullptr;
  SidebarDropdownField* kind_ = nullptr;
  QWidget* geometry_ = nullptr;
  QWidget* geometryRows_ = nullptr;
  SidebarSegmentedControl* flutes_ = nullptr;
  QWidget* cutting_ = nullptr;
  QWidget* materials_ = nullptr;
  QWidget* cuttingFields_ = nullptr;
  QLabel* chipload_ = nullptr;
  QWidget* messages_ = nullptr;
};

}  // namespace carvolane::app::sidebar
