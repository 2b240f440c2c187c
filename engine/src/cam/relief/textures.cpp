/*
 * Computes how deep a relief is cut at a panel point. relief_texture_frame first derives the
 * values that stay fixed for a record: rotation, seed hash, pattern centre and parameters. Each
 * point is then turned into texture coordinates, where one cell or wave is about one unit, and the
 * pattern's kernel returns a depth fraction from 0 at the stock top to 1 at full depth; the
 * surface height scales that by the depth and fades it at the border. The cell functions repeat
 * the kernels' coordinates to name the feature under a point, and the parameter check guards the
 * values the frame reads.
 */
#include "cam/relief/textures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "cam/relief/heightmap.hpp"
#include "cam/relief/schema.hpp"
#include "common/excerpt.hpp"
#include "common/math_constants.hpp"
#include "common/number_text.hpp"

namespace carvolane {

namespace {

using P = ReliefPattern;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Clamp to [0, 1]; NaN becomes 0 so that no kernel passes a NaN on.
double C(double t) { return t > 0 ? (t < 1 ? t : 1) : 0; }
// Smooth step with level ends: 0.25 gives 0.15625 and 0.5 gives 0.5. It holds to 0..1 only for
// arguments in that range, hence the C around most of its inputs.
double S(double t) { return t * t * (3 - 2 * t); }
// Raised cosine: 1 at whole turns and 0 at half turns.
double Hc(double t) { return 0.5 + 0.5 * std::cos(t); }
double sq(double t) { return t * t; }

// Cell indices as 64-bit values: a saturated base plus a small offset never
// overflows, and wraps to the same unsigned key a 32-bit index would give.
std::int64_t cell_floor(double t) { return relief_saturate_i32(std::floor(t)); }
// The casts and products wrap modulo 2^32, which unsigned arithmetic defines, so negative cells
// get keys as well.
std::uint32_t lattice_key(std::int64_t i, std::int64_t j) {
  return (static_cast<std::uint32_t>(i) * 0x27D4EB2Fu) ^ (static_cast<std::uint32_t>(j) * 0x165667B1u);
}

// A parameter missing from the record takes its registered default, so a definition need not list
// them all.
double parameter(const ReliefSpec& spec, std::string_view key) {
  const auto it = spec.parameters.find(key);
  return it != spec.parameters.end() ? it->second : relief_parameter_default(key);
}

// Compares with 0 rather than 1 because fmod keeps the sign: -3 gives -1 and must count as odd.
bool is_odd(double whole) { return std::fmod(whole, 2.0) != 0; }

// Two-nearest search of the cell patterns.
struct Nearest {
  double f1 = kInf;
  double f2 = kInf;
  std::int64_t column = 0;
  std::int64_t row = 0;
  // Keeps the two smallest distances but only the nearest cell. On a tie the earlier cell stays
  // and f2 becomes equal to f1, which is how a point on a cell border shows up. NaN fails both
  // comparisons and is ignored.
  void offer(double d, std::int64_t j, std::int64_t i) {
    if (d < f1) {
      f2 = f1;
      f1 = d;
      column = j;
      row = i;
    } else if (d < f2) {
      f2 = d;
    }
  }
};

// Finds the nearest jittered centres among the 25 cells around the point. Even rows move a quarter
// cell one way and odd rows the other, so neighbouring rows sit half a cell apart. A jitter of
// 0.45 moves a centre by at most 0.225 along each axis.
Nearest staggered_cells(const ReliefTextureFrame& fr, double u, double v, double jitter) {
  Nearest n;
  const std::int64_t i0 = cell_floor(v), j0 = cell_floor(u);
  const std::uint32_t c = fr.seed_key;
  for (std::int64_t i = i0 - 2; i <= i0 + 2; ++i) {
    const double offset = i % 2 == 0 ? 0.25 : -0.25;
    for (std::int64_t j = j0 - 2; j <= j0 + 2; ++j) {
      const std::uint32_t key = lattice_key(i, j);
      const double jx = relief_hash_unit(relief_hash_mix(key ^ c));
      // A second key offset makes the vertical shift differ from the horizontal one; with the same
      // key the centres would move only along a diagonal.
      const double jy = relief_hash_unit(relief_hash_mix(key ^ (c - 0x652F07B3u)));
      const double px = static_cast<double>(j) + 0.5 + offset + (jx - 0.5) * jitter;
      const double py = static_cast<double>(i) + 0.5 + (jy - 0.5) * jitter;
      n.offer(std::hypot(u - px, v - py), j, i);
    }
  }
  return n;
}

Nearest plain_cells(const ReliefTextureFrame& fr, double u, double v) {
  Nearest n;
  const std::int64_t i0 = cell_floor(v), j0 = cell_floor(u);
  const std::uint32_t c = fr.seed_key;
  const double jitter = 0.8 * fr.k;
  for (std::int64_t i = i0 - 2; i <= i0 + 2; ++i) {
    for (std::int64_t j = j0 - 2; j <= j0 + 2; ++j) {
      const std::uint32_t key = lattice_key(i, j);
      const double jx = relief_hash_unit(relief_hash_mix(key ^ c));
      const double jy = relief_hash_unit(relief_hash_mix(key ^ (c - 0x652F07B3u)));
      const double px = static_cast<double>(j) + 0.5 + jitter * (jx - 0.5);
      const double py = static_cast<double>(i) + 0.5 + jitter * (jy - 0.5);
      n.offer(std::hypot(u - px, v - py), j, i);
    }
  }
  return n;
}

// Bends straight waves with swirls, one to each block of 3 by 3 units. A swirl turns the point
// about its centre by an angle that falls to 0 at distance 2.5, and only the change along u is
// added. With no distortion the phase is plain 2 pi u.
double current_phase(const ReliefTextureFrame& fr, double u, double v) {
  const std::uint32_t c = fr.seed_key;
  const std::int64_t i0 = cell_floor(v / 3), j0 = cell_floor(u / 3);
  double displaced = u;
  // One block either way is enough: a centre two blocks off is at least 4.1 away, beyond the reach
  // of 2.5.
  for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
    for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j) {
      const std::uint32_t key = lattice_key(i, j);
      const double jx = relief_hash_unit(relief_hash_mix(key ^ c));
      const double jy = relief_hash_unit(relief_hash_mix(key ^ (c - 0x568D76BFu)));
      const double jd = relief_hash_unit(relief_hash_mix(key ^ (c - 0x0F7FF92Bu)));
      const double cx = 3 * static_cast<double>(j) + 1.5 + 0.8 * (jx - 0.5);
      const double cy = 3 * static_cast<double>(i) + 1.5 + 0.8 * (jy - 0.5);
      const double wx = u - cx, wy = v - cy;
      const double t = C(1 - std::hypot(wx, wy) / 2.5);
      const double strength = jd > 0.5 ? 4.5 : -4.5;
      const double angle = fr.k * strength * S(t);
      displaced += wx * std::cos(angle) - wy * std::sin(angle) - wx;
    }
  }
  return kTwoPi * displaced + 0.6 * fr.k * std::sin(1.8 * v + fr.seed_phase);
}

