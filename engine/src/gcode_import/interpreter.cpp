/*
 * Turns G-code text into a flat list of straight motions, dwells and state records, with running
 * time and extents. interpret_gcode feeds one line at a time through LineCursor and
 * parse_gcode_block to evaluate_block, which updates the InterpreterState carried between blocks
 * and appends its results through push_program_motion. Arcs become chords in arc_motions before
 * they are appended. The first refused line ends the reading with a diagnostic, and motions
 * gathered up to there stay in the program. Stored positions and feeds are in millimetres,
 * whatever units the text uses.
 */
#include "gcode_import/interpreter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/number_text.hpp"
#include "gcode_import/block_parser.hpp"
#include "wire/reader.hpp"

namespace carvolane {
namespace {

// Compared after unit conversion, so in inch mode the largest coordinate is about 39,370 inches.
// The feed limit works the same way.
constexpr double kMaxCoordinate = 1'000'000.0;
constexpr double kMaxFeed = 1'000'000.0;
constexpr double kMaxSpindle = 1'000'000.0;
constexpr double kMaxDwellSeconds = 86'400.0;
constexpr double kInchFactor = 25.4;

// Cuts a text into lines at line feeds; a carriage return before the line
// feed belongs to the line end, and a final line feed makes no empty line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // Returns false at the end of the text. An empty line inside the text is still returned, so the
  // caller's line count matches the source: "G0\r\n\nM2" gives "G0", "" and "M2". The views point
  // into the text, which must outlive them.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t lf = text_.find('\n', pos_);
    std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
    std::size_t content_end = end;
    if (lf != std::string_view::npos && content_end > pos_ && text_[content_end - 1] == '\r') {
      --content_end;
    }
    line = text_.substr(pos_, content_end - pos_);
    pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class MotionMode { none, rapid, linear, clockwise, counterClockwise };

// What carries over from one block to the next. It starts in absolute millimetres and rapid mode,
// so axis words before the first motion G word move as rapids.
struct InterpreterState {
  ProgramPoint position;
  // Factor from program units to millimetres: 1 after G21, 25.4 after G20.
  double units = 1.0;
  bool incremental = false;
  // G80 sets this to none, after which axis words are refused until another motion code.
  MotionMode mode = MotionMode::rapid;
  // Already in millimetres per minute, so a later G20 or G21 does not rescale it. Zero means no F
  // word has been read yet, and cutting moves are refused.
  double feed = 0.0;
  // Remembered while the spindle is off, so "S1000" on one line and "M3" on a later one work
  // together.
  double spindleSpeed = 0.0;
  bool spindleOn = false;
  bool coolantOn = false;
  bool ended = false;
};

// The words of one block gathered by letter (each letter but G, M, N and O
// occurs at most once, which the block parser guarantees). One is kept for
// the whole program so that its lists keep their memory.
struct BlockWords {
  std::array<std::optional<double>, 26> value{};
  std::vector<double> g;
  std::vector<double> m;

  void clear() {
    value.fill(std::nullopt);
    g.clear();
    m.clear();
  }

