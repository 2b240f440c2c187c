#include "domain/machine/gcode_validator.hpp"

#include "domain/machine/gcode_modal_state.hpp"
#include "domain/machine/gcode_words.hpp"
#include "domain/machine/job_extents.hpp"

#include "common/number_text.hpp"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace carvolane::machine {
namespace {

const QString kTooLarge = QStringLiteral("The program exceeds the 50 MB safety limit.");
// The engine's own sentence for the same limit.
const QString kTooManyLines = QStringLiteral("Program exceeds one million source lines.");

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool supportedG(const QString& number) {
  static const std::array<const char*, 37> kSupported{
      "0",  "1",    "2",    "3",    "4",    "10",   "17", "18",   "19",   "20", "21", "28", "28.1",
      "30", "30.1", "38.2", "38.3", "38.4", "38.5", "40", "43.1", "49",   "53", "54", "55", "56",
      "57", "58",   "59",   "61",   "80",   "90",   "91", "92",   "92.1", "93", "94"};
  return std::any_of(kSupported.begin(), kSupported.end(), [&](const char* s) { return number == QLatin1String(s); });
}

bool supportedM(QByteArrayView digits) {
  static const std::array<const char*, 11> kSupported{"0", "1", "2", "3", "4", "5", "7", "8", "9", "30", "56"};
  return std::any_of(kSupported.begin(), kSupported.end(), [&](const char* s) { return digits == s; });
}

QByteArrayView withoutLeadingZeros(QByteArrayView digits) {
  qsizetype i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return digits.sliced(i);
}

// `(^|\s)G2[01](\s|$)` and its kind, case-insensitive, within one line.
bool hasStandaloneCode(QByteArrayView line, char tens, char unitA, char unitB) {
  for (qsizetype p = 0; p + 2 < line.size(); ++p) {
    if ((line[p] != 'G' && line[p] != 'g') || line[p + 1] != tens) continue;
    if (line[p + 2] != unitA && line[p + 2] != unitB) continue;
    if (p > 0 && !isSpace(line[p - 1])) continue;
    if (p + 3 < line.size() && !isSpace(line[p + 3])) continue;
    return true;
  }
  return false;
}

// Comments out, then trimmed, whitespace runs as one space, upper case.
// False when a character outside the comments is neither a tab nor printable
// ASCII: comments are never sent, so any byte may stand in them.
bool normaliseBlock(QByteArrayView line, QByteArray& out) {
  out.clear();
  int depth = 0;
  bool clean = true;
  for (const char c : line) {
    if (c == ';' && depth == 0) break;
    if (c == '(') {
      ++depth;
      continue;
    }
    if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if (depth > 0) continue;
    const auto u = static_cast<unsigned char>(c);
    if (u != 9 && (u < 32 || u > 127)) {
      clean = false;
      continue;
    }
    if (isSpace(c)) {
      if (!out.isEmpty() && out.back() != ' ') out.append(' ');
      continue;
    }
    out.append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (!out.isEmpty() && out.back() == ' ') out.chop(1);
  return clean;
}

// GRBL drops every space before it reads a line, so "X 1.5" is X1.5 and
// "X1 2" is X12: a space that falls inside a word, read without spaces, goes.
void joinWords(QByteArray& block) {
  bool inside = false;
  for (qsizetype i = 1; i + 1 < block.size() && !inside; ++i) {
    const char next = block[i + 1];
    inside = block[i] == ' ' && (isDigit(next) || next == '.' || next == '+' || next == '-');
  }
  if (!inside) return;
  QByteArray compact;
  compact.reserve(block.size());
  for (const char c : block) {
    if (c != ' ') compact.append(c);
  }
  // joined[k]: compact characters k and k + 1 belong to one word.
  std::vector<bool> joined(static_cast<std::size_t>(compact.size()), false);
  for (const GcodeWord& w : scanWords(QByteArrayView(compact))) {
    for (qsizetype k = w.start; k + 1 < w.end; ++k) joined[static_cast<std::size_t>(k)] = true;
  }
  QByteArray out;
  out.reserve(block.size());
  qsizetype k = 0;
  for (const char c : block) {
    if (c == ' ') {
      if (k > 0 && joined[static_cast<std::size_t>(k - 1)]) continue;
      out.append(c);
    } else {
      out.append(c);
      ++k;
    }
  }
  block = std::move(out);
}

bool wellFormedUtf8(QByteArrayView line) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder.decode(line);
  return !decoder.hasError();
}

QString mm(double value) { return QString::fromStdString(text::fixed_trimmed(value, 3)); }

// GRBL 1.1's refusals of an arc block (its errors 26, 32 to 36), found by
// following the program's modal state and, where it can be known, the
// position in work coordinates the way the firmware does.
class ArcCheck {
 public:
  // The issue for this block, if any; then the position moves on.
  std::optional<QString> block(const std::vector<GcodeWord>& words) {
    bool explicitMotion = false;
    bool home = false;
    bool setHome = false;
    bool machine = false;
    bool setOffset = false;
    bool offsetsChanged = false;
    for (const GcodeWord& w : words) {
      if (w.letter != 'G') continue;
      const double g = w.value;
      const GcodeModalState::Group group = modal_.apply(g);
      if (group == GcodeModalState::Group::motion) {
        explicitMotion = true;
      } else if (group != GcodeModalState::Group::none) {
        continue;
      } else if (g == 53) {
        machine = true;
      } else if (g == 28 || g == 30) {
        home = true;
      } else if (g == 28.1 || g == 30.1) {
        setHome = true;
      } else if (g == 92) {
        setOffset = true;
      } else if (g == 10 || g == 92.1) {
        offsetsChanged = true;
      } else if (g == 43.1 || g == 49) {
        position_[2].reset();  // the tool length offset moves work Z
      } else if (g >= 54 && g <= 59 && g == std::floor(g)) {
        if (static_cast<int>(g) != system_) position_ = {};
        system_ = static_cast<int>(g);
      }
    }
    std::array<std::optional<double>, 3> given;
    bool anyAxis = false;
    for (int i = 0; i < 3; ++i) {
      if (const auto v = lastValue(words, "XYZ"[i])) {
        given[static_cast<std::size_t>(i)] = *v * modal_.scale;
        anyAxis = true;
      }
    }
    if (offsetsChanged) {
      position_ = {};
      return std::nullopt;
    }
    if (setOffset) {
      for (int i = 0; i < 3; ++i) {
        if (given[static_cast<std::size_t>(i)])
          position_[static_cast<std::size_t>(i)] = given[static_cast<std::size_t>(i)];
      }
      return std::nullopt;
    }
    if (home || setHome) {
      if (home) position_ = {};
      return std::nullopt;
    }
    if (machine) {
      for (int i = 0; i < 3; ++i) {
        if (given[static_cast<std::size_t>(i)]) position_[static_cast<std::size_t>(i)].reset();
      }
      return std::nullopt;
    }
    if (modal_.motion == 80 || (!anyAxis && !explicitMotion)) return std::nullopt;
    if (modal_.motion >= 38) {
      if (anyAxis) position_ = {};
      return std::nullopt;
    }
    std::optional<QString> issue;
    if (modal_.arc()) issue = checkArc(words, given, anyAxis);
    for (std::size_t i = 0; i < 3; ++i) {
      if (!given[i]) continue;
      if (modal_.absolute) {
        position_[i] = given[i];
      } else if (position_[i]) {
        position_[i] = *position_[i] + *given[i];
      }
    }
    return issue;
  }

