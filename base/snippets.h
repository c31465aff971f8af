// GLSL snippets a shader effect can have inserted into its fragment shader instead of writing
// them itself, by number: 0 integer-hash random functions (need the standard uniforms resolution
// and frame), 1 range mapping (map), 2 simplex noise (simplex3d, fractal_noise). Both tables are
// built when the library is loaded and never change.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qor {

// Snippet number -> GLSL text. Each text begins with a line break.
const std::map<int, std::string>& SnippetTable();

// Snippet number -> the snippets it needs (one level; 2 needs none).
const std::map<int, std::vector<int>>& SnippetDependencies();

}  // namespace qor
