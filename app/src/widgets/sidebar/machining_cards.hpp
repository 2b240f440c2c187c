/*
 * Declares three cards that pair sidebar widgets with a model and share one document by reference,
 * which must outlive them. The spindle card is itself a SidebarCard, while the other two are plain
 * widgets around one, so that they can hide themselves whole. Their controls are created in the
 * constructor and handed out as plain pointers that the widgets keep owning. refresh() brings a
 * card up to date with the document.
 */
#pragma once

// Spindle and coolant, allowances and finishing, tabs and lead-ins.

#include <array>
#include <optional>

#include "widgets/sidebar/machining_cards_model.hpp"
#include "widgets/sidebar/setting_field.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

class QAbstractButton;

namespace carvolane::app::sidebar {

class SpindleCoolantCard : public SidebarCard {
 public:
  explicit SpindleCoolantCard(DocumentController& document, QWidget* parent = nullptr);
  void refresh();
  SidebarField* delayField() const { return delay_; }
  SidebarField* finishingDelayField() const { return finishDelay_; }
  SidebarSwitchRow* reverseRow() const { return reverse_; }
  QAbstractButton* coolantTile(CoolantType type) const;

 private:
  SpindleCoolantModel model_;
  DocumentController& document_;
  SidebarField* delay_ = nullptr;
  SidebarField* finishDelay_ = nullptr;
  SidebarSwitchRow* reverse_ = nullptr;
  // Indexed by the integer value of CoolantType.
  std::array<QAbstractButton*, 3> tiles_{};
};

// Takes no room for the operations without a finishing pass.
class AllowancesFinishingCard : public QWidget {
 public:
  explicit AllowancesFinishingCard(DocumentController& document, QWidget* parent = nullptr);
  // Does nothing when settings and document revision equal those last shown, unless `force` is
  // set. Force it after changing the model's texts directly, since such a change does not show in
  // the snapshot.
  void refresh(bool force = false);
  SidebarCard* card() const { return card_; }
  AllowancesModel& model() { return model_; }
  SidebarField* wallField() const { return wall_; }
  SidebarField* floorField() const { return floor_; }
  SidebarField* feedField() const { return feed_; }
  SidebarField* springField() const { return spring_; }
  SidebarSwitchRow* climbRow() const { return climb_; }
  SidebarSwitchRow* finishRow() const { return finish_; }
  QWidget* details() const { return details_; }

 private:
  AllowancesModel model_;
  // The callback captures `this` and reaches model_ when an edit arrives, so it relies on the card
  // staying at one address, which holds because a QWidget cannot be copied or moved.
  SettingFields settingFields_{[this](JobSetting setting, const QString& text) { model_.editText(setting, text); }};
  DocumentController& document_;
  // What the last refresh worked from; empty until the first one, which therefore runs even
  // without `force`.
  std::optional<std::pair<GeneratorSettings, std::int64_t>> shown_;
  SidebarCard* card_ = nullptr;
  SidebarSwitchRow* climb_ = nullptr;
  SidebarSwitchRow* finish_ = nullptr;
  QWidget* details_ = nullptr;
  SidebarField* wall_ = nullptr;
  SidebarField* floor_ = nullptr;
  SidebarField* feed_ = nullptr;
  SidebarField* spring_ = nullptr;
};

// Takes no room unless the operation is a profile.
class TabsLeadInsCard : public QWidget {
 public:
  explicit TabsLeadInsCard(DocumentController& document, QWidget* parent = nullptr);
  void refresh(bool force = false);
  SidebarCard* card() const { return card_; }
  TabsLeadInsModel& model() { return model_; }
  SidebarField* widthField() const { return width_; }
  SidebarField* heightField() const { return height_; }
  SidebarField* countField() const { return count_; }
  SidebarField* lengthField() const { return length_; }
  SidebarSwitchRow* tabsRow() const { return tabs_; }
  SidebarSwitchRow* leadInRow() const { return leadIn_; }

 private:
  TabsLeadInsModel model_;
  SettingFields settingFields_{[this](JobSetting setting, const QString& text) { model_.editText(setting, text); }};
  DocumentController& document_;
  // A copy, not a reference, so that the document's later settings can be compared with it.
  std::optional<GeneratorSettings> shown_;
  SidebarCard* card_ = nullptr;
  SidebarSwitchRow* tabs_ = nullptr;
  SidebarSwitchRow* leadIn_ = nullptr;
  SidebarField* width_ = nullptr;
  SidebarField* height_ = nullptr;
  SidebarField* count_ = nullptr;
  SidebarField* length_ = nullptr;
  QWidget* tabFields_ = nullptr;
};

}  // namespace carvolane::app::sidebar
