#pragma once

// What the spindle and coolant, allowances and finishing, and tabs and
// lead-ins cards show and write, apart from their widgets.

#include <array>
#include <optional>

#include <QString>

#include "controllers/document_controller.hpp"
#include "widgets/sidebar/setting_texts.hpp"

namespace carvolane::app::sidebar {

// The tracked-text rule of the cards: a text is replaced only when the stored
// value moved since the previous rebuild and the text does not already read
// as the new value. `whole` reads and writes whole-number digits.
bool syncTrackedText(QString& text, std::optional<double> previous, double value, bool whole = false);

class SpindleCoolantModel {
 public:
  explicit SpindleCoolantModel(DocumentController& document);
  const GeneratorSettings& settings() const;
  bool hasFinishingTool() const;
  double finishingDelay() const;
  // The delay text rule: left alone when it reads as the value, else the
  // value rounded to whole seconds.
  static bool syncDelayText(QString& text, double value);
  void editDelay(const QString& text);
  void editFinishingDelay(const QString& text);
  void setReverse(bool reverse);
  void setCoolant(CoolantType coolant);
  QString summary() const;

 private:
  DocumentController& document_;
};

class AllowancesModel {
 public:
  explicit AllowancesModel(DocumentController& document);
  const GeneratorSettings& settings() const;
  bool hiddenForRelief() const;
  bool shown() const;
  bool showsClimb() const;
  bool singleAxialField() const;
  QString floorLabel() const;
  QString text(JobSetting setting) const { return settingTexts_.text(setting); }
  // A user's edit; each writes every text as it stands.
  void editText(JobSetting setting, const QString& text);
  // Returns true when a text changed.
  bool sync();
  void setTextsFromDocument();
  void triggerUpdate();
  void setClimb(bool on);
  void setFinishPass(bool on);
  QString summary() const;

 private:
  DocumentController& document_;
  SettingTexts settingTexts_{jobSettingsOn(JobSettingCard::allowancesFinishing)};
  std::optional<GeneratorSettings> previous_;
};

class TabsLeadInsModel {
 public:
  explicit TabsLeadInsModel(DocumentController& document);
  const GeneratorSettings& settings() const;
  bool shown() const;
  QString text(JobSetting setting) const { return settingTexts_.text(setting); }
  // A user's edit; each writes every text as it stands.
  void editText(JobSetting setting, const QString& text);
  bool sync();
  void setTextsFromDocument();
  void triggerUpdate();
  void setUseTabs(bool on);
  void setUseLeadIn(bool on);
  QString summary() const;

 private:
  DocumentController& document_;
  SettingTexts settingTexts_{jobSettingsOn(JobSettingCard::tabsLeadIns)};
  std::optional<GeneratorSettings> previous_;
};

}  // namespace carvolane::app::sidebar
