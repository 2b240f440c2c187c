#pragma once

// What the G-code console computes from a program and its toolpath, kept
// apart from the widgets so every rule can be checked without a window: the
// listing (the text kept once, with the start of every line), the lines that
// carry toolpath moves, the cut and travel distances, the line the simulation
// has reached, the scroll jump that brings it into view, and the texts and
// file names the console shows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/types.hpp"

namespace carvolane::app {

// ---- The listing ----

// A program split at every line feed without copying it: a text ending in a
// line feed has a last, empty line, and a carriage return before a line feed
// stays part of its line. Built once per new text; reading a line is O(1).
class GcodeListing {
 public:
  GcodeListing() = default;
  // With `findMoveLines`, the lines whose code (comments left out) holds
  // "G0 X" or "G1 X" are noted: the writer puts exactly one such line per
  // toolpath move, in move order.
  GcodeListing(std::shared_ptr<const std::string> text, bool findMoveLines);

  bool hasText() const { return text_ != nullptr; }
  const std::shared_ptr<const std::string>& text() const { return text_; }
  std::size_t lineCount() const { return starts_.size(); }
  // Index from 0; an index past the end reads as an empty line.
  std::string_view line(std::size_t index) const;
  // Ascending line numbers from 1.
  const std::vector<std::uint32_t>& moveLineNumbers() const { return moveLines_; }

 private:
  std::shared_ptr<const std::string> text_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> moveLines_;
  std::size_t indexedEnd_ = 0;  // the text is indexed up to here (4 GiB at most)
};

// Whether the line's code, outside "( ... )" and after no ";", holds "G0 X"
// or "G1 X". Comments are skipped so that a tool named "G1 X-bit" in the
// header cannot shift every later move by one line.
bool isMoveLine(std::string_view line);

// ---- Distances ----

struct ConsoleDistances {
  double cut = 0;    // mm
  double rapid = 0;  // mm
  bool operator==(const ConsoleDistances&) const = default;
};

// The statistics strip's cut and rapid figures (ToolpathMetrics), so the
// console and the strip never disagree.
ConsoleDistances consoleDistances(const std::vector<Move>& moves, double safeZ);

// ---- The line the simulation has reached ----

struct ActiveLineQuery {
  std::optional<std::int64_t> selectedLine;  // the preview's, wins when set
  bool isImportedProgram = false;            // then only the selected line counts
  double simTime = 0;
  bool hasFrame = false;
  std::int64_t frameMoveIndex = 0;  // over every operation of the job
  // For a job of several operations: the moves of the operations before the
  // shown one, and the shown one's own move count. A frame outside the shown
  // operation has no line in its program; past the end of the last operation
  // the last line stays lit.
  std::int64_t moveOffset = 0;
  std::optional<std::int64_t> operationMoves;
  bool isLastOperation = true;
};

std::optional<std::int64_t> resolveActiveLine(const ActiveLineQuery& query,
                                              const std::vector<std::uint32_t>& moveLineNumbers);

// ---- Scrolling ----

inline constexpr int kConsoleRowHeight = 18;
inline constexpr int kConsoleScrollMargin = 36;

// The offset to jump to so that `line` (from 1) shows a quarter of the
// viewport below the top, clamped to 0 ... maxOffset; none while the line
// already lies in the band 36 px inside both edges, or without a viewport.
std::optional<int> scrollTargetForLine(std::int64_t line, int offset, int viewportHeight, int maxOffset);

// ---- Names and texts ----

// `name` cut before its last dot unless that dot is its first character.
std::string exportBaseName(const std::string& name);
// Every trailing ".<extension>" (any letter case) removed, then one appended.
std::string fileNameWithExtension(const std::string& name, const std::string& extension);
// The suggested name of a generated program: the design's file name
// ("toolpath.svg" without one) less its last extension, "_" and the shown
// operation's name in lower case with blanks as "_" for a job of several
// operations, then ".nc".
std::string dashboardExportFileName(const std::optional<std::string>& designFileName,
                                    const std::optional<std::string>& operationName);
// "<name> · <tool diameter> mm", the diameter as the shortest real (6.0, 3.175).
std::string operationChoiceLabel(const ReliefOperation& operation);
std::string staleWarningText(const std::string& action);
std::string staleConfirmLabel(const std::string& action);
std::string distanceText(double mm);

}  // namespace carvolane::app