// The phase of the phase-wave patterns; `current` for the rest (the feature
// key of the cell and image patterns is defined on it).
double wave_phase(const ReliefTextureFrame& fr, P pattern, double u, double v) {
  const double e = fr.seed_phase, k = fr.k;
  switch (pattern) {
    case P::drape: return kTwoPi * u + k * (1.4 * std::sin(1.7 * v + e) + 0.55 * std::sin(1.1 * u - 0.8 * v + e));
    case P::flutes: return kTwoPi * u;
    case P::waves: return kTwoPi * u + k * std::sin(kPi * v + e);
    case P::rings: return kTwoPi * std::hypot(u - fr.uc, v - fr.vc);
    case P::dunes: return kTwoPi * u + k * (2.4 * std::sin(1.1 * v + e) + 0.9 * std::sin(2.3 * v - 0.45 * u + e));
    default: return current_phase(fr, u, v);
  }
}

struct RibbonCoordinates {
  double U, V;
};
// Shifts each axis by a sine of the other, so the strands waver. The kernel and the cell key both
// go through here and therefore agree on where a strand lies.
RibbonCoordinates ribbon_coordinates(const ReliefTextureFrame& fr, double u, double v) {
  const double q = 0.12 * fr.k;
  return {u + q * std::sin(1.3 * v + fr.seed_phase), v + q * std::sin(1.3 * u + fr.seed_phase)};
}

