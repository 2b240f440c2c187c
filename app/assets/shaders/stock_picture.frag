#version 330 core
// The stored picture of the stock, put back texel for texel over the paint.
uniform sampler2D uPicture;
uniform ivec2 uOrigin;  // the viewport's corner in window pixels
out vec4 fragColor;

void main() {
  fragColor = texelFetch(uPicture, ivec2(gl_FragCoord.xy) - uOrigin, 0);
}
