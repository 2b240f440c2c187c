// Shared by the stock and tool programs: the uniform block, the samplers and a
// ray march through the height field. Heights are 16-bit values packed as
// R = high byte, G = low byte; 65535 is the stock top (z = 0), 0 its bottom.

uniform vec4 u[17];
uniform sampler2D uHeights;       // 0: atlas, linear
uniform sampler2D uWoodColor;     // 1
uniform sampler2D uWoodNormal;    // 2
uniform sampler2D uWoodRoughness; // 3
uniform sampler2D uBounds;        // 4: 16-texel cell maxima, nearest
uniform sampler2D uDetail;        // 5: detail heights or the atlas again
uniform sampler2D uDetailBounds;  // 6: detail cell maxima or the atlas's

in vec2 vPixel;
out vec4 fragColor;

float U(int i) { return u[i / 4][i % 4]; }
vec3 U3(int i) { return vec3(U(i), U(i + 1), U(i + 2)); }

vec2 stockSize() { return vec2(U(2), U(3)); }
float thickness() { return max(U(4), 1e-4); }
bool hasDetail() { return U(61) > 0.5; }
vec2 detailOrigin() { return vec2(U(62), U(63)); }
vec2 detailSize() { return vec2(U(64), U(65)); }

float unpackHeight(vec4 texel) {
  // Channel-wise filtering of the two bytes is linear in the 16-bit value.
  return (texel.r * 255.0 * 256.0 + texel.g * 255.0) / 65535.0;
}
float heightToZ(float h01) { return h01 * thickness() - thickness(); }

bool inDetail(vec2 xy) {
  if (!hasDetail()) return false;
  vec2 q = (xy - detailOrigin()) / detailSize();
  return all(greaterThanEqual(q, vec2(0.0))) && all(lessThan(q, vec2(1.0)));
}

// Surface z (mm) at stock point xy.
float surfaceZ(vec2 xy) {
  if (inDetail(xy)) {
    return heightToZ(unpackHeight(textureLod(uDetail, (xy - detailOrigin()) / detailSize(), 0.0)));
  }
  return heightToZ(unpackHeight(textureLod(uHeights, xy / stockSize(), 0.0)));
}

// The empty-space cell around xy: its rectangle in mm and the highest z in it.
struct Cell {
  vec2 lo, hi;
  float maxZ;
};

Cell cellAt(vec2 xy) {
  Cell c;
  if (inDetail(xy)) {
    vec2 texels = vec2(1.0) / vec2(U(66), U(67));
    vec2 texel = detailSize() / texels;
    ivec2 size = textureSize(uDetailBounds, 0);
    ivec2 cell = clamp(ivec2(floor((xy - detailOrigin()) / (texel * 16.0))), ivec2(0), size - 1);
    c.lo = detailOrigin() + vec2(cell) * texel * 16.0;
    c.hi = c.lo + texel * 16.0;
    c.maxZ = heightToZ(unpackHeight(texelFetch(uDetailBounds, cell, 0)));
    // The patch edge ends the cell so that the atlas takes over there.
    c.lo = max(c.lo, detailOrigin());
    c.hi = min(c.hi, detailOrigin() + detailSize());
  } else {
    vec2 texel = stockSize() * vec2(U(59), U(60));
    ivec2 size = textureSize(uBounds, 0);
    ivec2 cell = clamp(ivec2(floor(xy / (texel * 16.0))), ivec2(0), size - 1);
    c.lo = vec2(cell) * texel * 16.0;
    c.hi = c.lo + texel * 16.0;
    c.maxZ = heightToZ(unpackHeight(texelFetch(uBounds, cell, 0)));
  }
  return c;
}

float fineStep(vec2 xy) {
  vec2 texel = inDetail(xy) ? detailSize() * vec2(U(66), U(67)) : stockSize() * vec2(U(59), U(60));
  return 0.5 * min(texel.x, texel.y);
}

// The view ray through this fragment: parallel rays spaced worldPerPixel apart.
void viewRay(out vec3 origin, out vec3 dir) {
  vec2 offset = vPixel - 0.5 * vec2(U(0), U(1));
  origin = U3(5) + U3(14) * offset.x * U(17) + U3(11) * offset.y * U(17);
  dir = normalize(U3(8));
}

// Entry and exit of the ray in the stock box; false when it misses.
bool stockBox(vec3 o, vec3 d, out float t0, out float t1, out int face) {
  vec3 lo = vec3(0.0, 0.0, -thickness());
  vec3 hi = vec3(stockSize(), 0.0);
  vec3 inv = 1.0 / (abs(d) + 1e-12) * sign(d + vec3(1e-30));
  vec3 ta = (lo - o) * inv, tb = (hi - o) * inv;
  vec3 tmin = min(ta, tb), tmax = max(ta, tb);
  t0 = max(max(tmin.x, tmin.y), tmin.z);
  t1 = min(min(tmax.x, tmax.y), tmax.z);
  face = t0 == tmin.z ? 2 : (t0 == tmin.x ? 0 : 1);
  return t1 > max(t0, 0.0);
}

