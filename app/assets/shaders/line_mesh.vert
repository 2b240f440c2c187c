#version 330 core
// Line meshes are in logical pixels, y down; colours arrive as normalised bytes.
uniform vec2 uViewport;
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec4 aColor;
out vec4 vColor;

void main() {
  vec2 ndc = aPosition / max(uViewport, vec2(1.0)) * 2.0 - 1.0;
  gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
  vColor = aColor;
}
