#include "domain/machine/grbl_protocol_parser.hpp"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace carvolane::machine {
namespace {

bool isTerminator(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

bool isWholeReport(QStringView line) {
  if (line.size() < 2 || line.front() != QLatin1Char('<') || line.back() != QLatin1Char('>')) return false;
  const QStringView inner = line.mid(1, line.size() - 2);
  return !inner.contains(QLatin1Char('<')) && !inner.contains(QLatin1Char('>'));
}

// The replies a line can end with: "ok", "error:N", "ALARM:N".
const QRegularExpression& trailingReply() {
  static const QRegularExpression reply(QStringLiteral("(?:ok|error:\\d+|ALARM:\\d+)$"));
  return reply;
}

const QRegularExpression& leadingReply() {
  static const QRegularExpression reply(QStringLiteral("^(?:ok|error:\\d+|ALARM:\\d+)"));
  return reply;
}

// Whether a line is one message as it stands. A startup block's echo
// (">G54:ok") ends in a reply of its own and is one.
// Plain text lines (banners, settings, FluidNC's own) are left alone, even
// when they end in "ok": only a broken report or bracket, a reply with more
// behind it, or noise bytes in front of a reply are taken apart.
bool needsSplitting(const QString& line) {
  if (line.startsWith(QLatin1Char('<'))) return !isWholeReport(line);
  if (line.startsWith(QLatin1Char('['))) return !line.endsWith(QLatin1Char(']'));
  if (line == QLatin1String("ok")) return false;
  const auto lead = leadingReply().match(line);
  if (lead.hasMatch()) return lead.capturedLength() != line.size();
  const auto tail = trailingReply().match(line);
  if (!tail.hasMatch() || tail.capturedStart() == 0) return false;
  const QStringView front = QStringView(line).first(tail.capturedStart());
  return std::any_of(front.begin(), front.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7E; });
}
// A report opens with its state: a word, with a sub-state number after a
// colon ("Hold:1"). Bytes lost at the front of a report leave it without
// one, and such a line would blank the state the screens and the alarm's
// explanation go by.
bool opensWithStateWord(const QString& line) {
  const QStringView inner = QStringView(line).mid(1, line.size() - 2);
  const qsizetype bar = inner.indexOf(QLatin1Char('|'));
  const QStringView state = bar < 0 ? inner : inner.first(bar);
  const qsizetype colon = state.indexOf(QLatin1Char(':'));
  const QStringView word = colon < 0 ? state : state.first(colon);
  const auto letter = [](QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
  };
  if (word.isEmpty() || !std::all_of(word.begin(), word.end(), letter)) return false;
  if (colon < 0) return true;
  const QStringView sub = state.sliced(colon + 1);
  return !sub.isEmpty() && std::all_of(sub.begin(), sub.end(), [](QChar c) { return c.isDigit(); });
}

// GRBL prints its single-precision values with a few decimals; a value that
// is not finite (Qt reads "nan" and "inf") or beyond any machine's reach
// cannot come from a working controller.
constexpr double kMaxReportedValue = 1e9;

bool plausible(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxReportedValue; }

// Each axis keeps its last value where the report's part is missing or does
// not read as a number: a garbled offset must never turn into zero. A number
// that is not plausible keeps the last value too, and marks the position
// unknown.
AxisPosition readPosition(const QString& text, const AxisPosition& last, bool& unknown) {
  const QStringList parts = text.split(QLatin1Char(','));
  double values[3] = {last.x, last.y, last.z};
  for (int i = 0; i < 3 && i < parts.size(); ++i) {
    bool ok = false;
    const double v = parts[i].trimmed().toDouble(&ok);
    if (!ok) continue;
    if (plausible(v)) {
      values[i] = v;
    } else {
      unknown = true;
    }
  }
  return {values[0], values[1], values[2]};
}

std::optional<int> readInt(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<double> readDouble(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok && plausible(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

std::vector<GrblMessage> GrblProtocolParser::add(const QByteArray& chunk) {
  std::vector<GrblMessage> messages;
  const QString text = QString::fromLatin1(chunk);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !isTerminator(text[end])) ++end;
    const qsizetype pieceLength = end - start;
    if (dropping_) {
      discarded_.bytes += pieceLength;
    } else {
      const qsizetype room = kMaxPartialLine - buffer_.size();
      if (pieceLength > room) {
        buffer_.append(QStringView(text).mid(start, room));
        discarded_.bytes += pieceLength - room;
        discarded_.lines += 1;
        dropping_ = true;
      } else {
        buffer_.append(QStringView(text).mid(start, pieceLength));
      }
    }
    if (end == text.size()) break;
    // A terminator: the line is complete; runs of CR and LF act as one.
    const QString line = buffer_.trimmed();
    buffer_.clear();
    dropping_ = false;
    while (end < text.size() && isTerminator(text[end])) ++end;
    start = end;
    if (line.isEmpty()) continue;
    if (needsSplitting(line)) {
      splitMerged(line, messages);
    } else {
      messages.push_back(parseLine(line));
    }
  }
  return messages;
}

void GrblProtocolParser::splitMerged(const QString& line, std::vector<GrblMessage>& out) {
  QStringView rest(line);
  QString garbage;
  const auto dropGarbage = [&] {
    if (!garbage.isEmpty()) out.emplace_back(GrblGarbled{garbage});
    garbage.clear();
  };
  // Every step takes at least one character off the front, so this ends.
  while (!rest.isEmpty()) {
    if (rest.front() == QLatin1Char('<')) {
      const qsizetype close = rest.indexOf(QLatin1Char('>'));
      const qsizetype nextOpen = rest.indexOf(QLatin1Char('<'), 1);
      if (close > 0 && (nextOpen < 0 || close < nextOpen)) {
        dropGarbage();
        out.push_back(parseLine(rest.first(close + 1).toString()));
        rest = rest.sliced(close + 1);
        continue;
      }
    } else if (rest.front() == QLatin1Char('[')) {
      const qsizetype close = rest.indexOf(QLatin1Char(']'));
      if (close > 0) {
        dropGarbage();
        out.push_back(parseLine(rest.first(close + 1).toString()));
        rest = rest.sliced(close + 1);
        continue;
      }
    } else {
      const auto lead = leadingReply().match(rest);
      if (lead.hasMatch()) {
        dropGarbage();
        out.push_back(parseLine(lead.captured()));
        rest = rest.sliced(lead.capturedLength());
        continue;
      }
    }
    // Not the start of a message: skip to where the next one could start.
    qsizetype next = rest.size();
    for (const QChar start : {QLatin1Char('<'), QLatin1Char('[')}) {
      const qsizetype at = rest.indexOf(start, 1);
      if (at > 0) next = std::min(next, at);
    }
    for (const QLatin1String word : {QLatin1String("error:"), QLatin1String("ALARM:")}) {
      const qsizetype at = rest.indexOf(word, 1);
      if (at > 0) next = std::min(next, at);
    }
    // "ok" is only told apart at the very end of the line.
    if (rest.size() > 2 && rest.endsWith(QLatin1String("ok"))) next = std::min(next, rest.size() - 2);
    garbage += rest.first(next);
    rest = rest.sliced(next);
  }
  dropGarbage();
}

GrblProtocolParser::Discarded GrblProtocolParser::takeDiscarded() {
  const Discarded d = discarded_;
  discarded_ = {};
  return d;
}

GrblMessage GrblProtocolParser::parseLine(const QString& line) {
  if (line == QLatin1String("ok")) return GrblAcknowledgement{};
  if (line.startsWith(QLatin1String("error:"))) return GrblError{line};
  if (line.startsWith(QLatin1String("ALARM:"))) return GrblAlarm{line};
  if (line.startsWith(QLatin1Char('<')) && line.endsWith(QLatin1Char('>'))) {
    if (!opensWithStateWord(line)) return GrblGarbled{line};
    GrblStatus status;
    status.snapshot = parseStatus(line);
    lastSnapshot_ = status.snapshot;
    status.hasOverrides = line.contains(QLatin1String("|Ov:"));
    status.hasAccessories = line.contains(QLatin1String("|A:"));
    status.hasWorkOffset = line.contains(QLatin1String("|WCO:"));
    status.hasSdProgress = line.contains(QLatin1String("|SD:"));
    static const QRegularExpression bufferField(QStringLiteral("\\|Bf:(\\d+),(\\d+)"));
    const auto match = bufferField.match(line);
    if (match.hasMatch()) {
      status.plannerBlocksAvailable = readInt(match.captured(1));
      status.receiveBytesAvailable = readInt(match.captured(2));
    }
    return status;
  }
  if (line.startsWith(QLatin1String("[GC:")) && line.endsWith(QLatin1Char(']'))) {
    GrblModalState modal;
    modal.text = line;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = line.mid(4, line.size() - 5).trimmed().split(spaces, Qt::SkipEmptyParts);
    modal.spindleState = words.contains(QLatin1String("M3"))   ? SpindleState::cw
                         : words.contains(QLatin1String("M4")) ? SpindleState::ccw
                                                               : SpindleState::off;
    modal.floodCoolant = words.contains(QLatin1String("M8"));
    modal.mistCoolant = words.contains(QLatin1String("M7"));
    setAccessoryState(modal.floodCoolant, modal.mistCoolant, modal.spindleState);
    return modal;
  }
  return GrblText{line};
}

MachineSnapshot GrblProtocolParser::parseStatus(const QString& line) const {
  const QStringList parts = line.mid(1, line.size() - 2).split(QLatin1Char('|'));
  MachineSnapshot s = lastSnapshot_;
  s.state = parts.value(0);
  s.pins.clear();
  std::optional<AxisPosition> mpos;
  std::optional<AxisPosition> wpos;
  std::optional<AxisPosition> wco;
  bool unknown = false;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& part = parts[i];
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString key = part.left(colon);
    const QString value = part.mid(colon + 1);
    if (key == QLatin1String("MPos")) {
      mpos = readPosition(value, lastSnapshot_.machinePosition, unknown);
    } else if (key == QLatin1String("WPos")) {
      wpos = readPosition(value, lastSnapshot_.workPosition, unknown);
    } else if (key == QLatin1String("WCO")) {
      wco = readPosition(value, lastSnapshot_.workOffset, unknown);
    } else if (key == QLatin1String("FS")) {
      const QStringList n = value.split(QLatin1Char(','));
      if (auto feed = readDouble(n.value(0))) s.feedRate = *feed;
      if (n.size() > 1) {
        if (auto speed = readDouble(n[1])) s.spindleSpeed = *speed;
      }
    } else if (key == QLatin1String("F")) {
      if (auto feed = readDouble(value)) s.feedRate = *feed;
    } else if (key == QLatin1String("Ov")) {
      const QStringList n = value.split(QLatin1Char(','));
      if (n.size() < 3) continue;
      if (auto v = readInt(n[0])) s.feedOverride = *v;
      if (auto v = readInt(n[1])) s.rapidOverride = *v;
      if (auto v = readInt(n[2])) s.spindleOverride = *v;
      // GRBL follows Ov with A only when an accessory is on.
      s.spindleState = SpindleState::off;
      s.floodCoolant = false;
      s.mistCoolant = false;
    } else if (key == QLatin1String("Pn")) {
      s.pins = value;
    } else if (key == QLatin1String("A")) {
      s.spindleState = value.contains(QLatin1Char('S'))   ? SpindleState::cw
                       : value.contains(QLatin1Char('C')) ? SpindleState::ccw
                                                          : SpindleState::off;
      s.floodCoolant = value.contains(QLatin1Char('F'));
      s.mistCoolant = value.contains(QLatin1Char('M'));
    }
  }
  const AxisPosition offset = wco.value_or(lastSnapshot_.workOffset);
  if (mpos && !wpos) wpos = *mpos - offset;
  if (wpos && !mpos) mpos = *wpos + offset;
  if (mpos) s.machinePosition = *mpos;
  if (wpos) s.workPosition = *wpos;
  s.workOffset = offset;
  // Known again with the next report whose positions all read.
  if (mpos || wpos || wco) s.positionKnown = !unknown;
  return s;
}

void GrblProtocolParser::setAccessoryState(bool flood, bool mist, SpindleState spindle) {
  lastSnapshot_.floodCoolant = flood;
  lastSnapshot_.mistCoolant = mist;
  lastSnapshot_.spindleState = spindle;
}

void GrblProtocolParser::reset() {
  buffer_.clear();
  dropping_ = false;
  discarded_ = {};
  lastSnapshot_ = defaultSnapshot();
}

}  // namespace carvolane::machine
