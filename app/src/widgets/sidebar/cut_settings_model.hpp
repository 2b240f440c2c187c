#pragma once

// What the cut settings card shows and writes, apart from its widgets: the
// grouping of profile types into the five operations a user picks from, the
// seven texts kept in step with the document, the text update with its
// defaults and relief bounds, the choice writes, the relief machining fields
// with their range messages, and the summary.

#include <array>
#include <optional>
#include <set>

#include <QString>

#include "controllers/document_controller.hpp"

namespace carvolane::app::sidebar {

enum class MainOperation { profile, pocket, vCarve, inlay, prismCarve };

MainOperation mainOperationOf(ProfileType type);
ProfileType profileTypeOf(MainOperation operation);
QString mainOperationLabel(MainOperation operation);

QString profileName(const GeneratorSettings& settings);
QString pocketStrategyName(PocketStrategy strategy);

class CutSettingsModel {
 public:
  // The card's own texts, in this order.
  enum Text { cutDepth, passDepth, stepover, angle, previousTool, inlayClearance, gridSpacing, textCount };

  explicit CutSettingsModel(DocumentController* document);

  const GeneratorSettings& settings() const;
  bool isRelief() const;
  // None for a vector design, or when the relief cannot be read.
  std::optional<ReliefDefinition> relief() const;

  QString text(Text which) const { return texts_[which]; }
  // The user's edit of a text; runs the text update for the six settings
  // texts (the grid spacing goes through editRelief).
  void editText(Text which, const QString& text);

  // Brings the texts in step with the document; returns the texts that changed.
  std::set<Text> sync();
  // The six settings texts read with their defaults and written together.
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
  // A relief field's edit; true when its error state changed.
  bool editRelief(ReliefMachiningParameter parameter, Text which, const QString& text);
  std::optional<QString> reliefError(ReliefMachiningParameter parameter) const;

  QString summary() const;

 private:
  void write(const GeneratorSettings& next);

  DocumentController* document_;
  GeneratorSettings fallback_;
  std::array<QString, textCount> texts_;
  std::optional<GeneratorSettings> lastSynced_;
  std::optional<double> lastGridSpacing_;
  std::set<ReliefMachiningParameter> invalid_;
};

}  // namespace carvolane::app::sidebar
