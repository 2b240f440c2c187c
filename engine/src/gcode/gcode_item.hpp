#pragma once

// One planned line of a generated program. The writer plans the whole program
// as a list of these, checks the list, and only then renders it as text.

#include <string>

namespace carvolane {

enum class GcodeItemKind {
  comment,    // a header comment: `text`
  setupLine,  // a modal setup line: the fixed `text`
  retract,    // straight rapid to `z` (always safe Z)
  rapidXY,    // rapid to `x`, `y` at the current (safe) height
  cut,        // feed move to `x`, `y`, `z` at `feed`, with `mark`
  spindleOn,  // `counterClockwise`, `value` = speed
  dwell,      // `value` = seconds
  coolantOn,  // `flood` or mist
  coolantOff,
  spindleOff,
  programEnd,
};

enum class CutMark { plain, tab, lead };

struct GcodeItem {
  GcodeItemKind kind = GcodeItemKind::comment;
  std::string text;
  double x = 0;
  double y = 0;
  double z = 0;
  double feed = 0;
  double value = 0;
  CutMark mark = CutMark::plain;
  bool counterClockwise = false;
  bool flood = false;
};

}  // namespace carvolane
