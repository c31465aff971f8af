#version 410 core
// Reveal history: marks where the picture moves, as a spreading, fading trail. A pixel counts as
// moving when enough of its 3x3 neighbourhood changed luma or alpha since the previous frame, so
// single-pixel noise does not reveal anything.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;   // unit 0: stabilised input of this frame
uniform sampler2D prevTex;  // unit 1: stabilised input of the previous frame
uniform sampler2D histTex;  // unit 2: previous reveal
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

void main() {
  float n = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      vec2 p = uv + vec2(float(i), float(j)) * texel;
      vec4 c = texture(curTex, p);
      vec4 q = texture(prevTex, p);
      float d = max(abs(lum(c.rgb) - lum(q.rgb)), 0.8 * abs(c.a - q.a));
      n += step(thr, d);
    }
  }
  float raw = smoothstep(2.5, 5.0, n) * warm;
  vec2 dx = vec2(2.0 * texel.x, 0.0);
  vec2 dy = vec2(0.0, 2.0 * texel.y);
  float hb = 0.5 * texture(histTex, uv).r +
             0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r +
                      texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
  fragColor = vec4(max(raw, hb * decay), raw, 0.0, 1.0);
}
