#version 330 core
// The cutter, sphere traced as a body of revolution about its vertical axis
// by tool type, drawn over the stock and hidden where the stock is nearer.
#include "heightfield.glsl"

const float PI = 3.14159265;

float toolRadius() { return 0.5 * max(U(45), 0.05); }
float shankRadius() { return U(49) > 0.0 ? 0.5 * U(49) : toolRadius(); }
float cutLength() { return max(U(53), 0.1); }
float visibleLength() { return max(U(55), cutLength() + 1.0); }
float holderLength() { return min(8.0, 0.5 * visibleLength()); }

// Radius of the body at height h above the tip.
float profile(float h) {
  float R = toolRadius();
  int type = int(U(44) + 0.5);
  float halfAngle = radians(clamp(U(46), 1.0, 179.0)) * 0.5;
  if (h > visibleLength() - holderLength()) return max(U(54), shankRadius());
  if (h > cutLength()) return shankRadius();
  if (type == 1) {  // ball nose
    return h < R ? sqrt(max(R * R - (R - h) * (R - h), 0.0)) : R;
  }
  if (type == 2) return min(R, h * tan(halfAngle));  // V-bit
  if (type == 3) return min(R, 0.5 * U(47) + h * tan(halfAngle));  // chamfer
  if (type == 4) {  // bull nose
    float c = clamp(U(48), 0.0, R);
    return h < c ? R - c + sqrt(max(c * c - (c - h) * (c - h), 0.0)) : R;
  }
  if (type == 5) {  // tapered ball: a tip ball, then the side angle
    float c = clamp(U(48), 0.01, R);
    float side = radians(clamp(U(46), 0.5, 45.0));
    float hb = c * (1.0 - sin(side));
    if (h < hb) return sqrt(max(c * c - (c - h) * (c - h), 0.0));
    return min(R, c * cos(side) + (h - hb) * tan(side));
  }
  return R;  // flat
}

float toolDistance(vec3 p) {
  vec3 q = p - U3(41);
  float h = clamp(q.z, 0.0, visibleLength());
  float radial = length(q.xy) - profile(h);
  float below = -q.z, above = q.z - visibleLength();
  // Conservative: steep profile parts get halfAngle steps from the caller.
  return max(radial, max(below, above));
}

void main() {
  if (U(40) < 0.5 || U(51) > 0.5 || U(52) > 0.5) discard;
  vec3 o, d;
  viewRay(o, d);
  vec3 tip = U3(41);
  float outer = max(max(U(54), toolRadius()), shankRadius()) + 0.01;

  // Bounding cylinder of the body.
  vec2 oc = o.xy - tip.xy;
  float a = dot(d.xy, d.xy), b = dot(oc, d.xy), c = dot(oc, oc) - outer * outer;
  float tIn, tOut;
  if (a < 1e-9) {
    if (c > 0.0) discard;
    tIn = -1e9;
    tOut = 1e9;
  } else {
    float disc = b * b - a * c;
    if (disc < 0.0) discard;
    float s = sqrt(disc);
    tIn = (-b - s) / a;
    tOut = (-b + s) / a;
  }
  if (abs(d.z) > 1e-9) {
    float z0 = (tip.z - o.z) / d.z, z1 = (tip.z + visibleLength() - o.z) / d.z;
    tIn = max(tIn, min(z0, z1));
    tOut = min(tOut, max(z0, z1));
  }
  if (tOut < tIn) discard;

  float t = max(tIn, 0.0);
  bool found = false;
  for (int i = 0; i < 96 && t <= tOut; ++i) {
    float dist = toolDistance(o + d * t);
    if (dist < 0.002) {
      found = true;
      break;
    }
    t += max(dist * 0.6, 0.002);
  }
  if (!found) discard;
  vec3 p = o + d * t;

  Hit stock = marchStock(o, d);
  if (stock.found && stock.t < t - 1e-3) discard;

  vec3 q = p - tip;
  float h = q.z;
  float e = 0.01;
  float slope = (profile(h + e) - profile(max(h - e, 0.0))) / (2.0 * e);
  vec2 radial = length(q.xy) > 1e-5 ? normalize(q.xy) : vec2(1.0, 0.0);
  vec3 n = normalize(vec3(radial, -slope));
  if (h < 0.003) n = vec3(0.0, 0.0, -1.0);

  vec3 color;
  bool holder = h > visibleLength() - holderLength();
  if (holder) {
    color = vec3(0.22, 0.24, 0.27);
  } else if (h > cutLength()) {
    color = vec3(0.72, 0.74, 0.77);
  } else {
    // Two flutes wound around the body, turning with the spindle.
    float around = atan(q.y, q.x) + U(50) + h / max(toolRadius(), 0.2) * 0.9;
    float flute = 0.5 + 0.5 * cos(2.0 * around);
    color = mix(vec3(0.45, 0.47, 0.5), vec3(0.85, 0.86, 0.88), smoothstep(0.3, 0.7, flute));
  }
  vec3 toLight = normalize(U3(19) - p);
  float lambert = max(dot(n, toLight), 0.0);
  vec3 hv = normalize(toLight - d);
  float spec = pow(max(dot(n, hv), 0.0), 48.0);
  vec3 lit = color * (0.35 + 0.65 * lambert) + vec3(0.5) * spec;
  fragColor = vec4(clamp(lit, 0.0, 1.0), 1.0);
}