struct Hit {
  bool found;
  float t;
  vec3 p;
  int steps;
  bool side;     // entered through a side face below the surface
  vec3 sideNormal;
};

// Marches from the stock top to its bottom, skipping cells whose maximum lies
// below the ray, and refines the crossing by bisection.
Hit marchStock(vec3 o, vec3 d) {
  Hit hit;
  hit.found = false;
  hit.steps = 0;
  hit.side = false;
  float t0, t1;
  int face;
  if (!stockBox(o, d, t0, t1, face)) return hit;
  vec3 entry = o + d * t0;
  if (face != 2 && entry.z <= surfaceZ(entry.xy)) {
    hit.found = true;
    hit.t = t0;
    hit.p = entry;
    hit.side = true;
    vec3 n = vec3(0.0);
    n[face] = -sign(d[face]);
    hit.sideNormal = n;
    return hit;
  }
  if (face == 2) {
    // Through the top onto untouched stock (most of any picture): the march
    // below would stop at its first sample, the entry, and refine nothing.
    // Said here, whole groups of such pixels skip its loops.
    if (entry.z <= surfaceZ(entry.xy) && !(entry.z > cellAt(clamp(entry.xy, vec2(0.0), stockSize())).maxZ + 1e-4)) {
      hit.found = true;
      hit.t = t0;
      hit.p = entry;
      hit.steps = 1;
      return hit;
    }
  }
  int budget = int(max(U(26), 1.0));
  float t = t0;
  float prevT = t0;
  for (int i = 0; i < 4096; ++i) {
    if (hit.steps >= budget || t > t1) break;
    hit.steps++;
    vec3 p = o + d * t;
    Cell c = cellAt(clamp(p.xy, vec2(0.0), stockSize()));
    // Where the ray leaves the cell's rectangle.
    vec2 tx = vec2((c.lo.x - o.x) / d.x, (c.hi.x - o.x) / d.x);
    vec2 ty = vec2((c.lo.y - o.y) / d.y, (c.hi.y - o.y) / d.y);
    float exitT = t1;
    if (abs(d.x) > 1e-9) exitT = min(exitT, max(tx.x, tx.y));
    if (abs(d.y) > 1e-9) exitT = min(exitT, max(ty.x, ty.y));
    exitT = max(exitT, t + 1e-5);
    if (p.z > c.maxZ + 1e-4) {
      // Above everything in this cell: jump to its top or out of it.
      float reach = d.z < -1e-9 ? (c.maxZ - o.z) / d.z : exitT;
      if (reach >= exitT) {
        prevT = t;
        t = exitT + 1e-4;
        continue;
      }
      prevT = t;
      t = max(reach, t);
    }
    // Fine steps inside the cell.
    float stepLen = fineStep(p.xy) / max(length(d.xy), 0.05);
    bool crossed = false;
    while (t <= min(exitT, t1) && hit.steps < budget) {
      vec3 q = o + d * t;
      if (q.z <= surfaceZ(q.xy)) {
        crossed = true;
        break;
      }
      prevT = t;
      t += stepLen;
      hit.steps++;
    }
    if (crossed) {
      float a = prevT, b = t;
      // Ten halvings, none once a == b (a crossing at the first sample).
      // The count goes through the block's constant 1 so that the compiler
      // keeps this a loop: unrolled, a software rasteriser runs every
      // halving on every pixel, also on those that need none.
      for (int k = 0; k < int(U(18)) * 10 && b > a; ++k) {
        float m = 0.5 * (a + b);
        vec3 q = o + d * m;
        if (q.z <= surfaceZ(q.xy)) b = m; else a = m;
      }
      hit.found = true;
      hit.t = b;
      hit.p = o + d * b;
      return hit;
    }
  }
  // Out of budget: show the surface under the last point rather than a hole.
  if (hit.steps >= budget && t <= t1) {
    vec3 q = o + d * t;
    hit.found = true;
    hit.t = t;
    hit.p = vec3(q.xy, surfaceZ(clamp(q.xy, vec2(0.0), stockSize())));
  }
  return hit;
}

vec3 surfaceNormal(vec2 xy) {
  float e = 0.75 * fineStep(xy) * 2.0;
  float zx = surfaceZ(xy + vec2(e, 0.0)) - surfaceZ(xy - vec2(e, 0.0));
  float zy = surfaceZ(xy + vec2(0.0, e)) - surfaceZ(xy - vec2(0.0, e));
  return normalize(vec3(-zx, -zy, 2.0 * e));
}
