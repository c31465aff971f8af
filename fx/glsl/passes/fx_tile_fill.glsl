#version 410 core
// The main pass's empty tiles: transparent black, what the effect's main gives there.
out vec4 fragColor;
void main() { fragColor = vec4(0.0); }
