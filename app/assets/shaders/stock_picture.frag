#version 330 core
// The stored picture of the stock, put back texel for texel over the paint,
// or, when it was drawn at a coarser grain during a motion, filtered up.
uniform sampler2D uPicture;
uniform ivec2 uOrigin;  // the viewport's corner in window pixels
uniform vec2 uGrain;    // picture texels per paint pixel: 1 for a full picture
out vec4 fragColor;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy) - uOrigin;
  if (uGrain == vec2(1.0)) {
    fragColor = texelFetch(uPicture, pixel, 0);
  } else {
    fragColor = texture(uPicture, (vec2(pixel) + 0.5) * uGrain / vec2(textureSize(uPicture, 0)));
  }
}
