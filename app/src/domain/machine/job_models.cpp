/*
 * Keeps a job's blocks as slices of one byte buffer and puts check results into words. Appending a
 * block writes its bytes and its reference together, and reading slices the buffer through that
 * reference, so both must change in step. Ranges are plain values whose operations return a new
 * range.
 */
#include "domain/machine/job_models.hpp"

#include "common/number_text.hpp"

#include <algorithm>

namespace carvolane::machine {

// Characters outside Latin-1 do not survive the conversion; the added LF is what text() chops off
// again.
CncBlock CncBlock::fromText(int sourceLine, const QString& text) { return {sourceLine, text.toLatin1() + '\n'}; }

AxisRange AxisRange::include(double value) const { return {std::min(min, value), std::max(max, value)}; }

AxisRange AxisRange::unite(const AxisRange& other) const {
  return {std::min(min, other.min), std::max(max, other.max)};
}

// The view points into blockData and is good only until that buffer changes; the index is not
// checked.
QByteArrayView CncJob::blockBytes(qsizetype i) const {
  const BlockRef& ref = blockRefs[static_cast<std::size_t>(i)];
  return QByteArrayView(blockData).sliced(ref.offset, ref.length);
}

CncBlock CncJob::block(qsizetype i) const { return {blockSourceLine(i), blockBytes(i).toByteArray()}; }

void CncJob::appendBlock(int sourceLine, QByteArrayView text) {
  // Taken before the append, so it is the block's start: "G1 X5" in an empty buffer gets offset 0
  // and length 6, and the next block starts at 6.
  const qsizetype offset = blockData.size();
  blockData.append(text.data(), text.size());
  blockData.append('\n');
  blockRefs.push_back({offset, static_cast<int>(text.size() + 1), sourceLine});
}

bool CncJob::isValid() const {
  return std::none_of(issues.begin(), issues.end(),
                      [](const ValidationIssue& i) { return i.severity == ValidationSeverity::error; });
}

int CncJob::warningCount() const {
  return static_cast<int>(std::count_if(issues.begin(), issues.end(), [](const ValidationIssue& i) {
    return i.severity == ValidationSeverity::warning;
  }));
}

QString valueName(BoundsCheckStatus value) {
  switch (value) {
    case BoundsCheckStatus::within: return QStringLiteral("within");
    case BoundsCheckStatus::exceeds: return QStringLiteral("exceeds");
    case BoundsCheckStatus::unchecked: return QStringLiteral("unchecked");
  }
  return {};
}

QString BoundsViolation::description() const {
  if (size) {
    const auto fixedSize = [](double v, int d) { return QString::fromStdString(text::fixed_ties_away(v, d)); };
    return valueName(axis).toUpper() + QStringLiteral(" spans ") + fixedSize(value, 2) + QStringLiteral(" mm, ") +
           fixedSize(value - travel.max, 2) + QStringLiteral(" mm more than its ") + fixedSize(travel.max, 1) +
           QStringLiteral(" mm travel.");
  }
  // Travel -300 to 0 with a value of -310.5 gives an excess of 10.5.
  const double excess = value > travel.max ? value - travel.max : travel.min - value;
  const auto fixed = [](double v, int d) { return QString::fromStdString(text::fixed_ties_away(v, d)); };
  return valueName(axis).toUpper() + QStringLiteral(" reaches ") + fixed(value, 2) + QStringLiteral(" mm (machine), ") +
         fixed(excess, 2) + QStringLiteral(" mm beyond the ") + fixed(travel.min, 1) + QStringLiteral(" to ") +
         fixed(travel.max, 1) + QStringLiteral(" mm travel.");
}

}  // namespace carvolane::machine