 private:
  std::optional<QString> checkArc(const std::vector<GcodeWord>& words,
                                  const std::array<std::optional<double>, 3>& given, bool anyAxis) const {
    const auto [a0, a1] = modal_.planeAxes();
    const auto offsetLetter = [](int axis) { return "IJK"[axis]; };
    const bool hasR = hasWord(words, 'R');
    const bool anyOffset = hasWord(words, 'I') || hasWord(words, 'J') || hasWord(words, 'K');
    if (!anyAxis) return QStringLiteral("The arc has no end point (no axis words); GRBL refuses it (error:26).");
    if (!given[static_cast<std::size_t>(a0)] && !given[static_cast<std::size_t>(a1)]) {
      return QStringLiteral("The arc has no end point in its plane; GRBL refuses it (error:32).");
    }
    if (hasR && anyOffset) {
      return QStringLiteral("The arc has both a radius (R) and centre offsets (I, J, K); GRBL refuses it (error:36).");
    }
    if (!hasR && !hasWord(words, offsetLetter(a0)) && !hasWord(words, offsetLetter(a1))) {
      return QStringLiteral(
          "The arc has neither a radius (R) nor a centre offset in its plane; GRBL refuses it "
          "(error:35).");
    }
    // The move in the plane, when the start can be known.
    std::array<std::optional<double>, 3> delta;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!given[i]) {
        delta[i] = 0.0;
      } else if (!modal_.absolute) {
        delta[i] = given[i];
      } else if (position_[i]) {
        delta[i] = *given[i] - *position_[i];
      }
    }
    const auto& d0 = delta[static_cast<std::size_t>(a0)];
    const auto& d1 = delta[static_cast<std::size_t>(a1)];
    if (!d0 || !d1) return std::nullopt;
    if (hasR) {
      const double r = *lastValue(words, 'R') * modal_.scale;
      const double chord = std::hypot(*d0, *d1);
      if (chord == 0) {
        return QStringLiteral("A radius-format arc cannot end where it starts; GRBL refuses it (error:33).");
      }
      if (4 * r * r - chord * chord < -0.000001) {
        return QStringLiteral(
                   "The arc radius %1 mm is less than half the %2 mm distance to its end point; GRBL "
                   "refuses it (error:34).")
            .arg(mm(std::abs(r)), mm(chord));
      }
      return std::nullopt;
    }
    const double o0 = lastValue(words, offsetLetter(a0)).value_or(0) * modal_.scale;
    const double o1 = lastValue(words, offsetLetter(a1)).value_or(0) * modal_.scale;
    const double startRadius = std::hypot(o0, o1);
    const double endRadius = std::hypot(*d0 - o0, *d1 - o1);
    const double off = std::abs(endRadius - startRadius);
    if (off > 0.005 && (off > 0.5 || off > 0.001 * startRadius)) {
      return QStringLiteral(
                 "The arc's end point is %1 mm off its circle (radius %2 mm at the start, %3 mm at the "
                 "end); GRBL refuses it (error:33).")
          .arg(mm(off), mm(startRadius), mm(endRadius));
    }
    return std::nullopt;
  }

  GcodeModalState modal_;
  int system_ = 54;
  std::array<std::optional<double>, 3> position_;
};