RibbonCoordinates chevron_coordinates(const ReliefTextureFrame& fr, double u, double v) {
  const double a = fr.aspect;
  const double tile = std::floor(u / a);
  double q = u - tile * a;
  // Odd tiles are mirrored so that the slanted rows meet at tile edges. With an aspect of 2, u =
  // 2.5 lies in tile 1 with q = 0.5, which becomes 1.5, while q is 2 on both sides of u = 2.
  if (is_odd(tile)) q = a - q;
  return {u / a, v - fr.chevron_tan * q};
}

// The whole factor 6 makes six petals and hides the jump of atan2: a step of 2 pi in phi becomes
// six full turns. The term in r twists the petals as they go outward.
double petal_angle(const ReliefTextureFrame& fr, double r, double phi) {
  return 6 * (phi + fr.seed_phase + 0.22 * fr.k * r);
}

// Takes the higher of two strands with a rounded crossing and turns height into depth. The small
// constant avoids a crease where they are equal: A = B = 0.5 gives 0.525, hence a fraction of
// 0.475.
double soft_max_complement(double A, double B) {
  const double m = 0.5 * (A + B + std::sqrt(sq(A - B) + 0.0025));
  return 1 - std::min(m, 1.0);
}

double scales_row_shift(const ReliefTextureFrame& fr, std::int64_t row) { return row % 2 == 0 ? fr.row_offset : 0.0; }

