#include "domain/machine/job_restart_planner.hpp"

#include "domain/machine/gcode_words.hpp"

#include <cmath>

namespace carvolane::machine {
namespace {

struct Modal {
  QString units = QStringLiteral("G21");
  bool absolute = true;
  QString plane = QStringLiteral("G17");
  QString system = QStringLiteral("G54");
  std::optional<QString> spindle;
  std::optional<QString> coolant;
  std::optional<double> speed;
  std::optional<double> feed;
  std::optional<double> dwell;
  std::optional<double> x, y, z;
  std::optional<double> safeZ;
  bool offsetsChanged = false;
  // Cleared by the soft reset before a restart, so the preamble sets them again.
  std::optional<double> toolLengthOffset;
  bool inverseTime = false;
};

}  // namespace

std::vector<RestartCheckpoint> JobRestartPlanner::checkpoints(const CncJob& job) {
  std::vector<RestartCheckpoint> result;
  const qsizetype count = job.blockCount();
  if (!job.isValid() || count <= 2) return result;
  Modal m;
  std::vector<GcodeWord> words;
  for (qsizetype i = 0; i < count; ++i) {
    scanWords(job.blockText(i), words);
    const auto g = [&](double n) { return hasCode(words, 'G', n); };
    const auto mc = [&](double n) { return hasCode(words, 'M', n); };
    if (g(20)) m.units = QStringLiteral("G20");
    if (g(21)) m.units = QStringLiteral("G21");
    if (g(90)) m.absolute = true;
    if (g(91)) {
      m.absolute = false;
      m.x.reset();
      m.y.reset();
      m.z.reset();
    }
    for (const GcodeWord& w : words) {
      if (w.letter == 'G' && (w.value == 10 || normalizedGNumber(w.value).startsWith(QLatin1String("92")))) {
        m.offsetsChanged = true;
      }
    }
    if (g(17)) m.plane = QStringLiteral("G17");
    if (g(18)) m.plane = QStringLiteral("G18");
    if (g(19)) m.plane = QStringLiteral("G19");
    for (int s = 54; s <= 59; ++s) {
      if (g(s)) m.system = QStringLiteral("G%1").arg(s);
    }
    if (const auto s = lastValue(words, 'S')) m.speed = *s;
    if (const auto f = lastValue(words, 'F')) m.feed = *f;
    if (mc(3)) {
      m.spindle = QStringLiteral("M3");
      m.dwell.reset();
    }
    if (mc(4)) {
      m.spindle = QStringLiteral("M4");
      m.dwell.reset();
    }
    if (mc(5)) m.spindle.reset();
    if (g(4) && m.spindle) {
      if (const auto p = lastValue(words, 'P')) m.dwell = *p;
    }
    if (mc(7)) m.coolant = QStringLiteral("M7");
    if (mc(8)) m.coolant = QStringLiteral("M8");
    if (mc(9)) m.coolant.reset();
    if (g(43.1)) {
      if (const auto z = lastValue(words, 'Z')) m.toolLengthOffset = *z;
    }
    if (g(49)) m.toolLengthOffset.reset();
    if (g(93)) m.inverseTime = true;
    if (g(94)) m.inverseTime = false;

    const std::optional<double> x = lastValue(words, 'X');
    const std::optional<double> y = lastValue(words, 'Y');
    const std::optional<double> z = lastValue(words, 'Z');
    // A G43.1 carries its offset in Z; it is no move.
    const bool offsetBlock = g(43.1);
    if (m.absolute && !m.offsetsChanged && g(0) && z && !x && !y && !offsetBlock) {
      m.safeZ = m.safeZ ? std::max(*m.safeZ, *z) : *z;
      m.z = *z;
    }
    const bool atSafeHeight = m.safeZ && m.z && std::abs(*m.safeZ - *m.z) < 0.0001;
    // After a G10 or G92 the work frame is the program's own, which a
    // restart after the controller's reset cannot rebuild.
    if (m.absolute && !m.offsetsChanged && g(0) && atSafeHeight && (x || y) && !z && i != 0 && i != count - 1) {
      const std::optional<double> tx = x ? x : m.x;
      const std::optional<double> ty = y ? y : m.y;
      if (tx && ty) {
        RestartCheckpoint c;
        c.blockIndex = static_cast<int>(i);
        c.sourceLine = job.blockSourceLine(i);
        c.fraction = static_cast<double>(i) / static_cast<double>(count);
        c.position = {*tx, *ty, *m.safeZ};
        c.safeZ = *m.safeZ;
        QStringList& p = c.preamble;
        // GRBL takes G43.1 and G49 as axis commands: neither may share a block
        // with G0-G3 (error:24), and an axis word while G80 is the motion
        // mode is error:31. So the motion mode is set to G0 on a line of its
        // own first, whatever the controller was left in, and G80 is never sent.
        p << m.units << QStringLiteral("G90") << m.plane << m.system << QStringLiteral("G40 G49")
          << QStringLiteral("G0");
        if (m.toolLengthOffset) p << QStringLiteral("G43.1 Z") + recoveryNumber(*m.toolLengthOffset);
        p << (m.inverseTime ? QStringLiteral("G93") : QStringLiteral("G94"));
        p << QStringLiteral("G0 Z") + recoveryNumber(*m.safeZ);
        if (m.spindle) {
          p << (m.speed ? *m.spindle + QStringLiteral(" S") + recoveryNumber(*m.speed) : *m.spindle);
          p << QStringLiteral("G4 P") + recoveryNumber(m.dwell.value_or(2));
        } else {
          p << QStringLiteral("M5");
        }
        p << (m.coolant ? *m.coolant : QStringLiteral("M9"));
        p << QStringLiteral("G0 X") + recoveryNumber(*tx) + QStringLiteral(" Y") + recoveryNumber(*ty);
        if (m.feed) p << QStringLiteral("F") + recoveryNumber(*m.feed);
        result.push_back(std::move(c));
      }
    }
    if (m.absolute) {
      if (x) m.x = *x;
      if (y) m.y = *y;
      if (z && !offsetBlock) m.z = *z;
    }
  }
  return result;
}

std::vector<CncBlock> JobRestartPlanner::recoveryBlocks(const RestartCheckpoint& checkpoint) {
  std::vector<CncBlock> blocks;
  blocks.reserve(static_cast<std::size_t>(checkpoint.preamble.size()));
  for (const QString& line : checkpoint.preamble) blocks.push_back(CncBlock::fromText(checkpoint.sourceLine, line));
  return blocks;
}

}  // namespace carvolane::machine