// How GRBL 1.1 reads a block word by word before acting on any of it: the
// first word that breaks its rules refuses the whole block, and nothing after
// that word is looked at. A G or M code or a letter it does not know, or text
// that is no word, stops the reading too (error:20, 1 or 2, named by the word
// checks), so nothing is said here.
struct WordReading {
  std::optional<QString> refusal;
  bool readable = true;
  bool explicitMotion = false;    // G0 to G3, G38.x
  bool otherAxisCommand = false;  // G10, G28, G30, G92, G43.1, G49: the axis words are theirs
  std::optional<double> motion;   // a motion-group code, G80 too
  std::optional<bool> inverseTime;
  bool programEnd = false;
};

// GRBL's modal group of a code, and whether it takes the block's axis words
// (two such codes in one block are error:24, checked before the group).
enum CodeGroup : int {
  nonModal,
  motion,
  plane,
  distance,
  feedMode,
  units,
  cutter,
  toolLength,
  system,
  path,
  stop,
  spindle,
  coolant,
  parking,
  kGroupCount
};

struct CodeKind {
  CodeGroup group;
  bool axisCommand;
};

std::optional<CodeKind> gKind(double g) {
  if (g == 10 || g == 28 || g == 30 || g == 92) return CodeKind{nonModal, true};
  if (g == 4 || g == 53 || g == 28.1 || g == 30.1 || g == 92.1) return CodeKind{nonModal, false};
  if (g == 0 || g == 1 || g == 2 || g == 3 || g == 38.2 || g == 38.3 || g == 38.4 || g == 38.5) {
    return CodeKind{motion, true};
  }
  if (g == 80) return CodeKind{motion, false};
  if (g == 17 || g == 18 || g == 19) return CodeKind{plane, false};
  if (g == 90 || g == 91) return CodeKind{distance, false};
  if (g == 93 || g == 94) return CodeKind{feedMode, false};
  if (g == 20 || g == 21) return CodeKind{units, false};
  if (g == 40) return CodeKind{cutter, false};
  if (g == 43.1 || g == 49) return CodeKind{toolLength, true};
  if (g >= 54 && g <= 59 && g == std::floor(g)) return CodeKind{system, false};
  if (g == 61) return CodeKind{path, false};
  return std::nullopt;
}

std::optional<CodeKind> mKind(double m) {
  if (m == 0 || m == 1 || m == 2 || m == 30) return CodeKind{stop, false};
  if (m == 3 || m == 4 || m == 5) return CodeKind{spindle, false};
  if (m == 7 || m == 8 || m == 9) return CodeKind{coolant, false};
  if (m == 56) return CodeKind{parking, false};
  return std::nullopt;
}

// GRBL's largest line number.
constexpr double kMaxLineNumber = 10000000;