double texture_fraction(const ReliefTextureFrame& fr, double u, double v) {
  const P pattern = fr.spec->pattern;
  const double e = fr.seed_phase, k = fr.k;
  const double X = u - fr.uc, Y = v - fr.vc;
  switch (pattern) {
    case P::heightmap: return 0;  // sampled on panel coordinates by the caller
    case P::drape: return std::pow(Hc(wave_phase(fr, pattern, u, v)), 1.4);
    case P::current: return std::pow(Hc(current_phase(fr, u, v)), 2.5);
    case P::flutes:
    case P::waves:
    case P::rings: return Hc(wave_phase(fr, pattern, u, v));
    case P::dunes: {
      const double p = wave_phase(fr, pattern, u, v);
      return Hc(p + 0.3 * std::sin(p));
    }
    case P::undulating: {
      const double a = 0.75 + 0.25 * std::sin(0.8 * v + e);
      const double c = Hc(kTwoPi * (u + fr.wave_amplitude * std::sin(1.2 * v + e)));
      // Any profile other than 0 swaps crests and troughs, while the amplitude a stays between 0.5
      // and 1.
      return fr.profile == 0 ? a * c : a * (1 - c);
    }
    case P::scallop: {
      const Nearest n = staggered_cells(fr, u, v, 0.45 * k);
      // Deepest at a cell centre, where the ratio is 0, and at the stock top on the border, where
      // f1 equals f2. C also turns the undefined ratio of two infinities into 0.
      return S(C(1 - C(n.f1 / n.f2)));
    }
    case P::seafoam: {
      const Nearest n = staggered_cells(fr, u, v, 0.9 * k);
      // The gap between the distances is 0 on a border, which stays at the top; from a gap of 0.4
      // inward the cell is at full depth.
      return S(C(2.5 * (n.f2 - n.f1)));
    }
    case P::dimples: {
      const Nearest n = plain_cells(fr, u, v);
      const double g = n.f1 / 0.7;
      // Full depth at the centre, easing to the top at distance 0.7 and flat beyond; half that
      // distance gives 0.5625.
      return sq(1 - std::min(g * g, 1.0));
    }
    case P::pebbles: {
      const Nearest n = plain_cells(fr, u, v);
      // The reverse of the seafoam profile: borders are cut to full depth and cells rise to the
      // top once the gap reaches 0.5.
      return 1 - S(C(2 * (n.f2 - n.f1)));
    }
    case P::petals: {
      const double r = std::hypot(X, Y);
      const double w = std::pow(Hc(petal_angle(fr, r, std::atan2(Y, X))), 0.8);
      // The ring factor is 0 at every whole radius, including the centre, where the angle has no
      // meaning. The floor of 0.18 keeps some ring depth between petals.
      return (0.82 * w + 0.18) * (0.5 - 0.5 * std::cos(kTwoPi * r));
    }
    case P::ribbons: {
      const auto [U, V] = ribbon_coordinates(fr, u, v);
      // Its sign flips from one crossing to the next, so the strands take turns on top: 0.95
      // against 0.49 at (0, 0), and the reverse at (1, 0).
      const double t = 0.23 * std::cos(kPi * U) * std::cos(kPi * V);
      const double A = sq(Hc(kTwoPi * U)) * (0.72 + t);
      const double B = sq(Hc(kTwoPi * V)) * (0.72 - t);
      return soft_max_complement(A, B);
    }
    default: break;
  }

  // Indices 11 to 19 end clamped to [0, 1].
  double f = 0;
  switch (pattern) {
    case P::ripples: {
      double sum = 0;
      for (int i = 0; i < fr.drop_count; ++i) {
        const double di = std::hypot(u - fr.drops[i].first, v - fr.drops[i].second);
        sum += std::cos(kTwoPi * di) * std::exp(-fr.decay * di * di);
      }
      // Dividing by the drop count keeps the average within 0..1 as long as the decay is not
      // negative.
      f = 0.5 + (0.5 / fr.drop_count) * sum;
      break;
    }
    case P::chladni: {
      const double Xp = X * kPi / 4, Yp = Y * kPi / 4;
      const double n = fr.mode_n, m = fr.mode_m;
      // Equal modes make the two products cancel and leave a flat 0.5, which is why validation
      // requires them to differ.
      f = 0.5 + 0.25 * (std::cos(n * Xp) * std::cos(m * Yp) - std::cos(m * Xp) * std::cos(n * Yp));
      break;
    }
    case P::rope: {
      // The phase along the rope moves the strands apart and together as a sine and raises one
      // over the other as a cosine. They cross where psi is a multiple of pi, with the upper
      // strand swapped at the next crossing.
      const double psi = e + kTwoPi * v / (2 * fr.twist + 1.5);
      const double o = 0.22 * std::sin(psi);
      const double A = std::pow(Hc(kTwoPi * (u - o)), 3) * (0.7 + 0.25 * std::cos(psi));
      const double B = std::pow(Hc(kTwoPi * (u + o)), 3) * (0.7 - 0.25 * std::cos(psi));
      f = soft_max_complement(A, B);
      break;
    }
    case P::scales: {
      double acc = 0;
      const std::int64_t r0 = cell_floor(v), c0 = cell_floor(u);
      for (std::int64_t r = r0 - 2; r <= r0 + 2; ++r) {
        const double dy = v - static_cast<double>(r);
        const double shift = scales_row_shift(fr, r);
        for (std::int64_t c = c0 - 2; c <= c0 + 2; ++c) {
          const double d = std::hypot(u - static_cast<double>(c) - shift, dy / 0.85);
          if (d < 1) {
            const double sv = (0.7 + 0.3 * fr.tilt * dy) * sq(1 - d * d);
            // Overlapping scales merge through a fourth-power sum, close to a maximum but without
            // a crease: two values of 0.5 give about 0.59, not 1.
            acc = std::pow(std::pow(acc, 4) + std::pow(sv, 4), 0.25);
          }
        }
      }
      f = 1 - std::min(acc, 1.0);
      break;
    }
    case P::chevron: {
      const auto [U, V] = chevron_coordinates(fr, u, v);
      f = sq(std::sin(kPi * U)) * sq(std::sin(kPi * V)) *
          (0.7 + 0.3 * fr.twist * std::sin(kTwoPi * U) * std::sin(kTwoPi * V));
      break;
    }
    case P::guilloche: {
      const double r = std::hypot(X, Y);
      // Fades the lobes out towards the centre, where the angle jumps and would otherwise tear the
      // surface.
      const double t = S(C(r));
      const double w = fr.wave_amplitude * t * std::sin(e + fr.lobes * std::atan2(Y, X));
      f = 0.5 + 0.25 * std::cos(kTwoPi * (r + w)) + 0.25 * std::cos(0.6 * t + kTwoPi * (r - w));
      break;
    }
    // Reached by a pattern that neither switch handles, so a new enum value needs a kernel in one
    // of them.
    default: throw InvariantError("relief pattern without a kernel");
  }
  return C(f);
}

}  // namespace

