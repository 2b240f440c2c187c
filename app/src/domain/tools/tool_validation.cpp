/*
 * Checks a tool and its flute count in one pass and collects messages in the order of the checks.
 * Numbers that make the tool unusable become errors, first those common to all kinds, then those
 * of the particular kind; ratios between the same numbers become warnings. An error does not end
 * the pass, so the later steps must themselves cope with zero, NaN or absent values.
 */
#include "domain/tools/tool_validation.hpp"

#include <cmath>
#include <utility>

namespace carvolane::app {

namespace {

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

// Both limits are accepted, so 5 and 170 pass. NaN needs the explicit test because its comparisons
// are all false.
bool angleOutside(double a) { return !std::isfinite(a) || a < 5 || a > 170; }

}  // namespace

ToolValidation ToolValidation::check(const Tool& tool, int flutes) {
  ToolValidation out;
  const double d = tool.diameter;
  const double feed = tool.feedRate;
  const double plunge = tool.plungeRate;
  const double speed = tool.spindleSpeed;
  const ToolType type = tool.toolType;

  std::vector<std::pair<const char*, double>> named{
      {"Diameter", d}, {"Feed rate", feed}, {"Plunge rate", plunge}, {"Spindle speed", speed}};
  // Optional lengths are checked only when set; leaving one out is not an error.
  if (tool.fluteLength) named.emplace_back("Flute length", *tool.fluteLength);
  if (tool.shaftDiameter) named.emplace_back("Shank diameter", *tool.shaftDiameter);
  for (const auto& [name, value] : named) {
    if (!positiveFinite(value)) out.errors.push_back(std::string(name) + " must be finite and greater than zero.");
  }
  if (flutes < 1 || flutes > 4) out.errors.emplace_back("Select 1–4 flutes.");

  if (type == ToolType::taperedBallNose) {
    // An absent angle or radius becomes 0 and fails the test below. The corner radius is the tip's
    // radius: with r = 0.5 the tip is 1 mm wide, so the cutting diameter must be at least 1.
    const double a = tool.angle.value_or(0);
    const double r = tool.cornerRadius.value_or(0);
    if (!(a > 0 && a < 45) || !positiveFinite(r) || d < 2 * r) {
      out.errors.emplace_back(
          "Tapered ball nose requires a finite side angle between 0° and 45° and a tip diameter no larger than "
          "the cutting diameter.");
    }
  } else if (type == ToolType::bullNose) {
    const double r = tool.cornerRadius.value_or(0);
    // Exactly half is allowed: a 6 mm tool may have a 3 mm radius.
    if (!positiveFinite(r) || r > d / 2) {
      out.errors.emplace_back("Bull nose corner radius must be greater than zero and at most half the tool diameter.");
    }
  } else if (type == ToolType::vBit) {
    if (angleOutside(tool.angle.value_or(0))) {
      out.errors.emplace_back("V-bit requires a finite included angle between 5° and 170°.");
    }
  } else if (type == ToolType::chamfer) {
    if (angleOutside(tool.angle.value_or(0))) {
      out.errors.emplace_back("Chamfer mill requires a finite included angle between 5° and 170°.");
    }
    if (tool.flatDiameter) {
      const double f = *tool.flatDiameter;
      // Zero passes, meaning a sharp point; a flat as wide as the tool does not.
      if (!std::isfinite(f) || f < 0 || f >= d) {
        out.errors.emplace_back("Chamfer flat tip diameter must be non-negative and less than the cutting diameter.");
      }
    }
  }

  // The guard keeps a zero diameter, already reported above, out of the division.
  if (tool.fluteLength && d > 0) {
    const double ratio = *tool.fluteLength / d;
    if (type == ToolType::ballNose) {
      // The larger limit is tested first so that one message appears: at 6 mm diameter, 36 mm of
      // flute (ratio 6) gets the milder warning and 54 mm (ratio 9) this one.
      if (ratio > 8) {
        out.warnings.emplace_back(
            "Straight ball nose flute length exceeds 8× diameter. Use the actual tapered profile or a shorter "
            "flute length.");
      } else if (ratio > 5) {
        out.warnings.emplace_back("Flute length exceeds 5× diameter: increased deflection risk.");
      }
    } else if (type == ToolType::flat) {
      if (ratio > 10) {
        out.warnings.emplace_back(
            "Flat endmill flute length exceeds 10× diameter: severe deflection and breakage risk.");
      } else if (ratio > 5) {
        out.warnings.emplace_back("Flute length exceeds 5× diameter: increased deflection risk.");
      }
    }
  }
  if (type == ToolType::ballNose && tool.shaftDiameter && d > *tool.shaftDiameter) {
    out.warnings.emplace_back("Cutting diameter exceeds shank diameter. Verify the physical tool and collet.");
  }
  if (plunge > feed) {
    out.warnings.emplace_back("Plunge rate exceeds XY feed rate. Verify the cutting data.");
  } else if ((type == ToolType::ballNose || type == ToolType::taperedBallNose) && plunge > 0.5 * feed) {
    out.warnings.emplace_back("Ball nose plunge rate exceeds 50% of XY feed rate. Check chip clearance.");
  }

  // Feed per tooth: 1000 / (18000 * 2) is about 0.028. A zero speed or flute count gives infinity
  // or NaN, which the finite test below drops.
  const double c = feed / (speed * flutes);
  if (std::isfinite(c) && c > 0 && flutes > 0) {
    if (c < 0.015) {
      out.warnings.emplace_back("Low chipload: possible rubbing or burning. Check material-specific cutting data.");
    }
    // A tapered ball nose cuts with its small tip, not its shank-sized body.
    const double reference = type == ToolType::taperedBallNose ? 2 * tool.cornerRadius.value_or(0) : d;
    // For a tapered tip of radius 0.25 the limit is 0.03 * 0.5 = 0.015, so 0.028 warns here. Very
    // small tips can get the low and the heavy warning together.
    if (c > 0.03 * reference) {
      out.warnings.emplace_back(
          "Heavy chipload for this tip diameter: possible overload. Check manufacturer cutting data.");
    }
  }
  if (std::isfinite(c) && c > 0) out.chipload = c;
  return out;
}

}  // namespace carvolane::app
