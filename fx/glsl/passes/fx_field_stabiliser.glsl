#version 410 core
// Field stabiliser: each channel of the mask field follows the new value with weight amin per
// frame, and large changes pass at once, so keying noise calms down without lagging real moves.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;   // unit 0: this frame's field
uniform sampler2D prevTex;  // unit 1: previous stabilised field
uniform float amin;
uniform float warm;

void main() {
  vec4 c = texture(curTex, uv);
  vec4 p = texture(prevTex, uv);
  vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