// A word as a message names it; a number of a thousand digits is cut short.
QString wordText(const GcodeWord& w) {
  constexpr qsizetype kShown = 16;
  QString text = QLatin1Char(w.letter) + QString::fromLatin1(w.number.first(std::min(w.number.size(), kShown)));
  if (w.number.size() > kShown) text += QStringLiteral("...");
  return text;
}

QString codeText(const GcodeWord& w) {
  if (w.letter == 'G') return QStringLiteral("G") + normalizedGNumber(w.value);
  return QStringLiteral("M%1").arg(static_cast<int>(w.value));
}

WordReading readWords(QByteArrayView block, const std::vector<GcodeWord>& words) {
  WordReading r;
  const auto onlySpaces = [&](qsizetype from, qsizetype to) {
    return std::all_of(block.begin() + from, block.begin() + to, [](char c) { return c == ' '; });
  };
  qsizetype at = 0;
  std::array<const GcodeWord*, kGroupCount> inGroup{};
  const GcodeWord* axisCommand = nullptr;
  const GcodeWord* lineNumber = nullptr;
  std::uint32_t letters = 0;
  for (const GcodeWord& w : words) {
    if (!onlySpaces(at, w.start)) {
      r.readable = false;
      return r;
    }
    at = w.end;
    if (w.letter == 'G' || w.letter == 'M') {
      const std::optional<CodeKind> kind = w.letter == 'G' ? gKind(w.value) : mKind(w.value);
      if (!kind) {
        r.readable = false;
        return r;
      }
      if (kind->axisCommand) {
        if (axisCommand) {
          r.refusal = QStringLiteral("%1 and %2 both take the block's axis words; GRBL refuses it (error:24).")
                          .arg(codeText(*axisCommand), codeText(w));
          return r;
        }
        axisCommand = &w;
      }
      const GcodeWord*& earlier = inGroup[static_cast<std::size_t>(kind->group)];
      if (earlier) {
        r.refusal = QStringLiteral("%1 and %2 are in the same modal group; GRBL refuses it (error:21).")
                        .arg(codeText(*earlier), codeText(w));
        return r;
      }
      earlier = &w;
      if (w.letter == 'M') {
        r.programEnd = r.programEnd || w.value == 2 || w.value == 30;
      } else if (kind->group == motion) {
        r.motion = w.value;
        r.explicitMotion = kind->axisCommand;
      } else if (kind->axisCommand) {
        r.otherAxisCommand = true;
      } else if (w.value == 93 || w.value == 94) {
        r.inverseTime = w.value == 93;
      }
      continue;
    }
    static constexpr QByteArrayView kValueLetters("FIJKLNPRSTXYZ");
    if (!kValueLetters.contains(w.letter)) {
      r.readable = false;
      return r;
    }
    const std::uint32_t bit = 1u << (w.letter - 'A');
    if (letters & bit) {
      r.refusal = QStringLiteral("The %1 word is given twice in the block; GRBL refuses it (error:25).")
                      .arg(QLatin1Char(w.letter));
      return r;
    }
    letters |= bit;
    if (w.letter == 'N') lineNumber = &w;
    static constexpr QByteArrayView kNeverNegative("FNPST");
    if (kNeverNegative.contains(w.letter) && w.value < 0) {
      r.refusal = QStringLiteral("%1 is negative; GRBL refuses it (error:4).").arg(wordText(w));
      return r;
    }
  }
  if (!onlySpaces(at, block.size())) {
    r.readable = false;
    return r;
  }
  // GRBL takes a line number anywhere in the block and ignores it, up to its limit.
  if (lineNumber && std::trunc(lineNumber->value) > kMaxLineNumber) {
    r.refusal = QStringLiteral("The line number %1 is over GRBL's limit of 10000000; GRBL refuses it (error:27).")
                    .arg(wordText(*lineNumber));
  }
  return r;
}

