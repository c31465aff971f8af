#version 410 core
// Blit: the reduced render, scaled up by linear filtering.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main() { fragColor = texture(src, uv); }
