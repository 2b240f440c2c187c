#pragma once

// The editor of one cutter: the library button, the drawing, the incomplete
// fields notice, the geometry block and, unless its slot hides them, the
// material chips, feeds, spindle speed and the tool check. Every edit goes to
// its slot model; the owner's footer follows last.

#include <map>
#include <optional>
#include <string>

#include "widgets/sidebar/sidebar_controls.hpp"
#include "widgets/sidebar/tool_bit_preview.hpp"
#include "widgets/sidebar/tool_settings_model.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace carvolane::app::sidebar {

class ToolActivePresetButton;

class ToolOperationSection : public QWidget {
 public:
  ToolOperationSection(ToolSlotModel& model, QWidget* parent = nullptr);

  // Re-reads the slot; fields are made anew when the tool was replaced as a
  // whole, else they take the new values as unfocused fields do.
  void refresh();
  // Placed after everything else.
  QVBoxLayout* footerLayout() const { return footer_; }

  SidebarField* field(ToolOperationField which) const;
  SidebarDropdownField* kindDropdown() const { return kind_; }
  QWidget* geometryBlock() const { return geometry_; }
  QWidget* cuttingBlock() const { return cutting_; }
  QLabel* pendingNotice() const { return pending_; }
  QLabel* chiploadLabel() const { return chipload_; }
  QPushButton* lockButton() const { return preview_->actionButton(); }
  ToolBitPreview* preview() const { return preview_; }
  QWidget* materialRow() const { return materials_; }
  ToolActivePresetButton* presetButton() const { return presetButton_; }
  // A quick-pick menu entry chosen by the user.
  void pick(ToolOperationField which, double value);

 private:
  struct Shape {
    ToolType kind;
    bool locked;
    bool hideCutting;
    std::optional<std::string> presetId;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  void rebuild();
  void rebuildChips();
  void updateValues();
  SidebarField* makeField(const ToolFieldSpec& spec, QWidget* parent);

  ToolSlotModel& model_;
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
  QVBoxLayout* footer_ = nullptr;
};

// Rebuilds run inside the handlers of the very widgets they replace (a typed
// value, a tapped chip), so the old ones are only released once control has
// returned to the event loop.
void releaseChildren(QWidget* box);

}  // namespace carvolane::app::sidebar
