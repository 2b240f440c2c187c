#version 330 core
// The simulated stock, ray marched through the height field and shaded with
// the material's colours, its grain and the wood maps.
#include "heightfield.glsl"

float hash(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float valueNoise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 w = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1, 0)), w.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), w.x), w.y);
}

vec3 heatRamp(float x) {
  x = clamp(x, 0.0, 1.0);
  return clamp(vec3(1.5 - abs(4.0 * x - 3.0), 1.5 - abs(4.0 * x - 2.0), 1.5 - abs(4.0 * x - 1.0)), 0.0, 1.0);
}

// Albedo and a normal tilt of the material at stock point xy.
vec3 albedo(vec3 p, out vec3 tilt, out float roughness) {
  vec3 base = U3(27), dark = U3(30), light = U3(33);
  int grain = int(U(36) + 0.5);
  float scale = max(U(37), 1e-3);
  float contrast = U(57);
  tilt = vec3(0.0);
  roughness = 0.5;
  if (U(58) > 0.5) {
    vec2 uv = p.xy / (scale * 12.0);
    vec3 wood = textureLod(uWoodColor, uv, 0.0).rgb;
    float lum = dot(wood, vec3(0.3, 0.59, 0.11));
    tilt = (textureLod(uWoodNormal, uv, 0.0).xyz * 2.0 - 1.0) * vec3(1.0, 1.0, 0.0) * 0.35;
    roughness = textureLod(uWoodRoughness, uv, 0.0).r;
    return mix(base, mix(dark, light, smoothstep(0.25, 0.75, lum)), 0.35 + 0.5 * contrast);
  }
  if (grain == 1) {
    float w = p.y / scale + 1.7 * valueNoise(p.xy * vec2(0.08, 0.6) / scale * 4.0);
    float ring = 0.5 + 0.5 * sin(w * 6.2831853);
    return mix(base, mix(dark, light, ring), 0.3 + 0.5 * contrast);
  }
  if (grain == 2) {
    float s = hash(floor(p.xy * 8.0 / scale));
    return mix(base, s > 0.5 ? light : dark, 0.25 * contrast + 0.1 * s);
  }
  return base;
}

void main() {
  vec3 o, d;
  viewRay(o, d);
  Hit hit = marchStock(o, d);
  if (!hit.found) discard;
  int budget = int(max(U(26), 1.0));

  vec3 n = hit.side ? hit.sideNormal : surfaceNormal(hit.p.xy);
  float depth01 = clamp(-hit.p.z / thickness(), 0.0, 1.0);

  if (U(52) > 0.5) {  // depth along the view ray
    // The eye sits twice the stock's size sum above the target.
    float span = 4.0 * (U(2) + U(3) + U(4));
    fragColor = vec4(vec3(1.0 - clamp(hit.t / max(span, 1.0), 0.0, 1.0)), 1.0);
    return;
  }
  if (U(51) > 0.5) {  // marching steps against the budget
    fragColor = vec4(heatRamp(float(hit.steps) / float(budget)), 1.0);
    return;
  }
  if (U(25) > 0.5) {  // raw height
    fragColor = vec4(vec3(1.0 - depth01), 1.0);
    return;
  }
  if (U(24) > 0.5) {
    fragColor = vec4(n * 0.5 + 0.5, 1.0);
    return;
  }

  vec3 tilt;
  float texRough;
  vec3 color = albedo(hit.p, tilt, texRough);
  if (!hit.side) n = normalize(n + tilt * (1.0 - depth01 * 0.5));

  // Machined faces read darker than the stock skin, the more the deeper.
  float cut = smoothstep(0.02, 0.15, -hit.p.z);
  if (hit.side) cut = 0.6;
  color *= mix(1.0, 0.82 - 0.3 * depth01, cut);

  vec3 toLight = normalize(U3(19) - hit.p);
  vec3 toEye = -d;
  float diffuseWeight = U(38);   // matte share: high for woods
  float specular = U(39);        // gloss: high for metals
  float metallic = U(56);
  float roughness = clamp(mix(0.9, 0.25, specular) * mix(1.0, texRough * 1.4, step(0.5, U(58))), 0.05, 1.0);
  float lambert = max(dot(n, toLight), 0.0);
  vec3 h = normalize(toLight + toEye);
  float shininess = mix(8.0, 96.0, 1.0 - roughness);
  float spec = pow(max(dot(n, h), 0.0), shininess) * specular * (1.0 - cut * 0.5);
  vec3 specColor = mix(vec3(1.0), color, metallic);
  float ambient = U(22) > 0.5 ? 0.32 : 0.38;
  vec3 lit = color * (ambient + (0.45 + 0.35 * diffuseWeight) * lambert) + specColor * spec * 0.6;

  // A soft shadow of the tool when it is drawn.
  if (U(40) > 0.5) {
    vec3 tip = U3(41);
    float r = 0.5 * max(U(45), 0.1);
    vec3 L = toLight;
    if (L.z > 1e-3 && tip.z > hit.p.z) {
      float s = (tip.z - hit.p.z) / L.z;
      vec2 under = hit.p.xy + L.xy * s;  // where the light ray crosses the tip's height
      float dist = length(under - tip.xy);
      lit *= mix(0.7, 1.0, smoothstep(r * 0.8, r * 1.6, dist));
    }
  }

  if (U(23) > 0.5) {  // texel grid of whichever image is sampled here
    vec2 texel = inDetail(hit.p.xy) ? detailSize() * vec2(U(66), U(67)) : stockSize() * vec2(U(59), U(60));
    vec2 g = abs(fract(hit.p.xy / (texel * 4.0)) - 0.5);
    float line = 1.0 - smoothstep(0.45, 0.5, max(g.x, g.y));
    lit = mix(vec3(0.1, 0.9, 0.3), lit, line);
  }
  fragColor = vec4(clamp(lit, 0.0, 1.0), 1.0);
}
