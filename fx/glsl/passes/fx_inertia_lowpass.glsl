#version 410 core
// Inertia low-pass for big outputs: the nine-tap golden-angle disc filter of the spring
// displacement that the main program would otherwise compute per output pixel, done once per
// field texel. aspYX keeps the disc (radius 0.04 picture heights) circular on screen.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main() {
  vec2 sum = vec2(0.0);
  for (int k = 0; k < 9; ++k) {
    float a = 2.39996 * float(k);
    float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
    vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
    sum += (k == 0 ? 2.0 : 1.0) * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
  }
  fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