// The feed rate GRBL 1.1 holds from block to block, as far as the program
// alone decides it. The controller keeps F, G93/G94 and the motion mode from
// before the job (a program end does not clear F, and no reset is sent before
// a job), so until the program sets them they are unknown and nothing is
// judged: only a feed the program itself left at zero is sure to be refused.
class FeedCheck {
 public:
  // The refusal of this block's move, if any; accept() then keeps what the
  // block set, as GRBL does only for a block it runs.
  std::optional<QString> judge(const std::vector<GcodeWord>& words, const WordReading& r) {
    pending_ = state_;
    State& next = pending_;
    const std::optional<bool> inverse = r.inverseTime ? r.inverseTime : state_.inverse;
    if (const std::optional<double> f = lastValue(words, 'F')) {
      next.feed = *f;
      next.zeroCause = Cause::zeroWord;
    } else if (inverse == true || (inverse == false && state_.inverse == true)) {
      // Under G93 every move brings its own F, and the switch back to G94
      // keeps none of them: the block leaves no feed behind.
      next.feed = 0.0;
      next.zeroCause = Cause::inverseTime;
    } else if ((inverse != false || state_.inverse != false) && state_.feed != 0.0) {
      // Under G93 the block would leave no F, under G94 the one before: only
      // a zero is the same either way.
      next.feed.reset();
    }
    next.inverse = inverse;
    if (r.motion) next.motion = r.motion;
    const bool axisWords = hasWord(words, 'X') || hasWord(words, 'Y') || hasWord(words, 'Z');
    const bool moves = r.explicitMotion || (axisWords && !r.otherAxisCommand);
    std::optional<QString> refusal;
    const bool fed = next.motion && *next.motion != 0 && *next.motion != 80;
    if (moves && inverse == true && fed && !lastValue(words, 'F')) {
      refusal = QStringLiteral(
          "The move has no F word; under inverse time (G93) every move needs its own, and "
          "GRBL refuses it (error:22).");
    } else if (moves && inverse != true && fed && next.feed && *next.feed == 0) {
      refusal = next.zeroCause == Cause::zeroWord
                    ? QStringLiteral("The move's feed rate is 0 (F0); GRBL refuses it (error:22).")
                : next.zeroCause == Cause::neverSet ? QStringLiteral(
                                                          "The move has no feed rate: no F was given before "
                                                          "it; GRBL refuses it (error:22).")
                                                    : QStringLiteral(
                                                          "The move has no feed rate: none was given after "
                                                          "inverse time (G93) ended; GRBL refuses it "
                                                          "(error:22).");
    }
    // A program end leaves G1 and G94 behind, but not F.
    if (r.programEnd) {
      next.motion = 1;
      next.inverse = false;
    }
    return refusal;
  }
  void accept() { state_ = pending_; }

 private:
  enum class Cause { zeroWord, inverseTime, neverSet };
  // GRBL starts, and comes back from every reset, with no feed: a program
  // that relies on an F left by an earlier one is refused after a reset, in
  // the middle of its first cut.
  struct State {
    std::optional<double> motion;
    std::optional<bool> inverse;
    std::optional<double> feed = 0.0;
    Cause zeroCause = Cause::neverSet;
  };
  State state_;
  State pending_;
};

struct SafetyState {
  std::optional<double> safeZ;
  std::optional<double> currentZ;
  bool spindleOn = false;
  bool coolantOn = false;
  bool cuttingSeen = false;
  bool programEndSeen = false;
};

class Validation {
 public:
  Validation(bool generated, CncJob& job) : generated_(generated), job_(job) {}

  void add(ValidationSeverity severity, const QString& message, std::optional<int> line) {
    if (static_cast<int>(job_.issues.size()) < GcodeValidator::kMaxIssues) {
      job_.issues.push_back({severity, message, line});
      return;
    }
    ++dropped_;
    if (severity == ValidationSeverity::error) droppedError_ = true;
  }
  void error(const QString& message, std::optional<int> line) { add(ValidationSeverity::error, message, line); }

