/*
 * Writes a geometry as one canonical text and hashes it with libsodium's SHA-256. A single
 * template produces the text for both public uses: canonicalText keeps it whole, while compute
 * feeds it to the hash piece by piece, so both work on the same bytes. Any change to the format
 * changes the fingerprints, which then no longer match saved ones.
 */
#include "domain/projects/geometry_fingerprint.hpp"

#include <sodium.h>

#include <cmath>
#include <cstddef>
#include <string>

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

namespace {

// Writes the canonical text in pieces: `flush(text)` takes each piece once it
// holds `piece` bytes or more, and the rest at the end.
template <class Flush>
void writeCanonicalText(const SvgGeometry& geometry, std::size_t piece, std::string& out, Flush&& flush) {
  out += "CARVOLANE_GEOM_V1\n";
  GeometryFingerprint::appendNumber(out, geometry.width);
  out += ',';
  GeometryFingerprint::appendNumber(out, geometry.height);
  out += '\n';
  out += std::to_string(geometry.paths.size());
  out += '\n';
  for (const SvgPath& path : geometry.paths) {
    out += path.closed ? "true:" : "false:";
    // The counts fix where a path's points end: a closed path of one point at 1.5, 2 reads
    // "true:1", then "1.500000,2.000000;" on the next line.
    out += std::to_string(path.points.size());
    out += '\n';
    for (const Point2D& p : path.points) {
      GeometryFingerprint::appendNumber(out, p.x);
      out += ',';
      GeometryFingerprint::appendNumber(out, p.y);
      out += ';';
      // Tested after a whole point, so a piece can run somewhat past the limit; the 128 spare
      // bytes reserved in compute make room for that.
      if (out.size() >= piece) flush(out);
    }
    out += '\n';
  }
  flush(out);
}

}  // namespace

std::string GeometryFingerprint::canonicalText(const SvgGeometry& geometry) {
  std::size_t points = 0;
  for (const SvgPath& path : geometry.paths) points += path.points.size();
  std::string out;
  out.reserve(64 + geometry.paths.size() * 16 + points * 24);
  // With npos as the piece size the only flush is the last one, and it does nothing.
  writeCanonicalText(geometry, std::string::npos, out, [](std::string&) {});
  return out;
}

std::string GeometryFingerprint::compute(const SvgGeometry& geometry) {
  // Hashed as it is written: the text of a design of millions of points
  // would take hundreds of megabytes.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::string piece;
  piece.reserve(kPiece + 128);
  writeCanonicalText(geometry, kPiece, piece, [&](std::string& text) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Without the clear, bytes already hashed would be hashed again with the next piece.
    text.clear();
  });
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  std::string out = "v1:sha256:";
  for (unsigned char byte : digest) out += text::hex_padded(byte, 2);
  return out;
}

}  // namespace carvolane::app
