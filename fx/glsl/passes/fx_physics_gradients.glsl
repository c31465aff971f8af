#version 410 core
// What the physics window needs of every texel, worked out once: the gradient of the tracked
// signal (sig = 0.75 g + 0.25 a of the mask field) by central differences, and its change since
// the previous frame per second. The window then reads one texel of this target per tap instead
// of six texels of the mask and the spring target.
//
// The window samples between texels (taps 1.5 texels apart) with linear filtering, and every
// part of the measurement is linear in the signal, so filtering the stored differences gives what
// differencing filtered signals gave, up to float rounding. The one place the two differ is the
// picture's edge: there the mask's clamp-to-edge makes sig(q + e) - sig(q - e) fall to zero half
// a texel inside the border, while a clamped gradient texture would repeat the edge gradient.
// So this target has one more texel on every side, and the border texels hold what the clamped
// mask gives there: no gradient across the edge, the edge row's gradient along it, and the edge
// texel's time derivative. The window maps its taps into this target with
// (q + e) / (1 + 2 e). Stored as 32-bit floats: gradients reach hundreds per uv.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;  // unit 0: mask field of this frame
uniform sampler2D physVTex;  // unit 1: spring target of the previous frame (b/a signal parts)
uniform vec2 fieldTexel;
uniform float dt;

float sigAt(ivec2 p, ivec2 last) {
  vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), last), 0);
  return 0.75 * f.g + 0.25 * f.a;
}

void main() {
  ivec2 last = textureSize(fieldTex, 0) - 1;
  // Texel of the mask this output texel stands for; -1 and last + 1 are the border.
  ivec2 c = ivec2(gl_FragCoord.xy) - 1;
  float ts = max(dt, 1e-4);
  vec2 g = vec2((sigAt(c + ivec2(1, 0), last) - sigAt(c - ivec2(1, 0), last)) / (2.0 * fieldTexel.x),
                (sigAt(c + ivec2(0, 1), last) - sigAt(c - ivec2(0, 1), last)) / (2.0 * fieldTexel.y));
  ivec2 cc = clamp(c, ivec2(0), last);
  vec4 v = texelFetch(physVTex, cc, 0);
  float t = (sigAt(cc, last) - (0.75 * v.b + 0.25 * v.a)) / ts;
  fragColor = vec4(g, t, 0.0);
}