  void line(QByteArrayView raw, int number) {
    if (!unitsSeen_ && hasStandaloneCode(raw, '2', '0', '1')) unitsSeen_ = true;
    if (!distanceSeen_ && hasStandaloneCode(raw, '9', '0', '1')) distanceSeen_ = true;
    if (!encodingReported_ && std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; }) &&
        !wellFormedUtf8(raw)) {
      encodingReported_ = true;
      add(ValidationSeverity::warning,
          QStringLiteral("The file is not valid UTF-8 text; comments are read as raw bytes and are not sent."), number);
    }
    if (!normaliseBlock(raw, block_)) {
      error(QStringLiteral("Only ASCII G-code is supported."), number);
      return;
    }
    if (block_.isEmpty()) return;
    joinWords(block_);
    // A program delimiter the interpreter skips; GRBL 1.1 would stop the run
    // with error:1 on it, so it is never sent.
    if (block_ == "%") {
      add(ValidationSeverity::warning, QStringLiteral("The program delimiter \"%\" is skipped and not sent."), number);
      return;
    }
    scanWords(QByteArrayView(block_), words_);
    checkBlock(number);
    // GRBL answers one error per block, the first its order of checks meets:
    // the words as read, the feed rate, then the arc.
    const WordReading reading = readWords(QByteArrayView(block_), words_);
    std::optional<QString> refusal = reading.refusal;
    if (!refusal && reading.readable) refusal = feeds_.judge(words_, reading);
    const std::optional<QString> arc = arcs_.block(words_);
    if (!refusal) refusal = arc;
    if (refusal) {
      error(*refusal, number);
    } else if (reading.readable) {
      feeds_.accept();
    }
    if (generated_) checkSafetyOrder(number);
    if (block_.size() + 1 > 127) {
      error(QStringLiteral("The normalized block exceeds GRBL's 127-byte receive limit."), number);
    } else {
      const auto kept = block_.size() - std::count(block_.begin(), block_.end(), ' ');
      if (kept > GcodeValidator::kGrblLineCharacters) {
        add(ValidationSeverity::warning,
            QStringLiteral("The block has more than 79 characters without spaces; GRBL 1.1 would refuse it with "
                           "error:11 (grblHAL and FluidNC accept it)."),
            number);
      }
    }
    if (hasCode(words_, 'M', 7)) noteOptionalWord(7, number);
    if (hasCode(words_, 'M', 56)) noteOptionalWord(56, number);
    if (hasCode(words_, 'G', 4)) {
      if (const auto p = lastValue(words_, 'P'); p && std::isfinite(*p) && *p > job_.longestDwellSeconds) {
        job_.longestDwellSeconds = *p;
      }
    }
    job_.appendBlock(number, QByteArrayView(block_));
  }

  void finish() {
    if (job_.blockCount() == 0) error(QStringLiteral("The program contains no executable blocks."), std::nullopt);
    if (generated_ && !safety_.cuttingSeen) {
      error(QStringLiteral("The generated program contains no cutting motion."), std::nullopt);
    }
    if (generated_ && !safety_.programEndSeen) {
      error(QStringLiteral("The generated program has no explicit program end command."), std::nullopt);
    }
    if (!unitsSeen_) {
      add(ValidationSeverity::warning, QStringLiteral("No explicit millimetre/inch unit command was found."),
          std::nullopt);
    }
    if (!distanceSeen_) {
      add(ValidationSeverity::warning,
          QStringLiteral("No explicit absolute/incremental positioning command was found."), std::nullopt);
    }
    if (dropped_ > 0) {
      // Replaces the last listed issue so the count stays at the bound.
      job_.issues.back() = {droppedError_ ? ValidationSeverity::error : job_.issues.back().severity,
                            QStringLiteral("%1 further problems were found and not listed.").arg(dropped_ + 1),
                            std::nullopt};
    }
  }

 private:
  void noteOptionalWord(int code, int line) {
    auto it = std::find_if(job_.optionalWords.begin(), job_.optionalWords.end(),
                           [&](const CncJob::OptionalWordUse& u) { return u.mCode == code; });
    if (it == job_.optionalWords.end()) {
      job_.optionalWords.push_back({code, 0, {}});
      it = job_.optionalWords.end() - 1;
    }
    ++it->count;
    if (it->lines.size() < kListedOptionalLines) it->lines.push_back(line);
  }
  static constexpr std::size_t kListedOptionalLines = 5;

  void checkBlock(int number) {
    const QByteArrayView b(block_);
    if (b.size() >= 2 && b[0] == 'N' && isDigit(b[1])) {
      error(QStringLiteral("Fanuc-style wrappers and sequence programs are not supported."), number);
    }
    if (b.contains('#') || b.contains('[') || b.contains(']')) {
      error(QStringLiteral("Macros and expressions are not supported by GRBL."), number);
    }
    // GRBL takes a T word and ignores it; only M6 asks for the change.
    if (hasCode(words_, 'M', 6)) {
      error(QStringLiteral("Automatic tool changes are not supported in this release."), number);
    }
    if (hasCode(words_, 'M', 98) || hasCode(words_, 'M', 99) || hasWord(words_, 'O')) {
      error(QStringLiteral("Subprograms are not supported by GRBL."), number);
    }
    if (std::any_of(words_.begin(), words_.end(),
                    [](const GcodeWord& w) { return w.letter == 'G' && w.value >= 81 && w.value < 90; })) {
      error(QStringLiteral("Canned drilling cycles are not supported by GRBL."), number);
    }
    QString unknown;
    for (const GcodeWord& w : words_) {
      static constexpr QByteArrayView kAllowed("GMXYZIJKRFSPLTN");
      if (kAllowed.contains(w.letter)) continue;
      const QChar letter = QLatin1Char(w.letter);
      if (unknown.contains(letter)) continue;
      if (!unknown.isEmpty()) unknown += QStringLiteral(", ");
      unknown += letter;
    }
    if (!unknown.isEmpty()) {
      error(QStringLiteral("Unsupported G-code word(s): ") + unknown + QLatin1Char('.'), number);
    }
    // What is neither a word nor a space is something GRBL cannot read.
    qsizetype at = 0;
    bool leftover = false;
    for (const GcodeWord& w : words_) {
      for (qsizetype i = at; i < w.start && !leftover; ++i) leftover = b[i] != ' ';
      at = w.end;
    }
    for (qsizetype i = at; i < b.size() && !leftover; ++i) leftover = b[i] != ' ';
    if (leftover) error(QStringLiteral("The block is malformed or contains a non-GRBL command."), number);

    for (qsizetype i = 0; i < b.size(); ++i) {
      if (b[i] != 'G' && b[i] != 'M') continue;
      qsizetype j = i + 1;
      while (j < b.size() && isDigit(b[j])) ++j;
      if (j == i + 1) continue;
      if (b[i] == 'G') {
        if (j + 1 < b.size() && b[j] == '.' && isDigit(b[j + 1])) {
          j += 2;
          while (j < b.size() && isDigit(b[j])) ++j;
        }
        const QString numberText = normalizedGNumber(gcodeNumberValue(b.sliced(i + 1, j - i - 1)));
        if (!supportedG(numberText)) {
          error(QStringLiteral("G") + numberText + QStringLiteral(" is not supported by the GRBL 1.1 sender."), number);
        }
      } else {
        const QByteArrayView digits = withoutLeadingZeros(b.sliced(i + 1, j - i - 1));
        if (!supportedM(digits)) {
          error(QStringLiteral("M") + QString::fromLatin1(digits) +
                    QStringLiteral(" is not supported by the GRBL 1.1 sender."),
                number);
        }
      }
      i = j - 1;
    }
  }

  void checkSafetyOrder(int number) {
    SafetyState& s = safety_;
    const std::optional<double> z = lastValue(words_, 'Z');
    const bool xy = hasWord(words_, 'X') || hasWord(words_, 'Y');
    const bool g0 = hasCode(words_, 'G', 0);
    const bool g1 = hasCode(words_, 'G', 1);
    const auto belowSafe = [&] { return !s.safeZ || !s.currentZ || *s.currentZ < *s.safeZ - 0.0001; };
    if (hasCode(words_, 'M', 3) || hasCode(words_, 'M', 4)) {
      if (belowSafe()) error(QStringLiteral("The spindle starts before a safe-Z retract is established."), number);
      s.spindleOn = true;
    }
    if (hasCode(words_, 'M', 5)) s.spindleOn = false;
    if (hasCode(words_, 'M', 7) || hasCode(words_, 'M', 8)) s.coolantOn = true;
    if (hasCode(words_, 'M', 9)) s.coolantOn = false;
    if (g0 && z && !xy) {
      if (!s.safeZ) s.safeZ = *z;
      s.currentZ = *z;
    }
    if (g0 && xy && belowSafe()) error(QStringLiteral("An XY rapid is attempted before reaching safe Z."), number);
    if (g1 && z) {
      if (*z < 0) {
        if (!s.spindleOn) error(QStringLiteral("A cutting move is attempted while the spindle is stopped."), number);
        s.cuttingSeen = true;
      }
      s.currentZ = *z;
    }
    if (hasCode(words_, 'M', 30)) {
      if (s.spindleOn || s.coolantOn) {
        error(QStringLiteral("The program ends before spindle and coolant shutdown."), number);
      }
      s.programEndSeen = true;
    }
  }

  bool generated_;
  CncJob& job_;
  QByteArray block_;
  std::vector<GcodeWord> words_;
  SafetyState safety_;
  ArcCheck arcs_;
  FeedCheck feeds_;
  bool encodingReported_ = false;
  bool unitsSeen_ = false;
  bool distanceSeen_ = false;
  int dropped_ = 0;
  bool droppedError_ = false;
};

}  // namespace

