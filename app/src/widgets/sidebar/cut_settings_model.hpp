#pragma once

// What the cut settings card shows and writes, apart from its widgets: the
// grouping of profile types into the five operations a user picks from, the
// texts kept in step with the document (one per job setting it shows, and the
// relief's grid spacing), the text update with the settings' blank values and
// the relief bounds, the choice writes, the relief machining fields
// with their range messages, and the summary.

#include <array>
#include <optional>
#include <set>

#include <QString>

#include "controllers/document_controller.hpp"
#include "domain/models/job_settings.hpp"
#include "widgets/sidebar/setting_texts.hpp"

namespace carvolane::app::sidebar {

enum class MainOperation { profile, pocket, vCarve, inlay, prismCarve };

MainOperation mainOperationOf(ProfileType type);
ProfileType profileTypeOf(MainOperation operation);
QString mainOperationLabel(MainOperation operation);

QString profileName(const GeneratorSettings& settings);
QString pocketStrategyName(PocketStrategy strategy);

class CutSettingsModel {
 public:
  // Without a document: the start settings, and edits go nowhere.
  explicit CutSettingsModel(DocumentController* document);

  const GeneratorSettings& settings() const;
  bool isRelief() const;
  // None for a vector design, or when the relief cannot be read.
  std::optional<ReliefDefinition> relief() const;

  QString text(JobSetting setting) const { return texts_.text(setting); }
  QString gridSpacingText() const { return gridSpacing_; }
  // The user's edit of a setting's text; runs the text update (the grid
  // spacing goes through editRelief).
  void editText(JobSetting setting, const QString& text);

  // Brings the texts in step with the document; true when one changed.
  bool sync();
  // The settings' texts read, a blank one as its row's blank value, and
  // written together.
  void triggerUpdate();

  // ---- Choices ----
  void setDepthPassOrder(DepthPassOrder order);
  void chooseOperation(MainOperation operation);
  void setProfileType(ProfileType type);
  void setEntry(PocketEntry entry);
  void setStrategy(PocketStrategy strategy);
  void setDirection(PocketDirection direction);
  void setBidirectional(bool on);

  // ---- Relief ----
  ReliefStrategy shownReliefStrategy() const;
  bool reliefIsHeightmap() const;
  bool reliefHasFinishing() const;
  bool reliefCrossFinish() const;
  void chooseReliefStrategy(std::optional<ReliefStrategy> strategy);
  void setCrossFinish(bool on);
  // A relief field's edit, kept as the text the parameter shares (stepover
  // and angle are the settings' own); true when its error state changed.
  bool editRelief(ReliefMachiningParameter parameter, const QString& text);
  std::optional<QString> reliefError(ReliefMachiningParameter parameter) const;

  QString summary() const;

 private:
  QString reliefText(ReliefMachiningParameter parameter) const;
  void setReliefText(ReliefMachiningParameter parameter, const QString& text);
  void write(const GeneratorSettings& next);

  DocumentController* document_;
  GeneratorSettings fallback_;
  // The texts of the settings on this card; the text update writes them all.
  SettingTexts texts_{jobSettingsOn(JobSettingCard::cutSettings)};
  QString gridSpacing_;
  std::optional<GeneratorSettings> lastSynced_;
  std::optional<double> lastGridSpacing_;
  std::set<ReliefMachiningParameter> invalid_;
};

}  // namespace carvolane::app::sidebar
