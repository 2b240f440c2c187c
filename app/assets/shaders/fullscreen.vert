#version 330 core
// One rectangle over the whole paint, made from the vertex number alone; the
// fragment programs get the logical pixel position with y pointing down.
uniform vec4 u[17];
out vec2 vPixel;

void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) != 0), float((gl_VertexID & 2) != 0));
  vec2 size = max(u[0].xy, vec2(1.0));
  vPixel = corner * size;
  gl_Position = vec4(corner.x * 2.0 - 1.0, 1.0 - corner.y * 2.0, 0.0, 1.0);
}