CncJob GcodeValidator::validate(QByteArrayView text, bool generated, const QString& name) {
  CncJob job;
  job.name = name;
  // CR LF at most halves a text, so anything over twice the limit is over it
  // after normalising too; refuse it before copying gigabytes.
  if (text.size() > 2 * kMaxProgramBytes) {
    job.issues.push_back({ValidationSeverity::error, kTooLarge, std::nullopt});
    return job;
  }
  // GRBL drops the bytes of a UTF-8 byte order mark (it takes no byte above
  // 0x7F into a line), so a program saved with one runs.
  if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
  QByteArray prepared;
  prepared.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      prepared.append('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      prepared.append(c);
    }
  }
  if (prepared.size() > kMaxProgramBytes) {
    job.issues.push_back({ValidationSeverity::error, kTooLarge, std::nullopt});
    return job;
  }
  job.text = std::move(prepared);
  job.blockData.reserve(job.text.size());
  Validation validation(generated, job);
  const QByteArrayView all(job.text);
  qsizetype start = 0;
  int lineNumber = 0;
  while (start <= all.size()) {
    qsizetype end = all.indexOf('\n', start);
    if (end < 0) end = all.size();
    ++lineNumber;
    // The empty rest after a final line break is no line of its own.
    if (lineNumber > kMaxProgramLines && !(start == all.size() && lineNumber > 1)) {
      job.issues.push_back({ValidationSeverity::error, kTooManyLines, lineNumber});
      break;
    }
    validation.line(all.sliced(start, end - start), lineNumber);
    start = end + 1;
  }
  validation.finish();
  job.blockData.squeeze();
  job.blockRefs.shrink_to_fit();
  job.extents = JobExtentsCalculator::measure(job);
  return job;
}

