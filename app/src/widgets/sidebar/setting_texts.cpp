#include "widgets/sidebar/setting_texts.hpp"

#include <stdexcept>

#include "ground/utils/decimal_text.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/machining_cards_model.hpp"

namespace carvolane::app::sidebar {

SettingTexts::SettingTexts(std::vector<JobSetting> settings) {
  texts_.reserve(settings.size());
  for (JobSetting setting : settings) texts_.emplace_back(setting, plainNumberText(jobSetting(setting).start));
}

QString SettingTexts::text(JobSetting setting) const {
  for (const auto& [shown, text] : texts_) {
    if (shown == setting) return text;
  }
  throw std::logic_error("the card shows no text for this setting");
}

void SettingTexts::setText(JobSetting setting, const QString& text) { slot(setting) = text; }

bool SettingTexts::sync(const GeneratorSettings& now, const std::optional<GeneratorSettings>& previous) {
  bool changed = false;
  for (auto& [setting, text] : texts_) {
    const auto member = jobSetting(setting).member;
    changed |= syncTrackedText(text, previous ? std::optional<double>((*previous).*member) : std::nullopt, now.*member);
  }
  return changed;
}

void SettingTexts::setFromDocument(const GeneratorSettings& settings) {
  for (auto& [setting, text] : texts_) text = plainNumberText(settings.*jobSetting(setting).member);
}

void SettingTexts::writeInto(GeneratorSettings& next) const {
  for (const auto& [setting, text] : texts_) {
    const JobSettingRow& row = jobSetting(setting);
    next.*row.member = readDecimal(text).value_or(row.blank);
  }
}

QString& SettingTexts::slot(JobSetting setting) {
  for (auto& [shown, text] : texts_) {
    if (shown == setting) return text;
  }
  throw std::logic_error("the card shows no text for this setting");
}

}  // namespace carvolane::app::sidebar