// Scrambles a key with shifts and a wrapping product. Zero maps to zero, so a seed of 0 gives a
// seed phase of 0.
std::uint32_t relief_hash_mix(std::uint32_t x) {
  const std::uint32_t y = (x ^ (x >> 13)) * 0x4BF19F61u;
  return y ^ (y >> 16);
}

// The divisor is the largest 32-bit value, so both 0 and 1 can occur.
double relief_hash_unit(std::uint32_t h) { return static_cast<double>(h) / 4294967295.0; }

std::uint32_t relief_lattice_key(std::int32_t i, std::int32_t j) { return lattice_key(i, j); }

// Converting an out-of-range or NaN double to an integer is undefined, so those cases are settled
// first. The cast drops the fraction towards zero; callers that need a cell floor or round
// beforehand.
std::int32_t relief_saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

ReliefTextureFrame relief_texture_frame(const ReliefSpec& spec) {
  ReliefTextureFrame fr;
  // The frame keeps a pointer, not a copy: the record must outlive it and stay unchanged while it
  // is in use.
  fr.spec = &spec;
  const double theta = spec.direction * kPi / 180;
  fr.cos_t = std::cos(theta);
  fr.sin_t = std::sin(theta);
  fr.scale = spec.scale;
  // Needs the rotation and scale set above, because the coordinate function reads them from this
  // frame.
  std::tie(fr.uc, fr.vc) = relief_texture_coordinates(fr, spec.width / 2, spec.height / 2);
  fr.seed_key = spec.seed * 0x85EBCA77u;
  fr.seed_phase = kTwoPi * relief_hash_unit(relief_hash_mix(fr.seed_key));
  fr.k = spec.distortion;

  switch (spec.pattern) {
    case P::ripples: {
      // The checks keep drops within 2 to 5; a record that skipped them still
      // never loops past the array nor divides by zero.
      const double drops = std::trunc(parameter(spec, "drops"));
      fr.drop_count = drops >= 5 ? 5 : (drops >= 1 ? static_cast<int>(drops) : 1);
      fr.decay = parameter(spec, "decay");
      for (int i = 0; i < fr.drop_count; ++i) {
        const std::uint32_t base = fr.seed_key ^ (static_cast<std::uint32_t>(i) * 0x165667B1u);
        // Drops fall between 15% and 85% of each side, for example 30 to 170 on a width of 200,
        // and are stored in texture coordinates like the points they are compared with.
        const double px = (0.7 * relief_hash_unit(relief_hash_mix(base)) + 0.15) * spec.width;
        const double py = (0.7 * relief_hash_unit(relief_hash_mix(base ^ 0x27D4EB2Fu)) + 0.15) * spec.height;
        fr.drops[i] = relief_texture_coordinates(fr, px, py);
      }
      break;
    }
    case P::chladni:
      fr.mode_n = parameter(spec, "mode_n");
      fr.mode_m = parameter(spec, "mode_m");
      break;
    case P::undulating:
      fr.wave_amplitude = parameter(spec, "wave_amplitude");
      fr.profile = parameter(spec, "profile");
      break;
    case P::rope: fr.twist = parameter(spec, "twist"); break;
    case P::scales:
      fr.row_offset = parameter(spec, "row_offset");
      fr.tilt = parameter(spec, "tilt");
      break;
    case P::chevron:
      fr.aspect = parameter(spec, "aspect");
      fr.chevron_tan = std::tan(parameter(spec, "chevron_angle") * kPi / 180);
      fr.twist = parameter(spec, "twist");
      break;
    case P::guilloche:
      fr.wave_amplitude = parameter(spec, "wave_amplitude");
      fr.lobes = parameter(spec, "lobes");
      break;
    default: break;
  }
  return fr;
}