  // The letter must be A to Z, as the index is not checked. G and M slots stay empty because those
  // words go to the lists.
  const std::optional<double>& operator[](char letter) const { return value[static_cast<std::size_t>(letter - 'A')]; }
};

// Tests whether the word is present, not its value: X0 counts.
bool has_axis_or_arc_word(const BlockWords& w) { return w['X'] || w['Y'] || w['Z'] || w['I'] || w['J'] || w['R']; }

double current_spindle(const InterpreterState& s) { return s.spindleOn ? s.spindleSpeed : 0.0; }

// A record of no length and no duration at the current position. Dwells and straight moves start
// from it and overwrite what differs.
ProgramMotion motion_at(const InterpreterState& s, ProgramMotionKind kind, std::uint32_t line) {
  ProgramMotion m;
  m.from = s.position;
  m.to = s.position;
  m.kind = kind;
  m.feedRate = 0.0;
  m.spindleSpeed = current_spindle(s);
  m.coolantOn = s.coolantOn;
  m.duration = 0.0;
  m.line = line;
  return m;
}

double distance3(const ProgramPoint& a, const ProgramPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Rates are per minute and durations in seconds: 100 mm at 600 mm/min takes 100 / 600 * 60 = 10 s.
// A cutting move needs s.feed above zero, which evaluate_block checks first, or the division would
// give no finite time.
Status straight_motion(ImportedProgram& program, const InterpreterState& s, const ProgramPoint& from,
                       const ProgramPoint& to, bool rapid, std::uint32_t line) {
  ProgramMotion m = motion_at(s, rapid ? ProgramMotionKind::rapid : ProgramMotionKind::feed, line);
  m.from = from;
  m.to = to;
  m.feedRate = rapid ? kRapidRate : s.feed;
  m.duration = distance3(from, to) / m.feedRate * 60.0;
  return push_program_motion(program, m);
}

struct GEffect {
  double code;
  int group;  // index into the per-block claim table
};

// Words in one group exclude each other within a block: G0 G1 is refused, G0 G90 is not. The last
// enumerator sizes the claim table, so new groups go before it.
enum GGroup {
  gMotion,
  gDwell,
  gPlane,
  gUnits,
  gDistance,
  gFeedMode,
  gCutterComp,
  gLengthOffset,
  gCoordinateSystem,
  gGroupCount
};
enum MGroup { mSpindle, mCoolant, mProgramEnd, mGroupCount };

// Block evaluation; a returned failure is recorded at the block's line.
Status evaluate_block(ImportedProgram& program, InterpreterState& s, BlockWords& w, const std::vector<GcodeWord>& words,
                      std::uint32_t line) {
  w.clear();
  std::array<bool, gGroupCount> g_claimed{};
  bool dwell = false;
  bool motion_group_word = false;

  // G words take effect in this pass, before F and the axis words are converted below. Units and
  // distance mode therefore hold for the whole block wherever they stand in it: "F10 G20" sets a
  // feed of 254 mm/min.
  for (const GcodeWord& word : words) {
    switch (word.letter) {
      case 'F':
      case 'I':
      case 'J':
      case 'M':
      case 'O':
      case 'P':
      case 'R':
      case 'S':
      case 'X':
      case 'Y':
      case 'Z': break;
      case 'N':
        if (!(word.value >= 0.0) || std::floor(word.value) != word.value) {
          return fail("Invalid sequence number.");
        }
        break;
      case 'G': {
        const double g = word.value;
        int group = -1;
        // Exact comparison is enough, since the parser yields whole numbers exactly: G01 and G1.0
        // both equal 1, while G2.1 matches nothing and is refused.
        if (g == 0 || g == 1 || g == 2 || g == 3 || g == 80) group = gMotion;
        else if (g == 4) group = gDwell;
        else if (g == 17) group = gPlane;
        else if (g == 20 || g == 21) group = gUnits;
        else if (g == 90 || g == 91) group = gDistance;
        else if (g == 94) group = gFeedMode;
        else if (g == 40) group = gCutterComp;
        else if (g == 49) group = gLengthOffset;
        else if (g == 54) group = gCoordinateSystem;
        else return fail("Unsupported G" + text::shortest(g) + ": interpretation stops here. " + kGcodeSubset);
        if (g_claimed[static_cast<std::size_t>(group)]) return fail("Conflicting G-code modal group.");
        g_claimed[static_cast<std::size_t>(group)] = true;
        // G17, G40, G49, G54 and G94 match no branch here; they claim their group and change no
        // state.
        if (g == 0) s.mode = MotionMode::rapid;
        else if (g == 1) s.mode = MotionMode::linear;
        else if (g == 2) s.mode = MotionMode::clockwise;
        else if (g == 3) s.mode = MotionMode::counterClockwise;
        else if (g == 80) s.mode = MotionMode::none;
        else if (g == 4) dwell = true;
        else if (g == 20) s.units = kInchFactor;
        else if (g == 21) s.units = 1.0;
        else if (g == 90) s.incremental = false;
        else if (g == 91) s.incremental = true;
        if (group == gMotion) motion_group_word = true;
        break;
      }
      default:
        return fail(std::string("Unsupported word ") + word.letter + text::shortest(word.value) + ". " + kGcodeSubset);
    }
    if (word.letter == 'G') w.g.push_back(word.value);
    else if (word.letter == 'M') w.m.push_back(word.value);
    else w.value[static_cast<std::size_t>(word.letter - 'A')] = word.value;
  }

  // Runs before the motion below, so "G1 X10 F600" can use its own feed. The negated comparisons
  // also refuse values that are not numbers.
  if (const auto& f = w['F']) {
    const double mm = *f * s.units;
    if (!(*f > 0.0) || !(mm <= kMaxFeed)) {
      return fail("Feed requires explicit units and a positive finite value.");
    }
    s.feed = mm;
  }
  if (const auto& sw = w['S']) {
    if (!(*sw >= 0.0 && *sw <= kMaxSpindle)) return fail("Invalid spindle speed.");
    s.spindleSpeed = *sw;
  }

  // Same claim rule as for G words: M3 M8 may share a block, M3 M5 may not.
  std::array<bool, mGroupCount> m_claimed{};
  bool program_end = false;
  for (double m : w.m) {
    int group = -1;
    if (m == 3 || m == 4 || m == 5) group = mSpindle;
    else if (m == 7 || m == 8 || m == 9) group = mCoolant;
    else if (m == 2 || m == 30) group = mProgramEnd;
    else
      return fail("Unsupported M" + text::shortest(m) + ": pauses and tool changes need explicit support. " +
                  kGcodeSubset);
    if (m_claimed[static_cast<std::size_t>(group)]) return fail("Conflicting M-code modal group.");
    m_claimed[static_cast<std::size_t>(group)] = true;
  }
  // Applied only once every M word passed, so a refused block leaves the
  // coolant and spindle as they were.
  for (double m : w.m) {
    if (m == 3 || m == 4) s.spindleOn = true;
    else if (m == 5) s.spindleOn = false;
    else if (m == 7 || m == 8) s.coolantOn = true;
    else if (m == 9) s.coolantOn = false;
    else program_end = true;
  }

  // Also catches S0 while the spindle is already running, as the speed was stored above.
  if (s.spindleOn && s.spindleSpeed <= 0.0) return fail("Spindle start requires a positive S value.");

  // Records the new spindle and coolant state ahead of this block's motion or dwell, with zero
  // duration.
  if (w['S'] || !w.m.empty()) {
    if (auto st = push_program_motion(program, motion_at(s, ProgramMotionKind::state, line)); !st) {
      return st;
    }
  }

  if (w['P'] && !dwell) return fail("P is supported only for G4 dwell.");

  // G4 has its own group, so G1 G4 passes the claim check and has to be refused here. M words were
  // already applied, so "M3 S1000 G4 P2" gives a state record and then a 2 s dwell with the
  // spindle on.
  if (dwell) {
    if (has_axis_or_arc_word(w) || motion_group_word || program_end) {
      return fail("G4 cannot be combined with motion or program end.");
    }
    if (!w['P']) return fail("G4 requires P seconds.");
    const double p = *w['P'];
    if (!(p >= 0.0 && p <= kMaxDwellSeconds)) return fail("Invalid dwell duration.");
    ProgramMotion m = motion_at(s, ProgramMotionKind::dwell, line);
    m.duration = p;
    return push_program_motion(program, m);
  }

  // The motion mode may come from an earlier block, so a bare "X10" moves. A motion code without
  // axis or arc words just sets the mode.
  if (has_axis_or_arc_word(w)) {
    if (program_end) return fail("Program end combined with motion is unsupported.");
    if (s.mode == MotionMode::none) return fail("No active motion mode.");
    const bool arc = s.mode == MotionMode::clockwise || s.mode == MotionMode::counterClockwise;
    if (!arc && (w['I'] || w['J'] || w['R'])) return fail("Arc words require G2/G3.");

    // A missing axis keeps its position. From x = 10, "G20 G91 X2" gives 10 + 2 * 25.4 = 60.8,
    // while under G90 it gives 50.8.
    auto axis = [&](char letter, double current) {
      const auto& v = w[letter];
      if (!v) return current;
      return s.incremental ? current + *v * s.units : *v * s.units;
    };
    const ProgramPoint from = s.position;
    ProgramPoint target{axis('X', from.x), axis('Y', from.y), axis('Z', from.z)};
    for (double c : {target.x, target.y, target.z}) {
      if (!std::isfinite(c) || std::fabs(c) > kMaxCoordinate) {
        return fail("Coordinate outside supported finite range.");
      }
    }
    if (s.mode != MotionMode::rapid && !(s.feed > 0.0)) {
      return fail("Cutting motion requires a positive feed rate.");
    }
    if (!arc) {
      if (auto st = straight_motion(program, s, from, target, s.mode == MotionMode::rapid, line); !st) {
        return st;
      }
    } else {
      auto scaled = [&](char letter) -> std::optional<double> {
        const auto& v = w[letter];
        if (!v) return std::nullopt;
        return *v * s.units;
      };
      auto points = arc_motions(from, target, scaled('I'), scaled('J'), scaled('R'), s.mode == MotionMode::clockwise);
      if (!points) return points.failure();
      ProgramPoint prev = from;
      // The chords join end to end and carry the same source line number.
      for (const ProgramPoint& p : *points) {
        if (auto st = straight_motion(program, s, prev, p, false, line); !st) return st;
        prev = p;
      }
    }
    s.position = target;
    return ok_status();
  }

  // M words were applied earlier, so "M30 M9" in one block passes in either order.
  if (program_end) {
    if (s.coolantOn) return fail("Explicit M9 is required before program end.");
    s.ended = true;
  }
  return ok_status();
}

// Dwells and state records do not count, so a program made of just these is reported as having no
// motion.
bool is_resolved_motion(const ProgramMotion& m) {
  return m.kind == ProgramMotionKind::rapid || m.kind == ProgramMotionKind::feed;
}

}  // namespace

// The height of the first positive Z within the first 500 lines, in millimetres, or 5 when there
// is none. "G20" followed by "G0 Z0.5" gives 12.7.
double infer_start_height(std::string_view text) {
  LineCursor cursor(text);
  std::string_view line;
  double units = 1.0;
  GcodeBlockBuffers buffers;
  for (int n = 0; n < 500 && cursor.next(line); ++n) {
    // A refused line may leave some words in the buffers, so it is skipped whole. interpret_gcode
    // reports the error when it reaches that line.
    if (!parse_gcode_block(line, buffers)) continue;
    // Units are settled before Z is looked at, matching evaluate_block, where word order within a
    // block does not matter.
    for (const GcodeWord& w : buffers.words) {
      if (w.letter == 'G' && w.value == 20) units = kInchFactor;
      if (w.letter == 'G' && w.value == 21) units = 1.0;
    }
    for (const GcodeWord& w : buffers.words) {
      if (w.letter != 'Z') continue;
      const double h = w.value * units;
      if (w.value > 0.0 && std::isfinite(h) && h <= kMaxCoordinate) return h;
      break;
    }
  }
  return 5.0;
}

// Returns the chord end points, without the start and with the target last. Lengths are in
// millimetres, and z changes evenly along the sweep, which gives a helix when the heights differ.
Result<std::vector<ProgramPoint>> arc_motions(const ProgramPoint& from, const ProgramPoint& target,
                                              std::optional<double> i, std::optional<double> j, std::optional<double> r,
                                              bool clockwise) {
  double cx = 0.0, cy = 0.0;
  if (r) {
    if (i || j) return fail("Use either R or I/J for an arc.");
    const double dx = target.x - from.x, dy = target.y - from.y;
    const double d = std::hypot(dx, dy);
    // With start and end at the same spot, R alone cannot place the centre. A chord longer than
    // the diameter cannot fit the circle either.
    if (!(d >= 0.000000001) || d / 2.0 > std::fabs(*r)) {
      return fail("Impossible R arc (full circles require I/J).");
    }
    // Distance from the chord's midpoint to the centre. The max keeps rounding on a half circle
    // from putting a negative number under the root.
    const double h = std::sqrt(std::max(*r * *r - d * d / 4.0, 0.0));
    // Positive R takes the shorter arc, negative R the longer. Clockwise from (0,0) to (6,0), R5
    // gives h = 4 and centre (3,-4); R-5 gives (3,4).
    const double side = ((*r < 0.0) == clockwise) ? 1.0 : -1.0;
    cx = (from.x + target.x) / 2.0 + side * h * (-dy) / d;
    cy = (from.y + target.y) / 2.0 + side * h * dx / d;
  } else {
    if (!i && !j) return fail("G2/G3 requires I/J or R.");
    cx = from.x + i.value_or(0.0);
    cy = from.y + j.value_or(0.0);
  }

  const double radius = std::hypot(from.x - cx, from.y - cy);
  const double end_radius = std::hypot(target.x - cx, target.y - cy);
  // The end point may miss the circle by up to 0.01 mm, which allows for rounded coordinates in
  // the text.
  if (!std::isfinite(radius) || radius > kMaxCoordinate || radius < 0.000000001 ||
      !(std::fabs(end_radius - radius) <= 0.01)) {
    return fail("Arc endpoints have inconsistent or invalid radii.");
  }

  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double a0 = std::atan2(from.y - cy, from.x - cx);
  const double a1 = std::atan2(target.y - cy, target.x - cx);
  // Brings the sweep into one positive turn: counterclockwise from 90 to 0 degrees gives -90, then
  // 270. A sweep of almost nothing means start and end coincide, which with I/J is a full circle.
  double sweep = std::fmod(clockwise ? a0 - a1 : a1 - a0, kTwoPi);
  if (sweep < 0.0) sweep += kTwoPi;
  if (sweep < 0.0000000001) sweep = kTwoPi;

  // Picks the angle whose chord strays at most 0.01 mm from the arc, capped at 0.1 rad so small
  // arcs stay round. Radius 10 gives about 0.0895 rad, so a full circle takes 71 chords. The inner
  // min keeps acos in its domain for tiny radii.
  const double step = std::clamp(2.0 * std::acos(1.0 - std::min(0.01 / radius, 1.0)), 0.000001, 0.1);
  const double segments = std::ceil(sweep / step);
  // Compared as a double, before the conversion to an integer.
  if (segments > static_cast<double>(kMaxArcPoints)) return fail("Arc exceeds preview segment limit.");
  const auto n = static_cast<std::size_t>(segments);

  std::vector<ProgramPoint> points;
  points.reserve(n);
  for (std::size_t k = 1; k < n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    const double a = clockwise ? a0 - sweep * t : a0 + sweep * t;
    points.push_back(
        ProgramPoint{cx + radius * std::cos(a), cy + radius * std::sin(a), from.z + (target.z - from.z) * t});
  }
  // The exact target rather than a computed point, so the next move starts where this one ended.
  points.push_back(target);
  return points;
}

// Checks come before changes, so a refused motion leaves the list, the extents and the total time
// untouched.
Status push_program_motion(ImportedProgram& program, const ProgramMotion& motion) {
  if (program.motions.size() >= kMaxProgramMotions) {
    return fail("Program exceeds one million preview segments.");
  }
  if (!std::isfinite(motion.duration) || !std::isfinite(program.totalDuration + motion.duration)) {
    return fail("Non-finite motion duration.");
  }
  // Seeds the box from the first start point; otherwise the zero extents set at the beginning
  // would pull the origin into it.
  if (program.motions.empty()) {
    program.minExtent = motion.from;
    program.maxExtent = motion.from;
  }
  for (const ProgramPoint* p : {&motion.from, &motion.to}) {
    program.minExtent.x = std::min(program.minExtent.x, p->x);
    program.minExtent.y = std::min(program.minExtent.y, p->y);
    program.minExtent.z = std::min(program.minExtent.z, p->z);
    program.maxExtent.x = std::max(program.maxExtent.x, p->x);
    program.maxExtent.y = std::max(program.maxExtent.y, p->y);
    program.maxExtent.z = std::max(program.maxExtent.z, p->z);
  }
  program.totalDuration += motion.duration;
  program.motions.push_back(motion);
  return ok_status();
}

void push_program_diagnostic(ImportedProgram& program, std::uint32_t line, std::string message) {
  ProgramDiagnostic d;
  d.line = line;
  d.message = std::move(message);
  d.isError = true;
  program.diagnostics.push_back(std::move(d));
  program.valid = false;
}

ImportedProgram interpret_gcode(std::string_view text, std::optional<ProgramPoint> start) {
  ImportedProgram program;
  program.valid = true;
  program.totalDuration = 0.0;
  program.minExtent = ProgramPoint{0.0, 0.0, 0.0};
  program.maxExtent = ProgramPoint{0.0, 0.0, 0.0};

  if (text.size() > kMaxProgramBytes) {
    push_program_diagnostic(program, 0, "Program exceeds 50 MB.");
    return program;
  }
  // Most lines of a real program are one motion; reserving for them spares
  // the copies of a doubling vector, which dominated large programs. The
  // motion cap bounds the guess whatever the text holds.
  const std::size_t line_estimate = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  program.motions.reserve(std::min(line_estimate, kMaxProgramMotions));
  // Filled once from start to end: huge pages spare a fault per small page.
  wire::prefer_huge_pages(program.motions.data(), program.motions.capacity() * sizeof(ProgramMotion));
  InterpreterState state;
  if (start) {
    for (double c : {start->x, start->y, start->z}) {
      if (!std::isfinite(c) || std::fabs(c) > kMaxCoordinate) {
        push_program_diagnostic(program, 0, "Invalid initial position.");
        return program;
      }
    }
    state.position = *start;
  } else {
    state.position = ProgramPoint{0.0, 0.0, infer_start_height(text)};
  }

  LineCursor cursor(text);
  std::string_view line;
  std::uint32_t number = 0;
  GcodeBlockBuffers buffers;
  BlockWords block;
  while (cursor.next(line)) {
    // Counts blank and comment lines too, so diagnostics point at the source line.
    ++number;
    if (number > kMaxProgramLines) {
      push_program_diagnostic(program, number, "Program exceeds one million source lines.");
      break;
    }
    if (line.size() > kMaxBlockBytes) {
      push_program_diagnostic(program, number, "Block exceeds 4096 characters.");
      break;
    }
    if (auto parsed = parse_gcode_block(line, buffers); !parsed) {
      push_program_diagnostic(program, number, parsed.error());
      break;
    }
    // Comes before the end check, so blanks, comments and a lone "%" may follow M2 or M30.
    if (buffers.words.empty()) continue;
    if (state.ended) {
      push_program_diagnostic(program, number, "Executable code follows program end.");
      break;
    }
    if (auto st = evaluate_block(program, state, block, buffers.words, number); !st) {
      push_program_diagnostic(program, number, st.error());
      break;
    }
  }

  // Also runs after the loop stopped on an error, so this can follow another diagnostic.
  if (!state.ended && state.coolantOn) {
    push_program_diagnostic(program, 0, "Explicit M9 is required before program end.");
  }
  if (std::none_of(program.motions.begin(), program.motions.end(), is_resolved_motion)) {
    push_program_diagnostic(program, 0, "Program contains no resolved motion.");
  }
  return program;
}

}  // namespace carvolane
