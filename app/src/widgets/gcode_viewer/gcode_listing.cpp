/*
 * Turns a program text into line offsets and derives from them, and from the toolpath, what the
 * console shows. The constructor makes the index and, on request, the list of move lines;
 * resolveActiveLine later uses that list to turn the simulation's move index into a line number,
 * and scrollTargetForLine turns the line number into a pixel offset. Line numbers start at 1 while
 * indexes into the listing start at 0. The free functions keep no state.
 */
#include "widgets/gcode_viewer/gcode_listing.hpp"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/number_text.hpp"
#include "domain/models/generation_result.hpp"

namespace carvolane::app {

namespace {

// The highest offset an entry of starts_ can hold. A line feed found before this end starts its
// next line at this value or lower, so the narrowing cast loses nothing.
constexpr std::size_t kMaxIndexed = std::numeric_limits<std::uint32_t>::max();

}  // namespace

GcodeListing::GcodeListing(std::shared_ptr<const std::string> text, bool findMoveLines) : text_(std::move(text)) {
  if (!text_) return;
  const std::string& s = *text_;
  // Offsets are 32-bit to halve the index of a long program; a text beyond
  // that is listed up to it rather than overflowing.
  indexedEnd_ = std::min(s.size(), kMaxIndexed);
  const char* data = s.data();
  const char* end = data + indexedEnd_;
  // Counting first lets starts_ be allocated once at its exact size. The count begins at 1 because
  // a text without a line feed, even an empty one, is one line. "a\nb\n" gives 3 lines, starting
  // at 0, 2 and 4.
  std::size_t lines = 1;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
       ++p) {
    ++lines;
  }
  starts_.reserve(lines);
  starts_.push_back(0);
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
       ++p) {
    starts_.push_back(static_cast<std::uint32_t>(p + 1 - data));
  }
  if (!findMoveLines) return;
  for (std::size_t i = 0; i < starts_.size(); ++i) {
    if (isMoveLine(line(i))) moveLines_.push_back(static_cast<std::uint32_t>(i + 1));
  }
}

std::string_view GcodeListing::line(std::size_t index) const {
  if (!text_ || index >= starts_.size()) return {};
  const std::size_t begin = starts_[index];
  const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : indexedEnd_;
  return std::string_view(*text_).substr(begin, end - begin);
}

bool isMoveLine(std::string_view line) {
  // The last three characters of code seen, so a match never spans a comment
  // boundary into comment text.
  char a = 0, b = 0, c = 0;
  // Only ever 0 or 1: an opening bracket inside a comment is skipped like other text, so the first
  // closing bracket ends the comment.
  int depth = 0;
  for (const char ch : line) {
    if (depth > 0) {
      if (ch == ')') --depth;
      continue;
    }
    if (ch == '(') {
      depth = 1;
      continue;
    }
    if (ch == ';') return false;
    // In "G1 X5" the window holds G, 1 and a blank when X arrives, which matches. In "G01 X5" it
    // holds 0, 1 and a blank, so that spelling is not taken as a move line.
    if (ch == 'X' && a == 'G' && (b == '0' || b == '1') && c == ' ') return true;
    a = b;
    b = c;
    c = ch;
  }
  return false;
}

ConsoleDistances consoleDistances(const std::vector<Move>& moves, double safeZ) {
  const ToolpathMetrics metrics = ToolpathMetrics::calculate(moves, safeZ, 0);
  return ConsoleDistances{metrics.totalCutLength, metrics.totalRapidLength};
}

std::optional<std::int64_t> resolveActiveLine(const ActiveLineQuery& query,
                                              const std::vector<std::uint32_t>& moveLineNumbers) {
  if (query.selectedLine) return query.selectedLine;
  if (query.isImportedProgram) return std::nullopt;
  // Written as a negation so that a time that is not a number also gives no line. At time 0
  // nothing is lit.
  if (!(query.simTime > 0) || !query.hasFrame) return std::nullopt;
  // With 100 moves before the shown operation and 40 in it, frame move 120 becomes index 20. Move
  // 145 becomes 45, which is past the operation: no line, or the last one if no operation follows.
  std::int64_t index = query.frameMoveIndex - query.moveOffset;
  if (query.operationMoves) {
    if (index < 0) return std::nullopt;
    if (index >= *query.operationMoves && !query.isLastOperation) return std::nullopt;
  }
  if (moveLineNumbers.empty()) return std::nullopt;
  const auto last = static_cast<std::int64_t>(moveLineNumbers.size()) - 1;
  // Keeps the lookup in range when the frame index runs past the move lines found, or is negative
  // in a program without an operation count.
  index = std::clamp<std::int64_t>(index, 0, last);
  return moveLineNumbers[static_cast<std::size_t>(index)];
}

std::optional<int> scrollTargetForLine(std::int64_t line, int offset, int viewportHeight, int maxOffset) {
  if (viewportHeight <= 0) return std::nullopt;
  const double top = static_cast<double>(line - 1) * kConsoleRowHeight;
  const double bottom = top + kConsoleRowHeight;
  if (!(top < offset + kConsoleScrollMargin) && !(bottom > offset + viewportHeight - kConsoleScrollMargin)) {
    return std::nullopt;
  }
  const double target = std::clamp(top - 0.25 * viewportHeight, 0.0, static_cast<double>(std::max(0, maxOffset)));
  return static_cast<int>(std::lround(target));
}

std::string exportBaseName(const std::string& name) {
  const auto dot = name.rfind('.');
  // "part.v2.nc" becomes "part.v2", while ".nc" stays whole rather than becoming an empty name.
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string fileNameWithExtension(const std::string& name, const std::string& extension) {
  const QString suffix = QLatin1Char('.') + QString::fromStdString(extension);
  // "part.NC.nc" with extension "nc" loses both endings and comes back as "part.nc".
  QString stem = QString::fromStdString(name);
  while (!suffix.isEmpty() && stem.endsWith(suffix, Qt::CaseInsensitive)) stem.chop(suffix.size());
  return (stem + suffix).toStdString();
}

std::string dashboardExportFileName(const std::optional<std::string>& designFileName,
                                    const std::optional<std::string>& operationName) {
  std::string base = designFileName.value_or("toolpath.svg");
  const auto dot = base.rfind('.');
  // A dot at the very end is no extension and stays. "sign.svg" with the operation "Finish Pass"
  // gives "sign_finish_pass.nc".
  if (dot != std::string::npos && dot + 1 < base.size()) base.erase(dot);
  if (operationName) {
    QString op = QString::fromStdString(*operationName).toLower();
    op.replace(QLatin1Char(' '), QLatin1Char('_'));
    base += '_';
    base += op.toStdString();
  }
  return base + ".nc";
}

std::string operationChoiceLabel(const ReliefOperation& operation) {
  return operation.name + " \u00b7 " + text::shortest_real(operation.settings.tool.diameter) + " mm";
}

std::string staleWarningText(const std::string& action) {
  return "You have modified settings since generating this G-Code. If you " + action +
         " now, it will not include your latest changes. Would you like to proceed anyway?";
}

std::string staleConfirmLabel(const std::string& action) {
  return QString::fromStdString(action).toUpper().toStdString() + " ANYWAY";
}

std::string distanceText(double mm) { return text::fixed(mm, 1) + " mm"; }

}  // namespace carvolane::app
