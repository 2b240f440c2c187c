/*
 * Declares the card widget that shows the document's setup values and sends edits back through its
 * own model. refresh takes a snapshot of the inputs and updates the widgets when it differs from
 * shown_ or when forced. The widget pointers are filled once by the constructor and belong to
 * their Qt parents, so the class needs no destructor of its own.
 */
#pragma once

// The stock block and the design's placement on it, or for an opened program
// where the stock sits in the program's coordinates.

#include <memory>
#include <optional>

#include "widgets/sidebar/material_setup_model.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

class QSlider;
class QLabel;
class QCheckBox;

namespace carvolane::app::sidebar {

class MaterialSetupCard : public SidebarCard {
 public:
  explicit MaterialSetupCard(DashboardCoordinator& coordinator, QWidget* parent = nullptr);

  // Re-reads the document; does nothing when none of its five inputs moved.
  void refresh(bool force = false);

  // These accessors lend out pointers that the card's widget tree owns; they go stale when the
  // card is destroyed.
  SidebarField* widthField() const { return width_; }
  SidebarField* heightField() const { return height_; }
  SidebarField* thicknessField() const { return thickness_; }
  SidebarField* safeZField() const { return safeZ_; }
  SidebarField* marginField() const { return margin_; }
  SidebarDropdownField* fitDropdown() const { return fit_; }
  QSlider* scaleSlider() const { return slider_; }
  QLabel* scaleLabel() const { return scaleText_; }
  SidebarSwitchRow* aspectRow() const { return aspect_; }
  SidebarSwitchRow* originRow() const { return origin_; }
  QWidget* importedSection() const { return importedBox_; }
  QCheckBox* knownInitialBox() const { return knownInitial_; }
  SidebarField* stockTopField() const { return stockZ_; }

 private:
  void syncTexts(bool ignoreFocus);
  void onStockEdited();

  // Holds references to the coordinator and its document, so the card must not outlive either.
  MaterialSetupModel model_;
  DocumentController& document_;
  // The last snapshot drawn, empty until the first refresh. It is a full copy, so it can still be
  // compared after the document has changed.
  std::optional<MaterialInputs> shown_;
  SidebarField* width_ = nullptr;
  SidebarField* height_ = nullptr;
  SidebarField* thickness_ = nullptr;
  SidebarField* safeZ_ = nullptr;
  SidebarField* margin_ = nullptr;
  QWidget* designBox_ = nullptr;
  SidebarDropdownField* fit_ = nullptr;
  SidebarSwitchRow* aspect_ = nullptr;
  QWidget* scaleBox_ = nullptr;
  QLabel* scaleText_ = nullptr;
  QSlider* slider_ = nullptr;
  SidebarSwitchRow* origin_ = nullptr;
  QWidget* importedBox_ = nullptr;
  SidebarField* stockX_ = nullptr;
  SidebarField* stockY_ = nullptr;
  SidebarField* stockZ_ = nullptr;
  QCheckBox* knownInitial_ = nullptr;
  QWidget* initialBox_ = nullptr;
  SidebarField* initialX_ = nullptr;
  SidebarField* initialY_ = nullptr;
  SidebarField* initialZ_ = nullptr;
};

}  // namespace carvolane::app::sidebar