// Rotates the panel point against the pattern direction and divides by the feature size, which
// must not be 0. With direction 90 and scale 10, the point (0, 20) becomes (2, 0).
std::pair<double, double> relief_texture_coordinates(const ReliefTextureFrame& fr, double x, double y) {
  return {(x * fr.cos_t + y * fr.sin_t) / fr.scale, (y * fr.cos_t - x * fr.sin_t) / fr.scale};
}

double relief_depth_fraction(const ReliefTextureFrame& fr, double x, double y) {
  const ReliefSpec& spec = *fr.spec;
  if (spec.pattern == P::heightmap) {
    if (!spec.heightmap || !spec.heightmap->image) return 0;
    // Panel y grows from the lower edge while image rows run from the top, so the vertical
    // fraction is flipped. An image not yet decoded reads as uncut stock.
    return sample_heightmap(*spec.heightmap, x / spec.width, 1 - y / spec.height);
  }
  const auto [u, v] = relief_texture_coordinates(fr, x, y);
  return texture_fraction(fr, u, v);
}

double relief_surface_height(const ReliefTextureFrame& fr, double x, double y) {
  const ReliefSpec& spec = *fr.spec;
  double fade = 1;
  if (spec.border > 0) {
    const double d = std::min({x, spec.width - x, y, spec.height - y});
    // With a border of 10 the relief is 0 at the edge, half strength 5 in, and full from 10 in.
    // Points outside the panel have a negative distance and clamp to 0.
    fade = S(C(d / spec.border));
  }
  return -spec.depth * relief_depth_fraction(fr, x, y) * fade;
}

// Builds a frame on each call; code that samples many points should build one frame and use the
// overload above, as the preview does.
double relief_surface_height(const ReliefSpec& spec, double x, double y) {
  return relief_surface_height(relief_texture_frame(spec), x, y);
}

ReliefCellDistances relief_cell_distances(const ReliefTextureFrame& fr, double u, double v) {
  // These factors must match the scallop and seafoam kernels, or the distances would describe
  // other cells than the ones carved.
  const double jitter = fr.spec->pattern == P::seafoam ? 0.9 * fr.k : 0.45 * fr.k;
  const Nearest n = staggered_cells(fr, u, v, jitter);
  return {n.f1, n.f2};
}

ReliefCellDistances relief_cell_distances(const ReliefSpec& spec, double u, double v) {
  return relief_cell_distances(relief_texture_frame(spec), u, v);
}

std::pair<std::int32_t, std::int32_t> relief_staggered_cell(const ReliefTextureFrame& fr, double u, double v) {
  const double jitter = fr.spec->pattern == P::seafoam ? 0.9 * fr.k : 0.45 * fr.k;
  const Nearest n = staggered_cells(fr, u, v, jitter);
  return {relief_saturate_i32(static_cast<double>(n.column)), relief_saturate_i32(static_cast<double>(n.row))};
}

