#pragma once

// The options of a card field that shows one job setting: its label and unit
// are the setting's own; and a card's set of such fields.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "domain/models/job_settings.hpp"
#include "widgets/sidebar/sidebar_controls.hpp"

namespace carvolane::app::sidebar {

inline QString settingText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline FieldOptions settingFieldOptions(JobSetting setting, const QString& help, bool allowSign) {
  const JobSettingRow& row = jobSetting(setting);
  return FieldOptions{settingText(row.label), settingText(row.unit), help, allowSign,
                      row.member.kind() == JobSettingKind::decimal};
}

// The fields of a card that show job settings, one per setting: each built
// from its row, each user edit handed to `edit`, all shown from one source.
class SettingFields {
 public:
  using Edit = std::function<void(JobSetting, const QString&)>;
  explicit SettingFields(Edit edit) : edit_(std::move(edit)) {}
  SettingFields(const SettingFields&) = delete;
  SettingFields& operator=(const SettingFields&) = delete;

  SidebarField* add(JobSetting setting, const FieldOptions& options, QWidget* owner) {
    auto* field = new SidebarField(options, owner);
    fields_.emplace_back(field, setting);
    field->onChanged = [this, field, setting] { edit_(setting, field->text()); };
    return field;
  }
  SidebarField* add(JobSetting setting, const QString& help, QWidget* owner) {
    return add(setting, settingFieldOptions(setting, help, false), owner);
  }
  // Each field shows text(its setting).
  template <class Text>
  void show(Text text) const {
    for (const auto& [field, setting] : fields_) field->setText(text(setting));
  }

 private:
  Edit edit_;
  std::vector<std::pair<SidebarField*, JobSetting>> fields_;
};

}  // namespace carvolane::app::sidebar
