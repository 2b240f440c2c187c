/*
 * Picks letter-number words out of an upper-case block and reads their values. scanWords walks the
 * block once, numberLength finds where each number stops, and gcodeNumberValue turns that slice
 * into a double. The lookups work on the finished list: lastValue walks it backwards, while
 * hasWord and hasCode stop at the first match. A word's number is a view into the block, so the
 * block's bytes must outlive the list wherever that text is still read.
 */
#include "domain/machine/gcode_words.hpp"

#include "common/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace carvolane::machine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the number starting at `i`, or 0 when none starts there.
qsizetype numberLength(QByteArrayView s, qsizetype i) {
  const qsizetype begin = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const qsizetype digitsStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  // Digits may end in a bare point, so "5." has length 2, while a sign or a point alone falls
  // through to 0.
  if (i > digitsStart) {
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && isDigit(s[i])) ++i;
    }
    return i - begin;
  }
  if (i < s.size() && s[i] == '.' && i + 1 < s.size() && isDigit(s[i + 1])) {
    i += 2;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i - begin;
  }
  return 0;
}

}  // namespace

double gcodeNumberValue(QByteArrayView text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool negative = false;
  // from_chars accepts no leading plus, so the sign is taken off here and applied again on return.
  if (first < last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Too large overflows to an infinity; too small underflows to zero.
    bool allZeroOrPoint = true;
    bool beforePoint = true;
    bool bigInteger = false;
    for (const char* p = first; p < last; ++p) {
      if (*p == '.') {
        beforePoint = false;
      } else if (*p != '0') {
        allZeroOrPoint = false;
        if (beforePoint) bigInteger = true;
      }
    }
    // from_chars leaves value unset on a range error, so the digits decide: 1 followed by 400
    // zeros has a nonzero digit before the point and becomes infinity.
    value = (allZeroOrPoint || !bigInteger) ? 0.0 : std::numeric_limits<double>::infinity();
  }
  (void)ptr;
  return negative ? -value : value;
}

void scanWords(QByteArrayView block, std::vector<GcodeWord>& out) {
  out.clear();
  qsizetype i = 0;
  while (i < block.size()) {
    const char c = block[i];
    if (c >= 'A' && c <= 'Z') {
      const qsizetype n = numberLength(block, i + 1);
      if (n > 0) {
        GcodeWord word;
        word.letter = c;
        word.number = block.sliced(i + 1, n);
        word.value = gcodeNumberValue(word.number);
        word.start = i;
        word.end = i + 1 + n;
        out.push_back(word);
        i = word.end;
        continue;
      }
    }
    // A letter without a number is skipped alone, so "GX5" still yields X5.
    ++i;
  }
}

std::vector<GcodeWord> scanWords(QByteArrayView block) {
  std::vector<GcodeWord> words;
  scanWords(block, words);
  return words;
}

// Minus zero compares equal to zero and is replaced, so "G-0" gives "0" and not "-0".
QString normalizedGNumber(double value) { return QString::fromStdString(text::shortest(value == 0 ? 0.0 : value)); }

std::optional<double> lastValue(const std::vector<GcodeWord>& words, char letter) {
  // NOLINTNEXTLINE(modernize-loop-convert): the last word of a letter wins, so the walk starts at the end
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (it->letter == letter) return it->value;
  }
  return std::nullopt;
}

bool hasWord(const std::vector<GcodeWord>& words, char letter) {
  for (const GcodeWord& w : words) {
    if (w.letter == letter) return true;
  }
  return false;
}

bool hasCode(const std::vector<GcodeWord>& words, char letter, double number) {
  for (const GcodeWord& w : words) {
    if (w.letter == letter && w.value == number) return true;
  }
  return false;
}

QString recoveryNumber(double value) { return QString::fromStdString(text::fixed_trimmed(value, 4)); }

}  // namespace carvolane::machine
