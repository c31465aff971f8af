#version 410 core
// Separable Gaussian blurs of the mask, one program for both passes. The horizontal pass blurs r
// into g (sigma 2 texels, 9 taps) and b (sigma 12 texels, 15 taps three texels apart, reaching
// 21 texels each way); the vertical pass completes g and b. r and a pass through.
//
// The taps start from the texel's centre worked out from its window position (src has the
// target's size), not from the interpolated coordinate: the blurs may be drawn by tiles, whose
// small quads interpolate the coordinate to other last bits than the whole quad, and the physics
// and the debris turn such bits of the field into where a piece breaks off. So a frame drawn by
// tiles and one drawn whole blur alike, to the bit.
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;         // one texel along the pass direction
uniform float passIndex;  // 0 horizontal, 1 vertical

void main() {
  vec2 uv = gl_FragCoord.xy / vec2(textureSize(src, 0));
  vec4 c = texture(src, uv);
  bool horizontal = passIndex < 0.5;
  float gs = 0.0;
  float ws = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 t = texture(src, uv + dir * float(i));
    gs += w * (horizontal ? t.r : t.g);
    ws += w;
  }
  float gw = 0.0;
  float wl = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 t = texture(src, uv + dir * float(3 * i));
    gw += w * (horizontal ? t.r : t.b);
    wl += w;
  }
  fragColor = vec4(c.r, gs / ws, gw / wl, c.a);
}
