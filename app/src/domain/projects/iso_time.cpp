/*
 * Converts between ISO-8601 text and microseconds since 1970, leaving the calendar part to
 * civilFromDays and daysFromCivil. Parsing walks the text once from left to right, checks the
 * ranges and subtracts a zone offset, so a time with a zone ends up in UTC and is written with Z.
 * The offset it was read with is not kept.
 */
#include "domain/projects/iso_time.hpp"

#include <chrono>
#include <cstdio>

#include "ground/utils/civil_date.hpp"

namespace carvolane::app {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table. February has 29 days in 2000 and 2024 but 28 in
// 1900.
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  // Takes exactly `count` digits. On failure the digits before the bad one are already consumed,
  // so callers give up instead of trying another form.
  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  bool atDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Reads without a bounds check; call it only after atDigit has returned true.
  int digit() { return text_[pos_++] - '0'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

ProjectTime ProjectTime::nowUtc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return ProjectTime{std::chrono::duration_cast<std::chrono::microseconds>(now).count(), true};
}

std::string formatIsoTime(const ProjectTime& time) {
  std::int64_t days = time.micros / kMicrosPerDay;
  std::int64_t rest = time.micros % kMicrosPerDay;
  // Division truncates toward zero, so times before 1970 can leave a negative rest. For micros =
  // -1 the day goes from 0 to -1 and the rest to 86,399,999,999, giving
  // 1969-12-31T23:59:59.999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  const std::int64_t seconds = rest / kMicrosPerSecond;
  const std::int64_t fraction = rest % kMicrosPerSecond;
  char buffer[64];
  int n =
      std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld", static_cast<long long>(year),
                    month, day, static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                    static_cast<long long>(seconds % 60), static_cast<long long>(fraction / 1000));
  std::string out(buffer, static_cast<std::size_t>(n));
  // A fraction of 125400 gives .125 above and 400 here, hence .125400; 125000 stays .125.
  if (fraction % 1000 != 0) {
    n = std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(fraction % 1000));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (time.hasZone) out += 'Z';
  return out;
}

std::optional<ProjectTime> parseIsoTime(std::string_view text) {
  Reader r(text);
  int year = 0;
  int month = 0;
  int day = 0;
  if (!r.digits(4, year) || !r.take('-') || !r.digits(2, month) || !r.take('-') || !r.digits(2, day)) {
    return std::nullopt;
  }
  // The month is tested first because daysInMonth indexes with it; 2026-02-29 is refused here.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month)) {
    return std::nullopt;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t fraction = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  // A bare date is midnight without a zone.
  if (!r.done()) {
    if (!r.take('T') && !r.take('t') && !r.take(' ')) return std::nullopt;
    if (!r.digits(2, hour) || !r.take(':') || !r.digits(2, minute)) return std::nullopt;
    if (r.take(':')) {
      if (!r.digits(2, second)) return std::nullopt;
      if (r.take('.') || r.take(',')) {
        if (!r.atDigit()) return std::nullopt;
        int count = 0;
        while (r.atDigit()) {
          const int d = r.digit();
          // Digits seven to nine are dropped, not rounded, and a tenth is refused. The loop after
          // this one pads short fractions: .5 becomes 500000.
          if (++count > 9) return std::nullopt;
          if (count <= 6) fraction = fraction * 10 + d;
        }
        for (; count < 6; ++count) fraction *= 10;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (r.take('Z') || r.take('z')) {
      hasZone = true;
    } else if (r.peek('+') || r.peek('-')) {
      const bool negative = r.peek('-');
      r.take(negative ? '-' : '+');
      int oh = 0;
      int om = 0;
      if (!r.digits(2, oh)) return std::nullopt;
      if (!r.done()) {
        r.take(':');
        if (!r.digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      hasZone = true;
      offsetMinutes = std::int64_t{negative ? -1 : 1} * (oh * 60 + om);
    }
    if (!r.done()) return std::nullopt;
  }
  // 09:30+02:00 has an offset of 120 minutes and becomes 07:30 UTC; a result before midnight
  // simply falls on the previous day.
  const std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86'400 +
                               std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second - offsetMinutes * 60;
  return ProjectTime{seconds * kMicrosPerSecond + fraction, hasZone};
}

}  // namespace carvolane::app
