#include "ground/utils/decimal_text.hpp"

#include <QString>
#include <charconv>
#include <cmath>
#include <system_error>

namespace carvolane::app {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Checks the whole text against the accepted grammar before any conversion,
// since from_chars alone would take "inf", "nan" and stop early on "1,5".
bool isDecimalForm(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  std::size_t mantissaDigits = 0;
  while (i < n && isDigit(text[i])) {
    ++i;
    ++mantissaDigits;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) {
      ++i;
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) {
      ++i;
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

// Field texts are short; anything longer than this is not a number anyone
// typed and is refused before it is scanned.
constexpr std::size_t kMaxTextLength = 400;

// Takes a leading sign off `text`; true for a minus.
bool takeSign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

}  // namespace

std::optional<double> readDecimal(std::string_view text) {
  if (text.size() > kMaxTextLength) return std::nullopt;
  text = trimmed(text);
  const bool negative = takeSign(text);
  if (!isDecimalForm(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> readDecimal(const QString& text) {
  if (text.size() > static_cast<qsizetype>(kMaxTextLength)) return std::nullopt;
  // A pasted value often brings a no-break or other Unicode space along.
  return readDecimal(std::string_view(text.trimmed().toStdString()));
}

std::optional<std::int64_t> readWholeNumber(std::string_view text) {
  if (text.size() > kMaxTextLength) return std::nullopt;
  text = trimmed(text);
  const bool negative = takeSign(text);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive + 1) return std::nullopt;
  if (magnitude == kMaxPositive + 1) return INT64_MIN;
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> readWholeNumber(const QString& text) {
  if (text.size() > static_cast<qsizetype>(kMaxTextLength)) return std::nullopt;
  return readWholeNumber(std::string_view(text.trimmed().toStdString()));
}

}  // namespace carvolane::app