// Names the feature a point belongs to as a pair of integers, using the same coordinates as the
// kernels. Patterns with a single index leave the second at 0.
std::pair<std::int32_t, std::int32_t> relief_texture_cell(const ReliefSpec& spec, double u, double v) {
  const ReliefTextureFrame fr = relief_texture_frame(spec);
  const auto sat = relief_saturate_i32;
  const double X = u - fr.uc, Y = v - fr.vc;
  switch (spec.pattern) {
    case P::petals: {
      const double r = std::hypot(X, Y);
      // Adding 0.5 before the floor centres a sector on the angle where the petal term peaks.
      // Sector -1 then wraps to 5.
      const double sector = std::floor(petal_angle(fr, r, std::atan2(Y, X)) / kTwoPi + 0.5);
      // Modulo 6 with a result in 0..5 for negative sectors too; an infinite
      // or NaN sector gives NaN here, which saturates to 0.
      const double wrapped = sector - 6 * std::floor(sector / 6);
      return {sat(std::floor(r)), sat(wrapped)};
    }
    case P::ribbons: {
      const auto [U, V] = ribbon_coordinates(fr, u, v);
      return {sat(std::floor(U)), sat(std::floor(V))};
    }
    case P::ripples:
    case P::chladni:
    // These have no regular cells, so the key only tells the deeper half of the range from the
    // shallower.
    case P::guilloche: return {texture_fraction(fr, u, v) >= 0.5 ? 1 : 0, 0};
    case P::dimples:
    case P::pebbles: {
      const Nearest n = plain_cells(fr, u, v);
      return {sat(static_cast<double>(n.column)), sat(static_cast<double>(n.row))};
    }
    case P::undulating:
      // The half step for profile 1 follows the swapped crests, so a key still spans one trough
      // from crest to crest.
      return {sat(std::round(u + fr.wave_amplitude * std::sin(1.2 * v + fr.seed_phase) + 0.5 * fr.profile)), 0};
    case P::rope: return {sat(std::round(u)), 0};
    case P::scales: {
      const std::int32_t row = sat(std::round(v));
      // Scales are centred on whole rows, so rounding finds the row. It has to come first, since
      // the column shift depends on whether the row is even.
      return {sat(std::round(u - scales_row_shift(fr, row))), row};
    }
    case P::chevron: {
      const auto [U, V] = chevron_coordinates(fr, u, v);
      return {sat(std::floor(U)), sat(std::floor(V))};
    }
    // Whole turns of the phase count the waves; rounding gives the points around one cosine peak
    // the same number.
    default: return {sat(std::round(wave_phase(fr, spec.pattern, u, v) / kTwoPi)), 0};
  }
}

// Checks each given parameter in key order and reports the first failure. Any registered key is
// accepted, even one the chosen pattern does not use.
Status validate_relief_parameters(const ReliefSpec& spec) {
  for (const auto& [key, value] : spec.parameters) {
    const ReliefParameterEntry* entry = relief_control_registry(key);
    if (entry == nullptr) return fail("Unknown relief parameter: " + text::excerpt(key));
    const bool in_range = std::isfinite(value) && value >= entry->min && value <= entry->max;
    if (!in_range || (entry->integer && value != std::trunc(value))) {
      return fail("Relief " + text::excerpt(key) + " must be " + (entry->integer ? "an integer " : "") + "between " +
                  text::shortest(entry->min) + " and " + text::shortest(entry->max));
    }
  }
  // Runs after the ranges and compares effective values, so a record that gives only one mode is
  // tested against the default of the other.
  if (spec.pattern == P::chladni && std::fabs(parameter(spec, "mode_n") - parameter(spec, "mode_m")) < 0.01) {
    return fail("Chladni harmonic modes must differ");
  }
  return ok_status();
}

}  // namespace carvolane
