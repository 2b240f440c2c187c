#pragma once

// The options of a card field that shows one job setting: its label and unit
// are the setting's own.

#include <string_view>

#include <QString>

#include "models/job_settings.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {

inline QString settingText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline FieldOptions settingFieldOptions(JobSetting setting, const QString& help, bool allowSign) {
  const JobSettingRow& row = jobSetting(setting);
  return FieldOptions{settingText(row.label), settingText(row.unit), help, allowSign, true};
}

}  // namespace carvolane::app::sidebar
