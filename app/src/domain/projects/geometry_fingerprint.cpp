#include "domain/projects/geometry_fingerprint.hpp"

#include <sodium.h>

#include <cmath>

#include "common/number_text.hpp"

namespace carvolane::app {

void GeometryFingerprint::appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else if (std::fabs(value) >= 1e21) {
    out += text::ecmascript_number(value);
  } else {
    text::append_fixed_ties_away(out, value, 6);
  }
}

std::string GeometryFingerprint::canonicalText(const SvgGeometry& geometry) {
  std::size_t points = 0;
  for (const SvgPath& path : geometry.paths) points += path.points.size();
  std::string out;
  out.reserve(64 + geometry.paths.size() * 16 + points * 24);
  out += "CARVOLANE_GEOM_V1\n";
  appendNumber(out, geometry.width);
  out += ',';
  appendNumber(out, geometry.height);
  out += '\n';
  out += std::to_string(geometry.paths.size());
  out += '\n';
  for (const SvgPath& path : geometry.paths) {
    out += path.closed ? "true:" : "false:";
    out += std::to_string(path.points.size());
    out += '\n';
    for (const Point2D& p : path.points) {
      appendNumber(out, p.x);
      out += ',';
      appendNumber(out, p.y);
      out += ';';
    }
    out += '\n';
  }
  return out;
}

std::string GeometryFingerprint::compute(const SvgGeometry& geometry) {
  const std::string text = canonicalText(geometry);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string out = "v1:sha256:";
  for (unsigned char byte : digest) out += text::hex_padded(byte, 2);
  return out;
}

}  // namespace carvolane::app
