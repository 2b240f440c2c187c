/*
 * Keeps one editable text per job setting and converts between those texts and the numbers in a
 * settings record. The constructor fixes which settings are held and their order. Numbers come in
 * through sync or setFromDocument and go back out through writeInto. Asking for a setting that was
 * not given to the constructor throws.
 */
#include "widgets/sidebar/setting_texts.hpp"

#include <algorithm>
#include <stdexcept>

#include "ground/utils/decimal_text.hpp"
#include "widgets/sidebar/field_text.hpp"
#include "widgets/sidebar/machining_cards_model.hpp"

namespace carvolane::app::sidebar {

namespace {

bool whole(const JobSettingRow& row) { return row.member.kind() == JobSettingKind::count; }

// The cast drops any fraction, so a count of 3.7 would show as 3.
QString shownText(const JobSettingRow& row, double value) {
  return whole(row) ? QString::number(static_cast<long long>(value)) : plainNumberText(value);
}

}  // namespace

SettingTexts::SettingTexts(const std::vector<JobSetting>& settings) {
  texts_.reserve(settings.size());
  for (JobSetting setting : settings)
    texts_.emplace_back(setting, shownText(jobSetting(setting), jobSetting(setting).start));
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
    const JobSettingRow& row = jobSetting(setting);
    // The |= does not short-circuit, so every text is brought up to date even after an earlier one
    // has changed.
    changed |= syncTrackedText(text, previous ? std::optional<double>(row.member.get(*previous)) : std::nullopt,
                               row.member.get(now), whole(row));
  }
  return changed;
}

void SettingTexts::setFromDocument(const GeneratorSettings& settings) {
  for (auto& [setting, text] : texts_) text = shownText(jobSetting(setting), jobSetting(setting).member.get(settings));
}

void SettingTexts::writeInto(GeneratorSettings& next) const {
  for (const auto& [setting, text] : texts_) {
    const JobSettingRow& row = jobSetting(setting);
    if (whole(row)) {
      // "-1" must never wrap to 4294967295 in the unsigned setting.
      const std::optional<std::int64_t> typed = readWholeNumber(text);
      // Clamped as a double before it is stored: with a range from 1 to 50, "-1" becomes 1 and
      // "80" becomes 50. A text that does not read as a whole number takes the blank value, which
      // is not clamped.
      row.member.set(next,
                     typed ? std::clamp(static_cast<double>(*typed), row.range.minimum, row.cardMaximum) : row.blank);
    } else {
      // Decimals are not clamped here, unlike counts.
      row.member.set(next, readDecimal(text).value_or(row.blank));
    }
  }
}

QString& SettingTexts::slot(JobSetting setting) {
  for (auto& [shown, text] : texts_) {
    if (shown == setting) return text;
  }
  throw std::logic_error("the card shows no text for this setting");
}

}  // namespace carvolane::app::sidebar
