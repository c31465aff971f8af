// The one piece of geometry of the plugin: two triangles covering clip space, with a texture
// coordinate per corner. Attribute 0 is the position (x, y, z; a vec4 in the shaders, w = 1),
// attribute 1 the texture coordinate; both are read from one interleaved buffer.
#pragma once

#include <GL/glew.h>

namespace ffglex {

class ScreenQuad {
 public:
  ScreenQuad() = default;
  ScreenQuad(const ScreenQuad&) = delete;
  ScreenQuad& operator=(const ScreenQuad&) = delete;

  // Makes the vertex array and buffer. flipped turns the texture coordinate upside down
  // (v becomes 1 - v). Fails, leaving nothing behind, when GL gives no names.
  bool Create(bool flipped = false);
  // Draws the six vertices when created; does nothing otherwise. Leaves vertex array 0 bound.
  void Draw() const;
  // Draws `instances` copies of the six vertices (gl_InstanceID tells them apart), the same way.
  void DrawInstanced(int instances) const;
  // The vertex array is deleted only in the context that made it, the buffer in any context of its
  // share group; elsewhere their names are kept for that context (base/gl/gl_object_lifetime.h).
  void Release();

  bool IsReady() const { return vertexArray_ != 0 && vertexBuffer_ != 0; }

 private:
  GLuint vertexArray_ = 0;
  GLuint vertexBuffer_ = 0;
  void* context_ = nullptr;  // the context the objects were made in
};

}  // namespace ffglex
