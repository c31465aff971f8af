/*
 * Uploads six fixed vertices once and draws them with a single vertex array bind. Create records
 * the attribute layout in the vertex array, so the draw calls need neither the buffer nor the
 * layout again, and they do nothing until both names exist. No destructor frees the names, so the
 * owner calls Release.
 */
#include "base/gl/screen_quad.h"

#include <cstddef>

#include "base/gl/gl_check.h"
#include "base/gl/gl_object_lifetime.h"
#include "base/gl/scoped_bindings.h"

namespace ffglex {

namespace {

// One vertex as it lies in the buffer: texture coordinate first, then position.
struct QuadVertex {
  float u, v;
  float x, y, z;
};
// Five floats of 4 bytes: the stride is 20, with u at offset 0 and x at offset 8.
static_assert(sizeof(QuadVertex) == 20);

// Top left, top right, bottom left, then bottom left, top right, bottom right: both triangles run
// clockwise.
constexpr QuadVertex kNormalQuad[6] = {
    {0, 1, -1, 1, 0},  {1, 1, 1, 1, 0}, {0, 0, -1, -1, 0},
    {0, 0, -1, -1, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, -1, 0},
};
// Same positions with v swapped: the top left corner has (0, 0) instead of (0, 1).
constexpr QuadVertex kFlippedQuad[6] = {
    {0, 0, -1, 1, 0},  {1, 0, 1, 1, 0}, {0, 1, -1, -1, 0},
    {0, 1, -1, -1, 0}, {1, 0, 1, 1, 0}, {1, 1, 1, -1, 0},
};
static_assert(sizeof(kNormalQuad) == 120 && sizeof(kFlippedQuad) == 120);

constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kTexCoordAttribute = 1;

}  // namespace

bool ScreenQuad::Create(bool flipped) {
  if (IsReady()) Release();  // never leak a previous pair of names
  glGenVertexArrays(1, &vertexArray_);
  // Noted per name, so Release has the context even if only one of the two was made.
  if (vertexArray_ != 0) context_ = NoteGlObjectMade();
  glGenBuffers(1, &vertexBuffer_);
  if (vertexBuffer_ != 0) context_ = NoteGlObjectMade();
  if (vertexArray_ == 0 || vertexBuffer_ == 0) {
    Release();
    return false;
  }
  // Bound before the attribute calls, which store their settings and the current array buffer in
  // it.
  VertexArrayBindingScope arrayBinding(vertexArray_);
  ScopedVBOBinding bufferBinding(vertexBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kNormalQuad), flipped ? kFlippedQuad : kNormalQuad,
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(kPositionAttribute);
  glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, x)));
  glEnableVertexAttribArray(kTexCoordAttribute);
  glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, u)));
  bufferBinding.EndScope();
  arrayBinding.EndScope();
  QOR_GL_CHECK();
  return true;
}

void ScreenQuad::Draw() const {
  if (!IsReady()) return;
  VertexArrayBindingScope arrayBinding(vertexArray_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::DrawInstanced(int instances) const {
  if (!IsReady() || instances <= 0) return;
  VertexArrayBindingScope arrayBinding(vertexArray_);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
}

void ScreenQuad::Release() {
  ReleaseGlObject(GlObjectKind::kBuffer, vertexBuffer_, context_);
  ReleaseGlObject(GlObjectKind::kVertexArray, vertexArray_, context_);
  // Cleared last, since both releases above need it.
  context_ = nullptr;
}

}  // namespace ffglex
