#version 410 core
// Debris atlas capture: 12 x 8 tiles of 32 x 32 texels, piece i in column i mod 12, row i / 12.
// A piece born this frame gets a picture of the effect cut out where it was born: tile
// coordinates -1..1 span a square of 2 x size frame heights around the birth point. Every other
// tile keeps the picture it had, so a piece keeps the look of the effect at the moment it broke
// away.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect output
uniform sampler2D prevAtlas;  // the atlas as it stood
uniform sampler2D s0Tex;      // the new state: birth point of a new piece
uniform sampler2D s2Tex;      // the new state: size, spawned
uniform float aspect;

void main() {
  vec2 t = floor(uv * vec2(12.0, 8.0));
  int slot = int(t.y) * 12 + int(t.x);
  vec4 S2 = texelFetch(s2Tex, ivec2(slot, 0), 0);
  if (S2.z < 0.5) {
    fragColor = texture(prevAtlas, uv);
    return;
  }
  vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
  vec2 c = texelFetch(s0Tex, ivec2(slot, 0), 0).xy;
  fragColor = texture(fxTex, c + loc * S2.x * vec2(1.0 / aspect, 1.0));
}