namespace {

// The option letters: the first field of the report ("V" of "V,15,128").
std::optional<QString> optionLetters(ControllerKind kind, const QString& optionText) {
  if (kind != ControllerKind::grbl || optionText.trimmed().isEmpty()) return std::nullopt;
  return optionText.section(QLatin1Char(','), 0, 0).trimmed();
}

struct OptionalWord {
  int mCode;
  QChar letter;
  const char* what;
};
constexpr OptionalWord kOptionalWords[] = {{7, QChar(u'M'), "mist coolant"}, {56, QChar(u'R'), "parking override"}};

}  // namespace

std::vector<ValidationIssue> firmwareOptionIssues(const CncJob& job, ControllerKind kind, const QString& optionText) {
  std::vector<ValidationIssue> issues;
  const std::optional<QString> letters = optionLetters(kind, optionText);
  if (!letters) return issues;
  for (const OptionalWord& word : kOptionalWords) {
    if (letters->contains(word.letter)) continue;
    const auto use = std::find_if(job.optionalWords.begin(), job.optionalWords.end(),
                                  [&](const CncJob::OptionalWordUse& u) { return u.mCode == word.mCode; });
    if (use == job.optionalWords.end() || use->count == 0) continue;
    const QString message = QStringLiteral(
                                "M%1 (%2) is not built into this controller's firmware (its options "
                                "\"%3\" have no %4); GRBL would stop the job here with error:20.")
                                .arg(word.mCode)
                                .arg(QString::fromLatin1(word.what), optionText.trimmed(), QString(word.letter));
    for (const int line : use->lines) issues.push_back({ValidationSeverity::error, message, line});
    const int unlisted = use->count - static_cast<int>(use->lines.size());
    if (unlisted > 0) {
      issues.push_back({ValidationSeverity::error,
                        QStringLiteral("M%1 is used on %2 further line(s) as well.").arg(word.mCode).arg(unlisted),
                        std::nullopt});
    }
  }
  return issues;
}

std::optional<QString> mistCoolantUnavailable(ControllerKind kind, const QString& optionText) {
  const std::optional<QString> letters = optionLetters(kind, optionText);
  if (!letters || letters->contains(QLatin1Char('M'))) return std::nullopt;
  return QStringLiteral("This controller's firmware was built without mist coolant (M7).");
}

std::optional<QString> utf8Error(QByteArrayView bytes) {
  constexpr qsizetype kSlice = 1 << 20;
  qsizetype at = 0;
  while (at < bytes.size()) {
    qsizetype end = std::min(at + kSlice, bytes.size());
    // Cut between characters, never inside one (continuation bytes are 10xxxxxx).
    for (int back = 0;
         back < 3 && end < bytes.size() && end > at + 1 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    // Stateless: a sequence cut off at the end of a slice counts as malformed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString part = decoder.decode(bytes.sliced(at, end - at));
    if (decoder.hasError()) return QStringLiteral("The file is not valid UTF-8 text.");
    at = end;
  }
  return std::nullopt;
}

}  // namespace carvolane::machine
