#version 410 core
// Mask field: the subject's coverage and luma on the field grid, from four input taps per texel.
// maskMode 0 reads alpha, 1 keys on luma, 2 covers the whole frame.
//
// The taps are placed from the texel's window position, not from the interpolated coordinate, so
// that a frame whose mask field is drawn by tiles and one drawn whole give the same bits (see
// fx_blur.glsl).
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main() {
  vec2 uv = gl_FragCoord.xy * fieldTexel;
  vec2 o = 0.25 * fieldTexel;
  int mode = int(maskMode + 0.5);
  float m = 0.0;
  float l = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 d = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    vec4 c = finiteInput(texture(inputTexture, clamp(uv + d, 0.0, 1.0) * maxUV));
    vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
    float y = lum(s);
    float coverage = c.a;
    if (mode == 1) {
      coverage = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(0.0001, c.a);
    } else if (mode == 2) {
      coverage = 1.0;
    }
    m += coverage;
    l += y * c.a;
  }
  fragColor = vec4(m / 4.0, 0.0, 0.0, l / 4.0);
}
