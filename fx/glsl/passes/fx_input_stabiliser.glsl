#version 410 core
// Input stabiliser: smooths the keyed edge (alpha) of the input over time. The alpha follows the
// input with weight amin per frame, large alpha jumps pass at once; the colour is always the
// current one, re-premultiplied with the smoothed alpha (or the previous one where the current
// pixel is nearly transparent). Runs over the whole allocated input texture.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;  // unit 0: host input
uniform sampler2D prevTex;       // unit 1: previous result
uniform float amin;
uniform float warm;

void main() {
  vec4 c = texture(inputTexture, uv);
  vec4 p = texture(prevTex, uv);
  float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
  float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
  // The pair keeps 8 bits: a step of less than half a level rounds back to the stored value, and
  // the alpha would stop short of the input for good (a soft edge that passed would leave 1/255
  // behind). It moves at least one level per frame, and lands on the input within one level.
  const float level = 1.0 / 255.0;
  if (abs(a - p.a) < level) a = abs(c.a - p.a) <= level ? c.a : p.a + sign(c.a - p.a) * level;
  vec3 rgb = vec3(0.0);
  if (c.a > 0.02) {
    rgb = c.rgb / c.a;
  } else if (p.a > 0.001) {
    rgb = p.rgb / p.a;
  }
  fragColor = vec4(rgb * a, a);
}
