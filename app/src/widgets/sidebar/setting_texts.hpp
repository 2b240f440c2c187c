#pragma once

// The texts of the job settings a card shows, one per setting, apart from any
// widget: kept in step with the document by the tracked-text rule and written
// back, a text that does not read as a number as its row's blank value.

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "domain/models/job_settings.hpp"

namespace carvolane::app::sidebar {

class SettingTexts {
 public:
  // Each text starts as its row's start value.
  explicit SettingTexts(const std::vector<JobSetting>& settings);

  QString text(JobSetting setting) const;
  void setText(JobSetting setting, const QString& text);

  // The tracked-text rule for every text; true when one changed.
  bool sync(const GeneratorSettings& now, const std::optional<GeneratorSettings>& previous);
  void setFromDocument(const GeneratorSettings& settings);
  void writeInto(GeneratorSettings& next) const;

 private:
  QString& slot(JobSetting setting);

  std::vector<std::pair<JobSetting, QString>> texts_;
};

}  // namespace carvolane::app::sidebar
