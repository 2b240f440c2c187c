/*
 * Guesses stock size, origin, safe height and tool for an opened program from two sources: values
 * in its header comments and the motions read from it. The origin is settled first, because depth,
 * stock size and travel height are all measured from it. A header value is taken only where it
 * agrees with the motions or lies in range; otherwise the motions or the current settings decide.
 * Apart from that, programStopText picks the one error that explains why reading stopped.
 */
#include "services/gcode_import.hpp"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace carvolane::app {

namespace {

constexpr int kHeaderLines = 50;
constexpr std::size_t kHeaderLineBytes = 4096;
// Heights within this distance of the stock top do not count as travel above it, so rounding noise
// cannot become a safe height.
constexpr double kAboveTop = 1e-6;

// The header patterns also match text such as "1.2.3"; the conversion refuses it and the value
// stays unset.
std::optional<double> realOf(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool isCommentLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\f\v");
  return first != std::string_view::npos && (line[first] == ';' || line[first] == '(');
}

}  // namespace

GcodeHeaderValues readGcodeHeader(std::string_view content) {
  // QRegularExpression (PCRE2) matches without recursing per character.
  static const QRegularExpression material(QStringLiteral(R"(Material:\s*([0-9.]+)\s*x\s*([0-9.]+)\s*x\s*([0-9.]+))"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression safeZ(QStringLiteral(R"(Safe\s*Z:\s*([+-]?[0-9.]+))"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression diameter(QStringLiteral(R"(Tool\s*Diameter:\s*([0-9.]+))"),
                                           QRegularExpression::CaseInsensitiveOption);
  GcodeHeaderValues out;
  bool haveWidth = false;
  std::size_t start = 0;
  // Without a final newline, end is the content's size and start becomes one more than that, which
  // ends the loop.
  for (int lineNo = 0; lineNo < kHeaderLines && start <= content.size(); ++lineNo) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    start = end + 1;
    if (line.size() > kHeaderLineBytes) line = line.substr(0, kHeaderLineBytes);
    if (!isCommentLine(line)) continue;
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    if (!haveWidth) {
      if (const QRegularExpressionMatch m = material.match(text); m.hasMatch()) {
        out.width = realOf(m.captured(1));
        out.height = realOf(m.captured(2));
        out.thickness = realOf(m.captured(3));
        // Width alone decides whether the search goes on. If it fails to parse, a later material
        // line replaces all three values; if only the height fails, the height stays unset.
        haveWidth = out.width.has_value();
      }
    }
    if (!out.safeZ) {
      if (const QRegularExpressionMatch m = safeZ.match(text); m.hasMatch()) out.safeZ = realOf(m.captured(1));
    }
    if (!out.toolDiameter) {
      if (const QRegularExpressionMatch m = diameter.match(text); m.hasMatch()) {
        out.toolDiameter = realOf(m.captured(1));
      }
    }
  }
  return out;
}

// An error tied to a line wins over one without, wherever they stand in the list; the second pass
// runs only when no error has a line number.
std::optional<std::string> programStopText(const ImportedProgram& program) {
  // The reader stops at the first problem of a line; the whole-program notes
  // after it (no motion, coolant left on) follow from the stop.
  for (const ProgramDiagnostic& d : program.diagnostics) {
    if (d.isError && d.line >= 1) return "Line " + std::to_string(d.line) + ": " + d.message;
  }
  for (const ProgramDiagnostic& d : program.diagnostics) {
    if (d.isError) return d.message;
  }
  return std::nullopt;
}

InferredProgramSetup inferImportedDefaults(std::string_view content, const ProgramPoint& stockOrigin,
                                           const ImportedProgram& program, const GeneratorSettings& current) {
  const GcodeHeaderValues header = readGcodeHeader(content);
  const ProgramPoint& lo = program.minExtent;
  const ProgramPoint& hi = program.maxExtent;

  // Only feed moves count here, so a rapid from a parked position does not shift the smallest
  // cutting X and Y. A program without feed moves falls back to its overall extent.
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  for (const ProgramMotion& m : program.motions) {
    if (m.kind != ProgramMotionKind::feed) continue;
    minX = std::min(minX, std::min(m.from.x, m.to.x));
    minY = std::min(minY, std::min(m.from.y, m.to.y));
  }
  if (!std::isfinite(minX)) minX = lo.x;
  if (!std::isfinite(minY)) minY = lo.y;

  ProgramPoint origin = stockOrigin;
  // An origin other than zero is kept as given. Otherwise only an axis that goes negative is
  // moved: a lowest X of -12.3 gives floor(-17.3) = -18, while an axis without negative
  // coordinates stays at 0.
  if (origin == ProgramPoint{} && !program.motions.empty()) {
    const double lx = std::min(lo.x, minX);
    const double ly = std::min(lo.y, minY);
    if (lx < 0 || ly < 0) {
      origin = ProgramPoint{lx < 0 ? std::floor(lx - 5) : 0.0, ly < 0 ? std::floor(ly - 5) : 0.0, 0.0};
    }
  }

  const double depth = std::max(0.0, origin.z - lo.z);
  const double extentX = std::max(0.0, hi.x - origin.x);
  const double extentY = std::max(0.0, hi.y - origin.y);
  // A program that starts cutting a little way in from a zero origin gets the same gap on the far
  // side: first cut at 8 and extent 92 give a width of 100. Beyond 50, or with a moved origin, the
  // margin is 10.
  const double marginX = (origin.x == 0 && minX > 0 && minX <= 50) ? minX : 10.0;
  const double marginY = (origin.y == 0 && minY > 0 && minY <= 50) ? minY : 10.0;

  GeneratorSettings s = current;
  auto side = [](std::optional<double> fromHeader, double extent, double margin, double now) {
    // A header size smaller than the program's reach is ignored. With extent 93.4 and margin 10
    // the side becomes ceil(103.4) = 104, and never less than 20; with no extent the current size
    // stays.
    if (fromHeader && *fromHeader > 0 && *fromHeader >= extent) return *fromHeader;
    if (extent > 0) return std::max(20.0, std::ceil(extent + margin));
    return now;
  };
  s.material.width = side(header.width, extentX, marginX, current.material.width);
  s.material.height = side(header.height, extentY, marginY, current.material.height);
  s.material.thickness = (header.thickness && *header.thickness > 0 && *header.thickness >= depth)
                             ? *header.thickness
                             : std::max(current.material.thickness, std::ceil(depth + 5));

  std::optional<double> travel;
  // Keeps the lowest height above the stock top, so the result is the tightest clearance the
  // program itself uses.
  auto consider = [&](double z) {
    if (z > origin.z + kAboveTop && (!travel || z < *travel)) travel = z;
  };
  for (const ProgramMotion& m : program.motions) {
    if (m.kind == ProgramMotionKind::state) {
      // A rapid straight up or down is passed over, since it says nothing about the height of
      // sideways travel; a slanted one counts with its lower end.
      consider(m.from.z);
    } else if (m.kind == ProgramMotionKind::rapid && (m.from.x != m.to.x || m.from.y != m.to.y)) {
      consider(std::min(m.from.z, m.to.z));
    }
  }
  if (!program.motions.empty()) consider(program.motions.back().to.z);

  // The header's safe height may not exceed the lowest travel height found: a header value of 10
  // with travel at 5 gives 5. With neither, the result is at least 5 above the origin.
  if (header.safeZ && *header.safeZ > origin.z && (!travel || *header.safeZ <= *travel + kAboveTop)) {
    s.material.safeZ = *header.safeZ;
  } else if (travel) {
    s.material.safeZ = *travel;
  } else {
    s.material.safeZ = std::max(current.material.safeZ, origin.z + 5);
  }

  // One header diameter fills the shaft and the largest cutting diameter too, and the stepover
  // follows at 40 percent: 6 gives 2.4.
  if (header.toolDiameter && *header.toolDiameter > 0 && *header.toolDiameter <= 100) {
    const double d = *header.toolDiameter;
    s.tool.diameter = d;
    s.tool.shaftDiameter = d;
    s.tool.maxCutDiameter = d;
    s.tool.stepover = 0.4 * d;
  }
  // The flutes must reach past the deepest move: a depth of 14.5 asks for at least ceil(16.5) =
  // 17.
  s.tool.fluteLength = std::max(current.tool.fluteLength.value_or(12.7), std::ceil(depth + 2));
  return InferredProgramSetup{origin, s};
}

}  // namespace carvolane::app
