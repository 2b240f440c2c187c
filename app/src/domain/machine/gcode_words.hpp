#pragma once

// The one word scanner of the job checks: letters followed by a number, found
// left to right in an upper-case block, without a regular expression (a 50 MB
// program runs through it once per block).

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace carvolane::machine {

struct GcodeWord {
  char letter = 0;
  // The number as written, sign included ("-1.5", "03", ".5").
  QByteArrayView number;
  double value = 0;
  qsizetype start = 0;  // offset of the letter in the block
  qsizetype end = 0;    // one past the number
};

// Every letter A–Z directly followed by [+-]? then digits with an optional
// fraction, or a point and digits. A number too long for a double reads as
// an infinity of its sign.
std::vector<GcodeWord> scanWords(QByteArrayView block);
void scanWords(QByteArrayView block, std::vector<GcodeWord>& out);

// The value of a number as the scanner reads it.
double gcodeNumberValue(QByteArrayView number);

// A G number in its shortest form: G00 is "0", G017 "17", G038.20 "38.2".
QString normalizedGNumber(double value);

// The value of the last word of `letter`, if any.
std::optional<double> lastValue(const std::vector<GcodeWord>& words, char letter);
bool hasWord(const std::vector<GcodeWord>& words, char letter);
// A G or M word whose value is exactly `number` (G38.2, M3).
bool hasCode(const std::vector<GcodeWord>& words, char letter, double number);

// Four decimals with trailing zeros and a bare point removed: the numbers of
// recovery lines (5, 10.5, 0.125).
QString recoveryNumber(double value);

}  // namespace carvolane::machine
