#version 410 core
// Motion field: raw motion is the change of the luma since the previous frame beyond a
// sensitivity threshold; the history spreads to its neighbours and fades, and never sticks.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;  // unit 0
uniform sampler2D prevTex;       // unit 1: previous motion field
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

void main() {
  vec2 o = 0.25 * fieldTexel;
  float Lc = 0.0;
  for (int k = 0; k < 4; ++k) {
    vec2 d = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
    // Premultiplied colour as stored: a fading edge counts as a luma change too.
    Lc += 0.25 * lum(finiteInput(texture(inputTexture, clamp(uv + d, 0.0, 1.0) * maxUV)).rgb);
  }
  vec4 p = texture(prevTex, uv);
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;
  vec2 dx = vec2(fieldTexel.x, 0.0);
  vec2 dy = vec2(0.0, fieldTexel.y);
  float nb = 0.25 * (texture(prevTex, uv + dx).r + texture(prevTex, uv - dx).r +
                     texture(prevTex, uv + dy).r + texture(prevTex, uv - dy).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, Lc, 1.0);
}
