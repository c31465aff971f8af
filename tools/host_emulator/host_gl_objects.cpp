/*
 * Creates, refills, reads back and deletes the GL textures and framebuffers that stand in for a
 * host's input pictures and output target. The two creation methods for input pictures validate
 * sizes, then meet in Fill, which rewrites the existing texture when size and format allow and
 * otherwise builds a new one. The output target builds a drawing framebuffer plus a second,
 * separate one for the read side, and any failed step discards the whole set. A current GL context
 * is needed throughout. Helpers put the bindings they borrow back before returning, and a name of
 * zero stands for "no object" everywhere.
 */
#include "tools/host_emulator/host_gl_objects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace host_emulator {
namespace {

// The RGBA8 case breaks out to the final return, so a value outside the enumeration also ends up
// as GL_RGBA8.
GLenum InternalFormat(TexelFormat f) {
  switch (f) {
    case TexelFormat::kRgba16F:
      return GL_RGBA16F;
    case TexelFormat::kRgba32F:
      return GL_RGBA32F;
    case TexelFormat::kRgba8:
      break;
  }
  return GL_RGBA8;
}

// Restores the 2D texture bound on the active unit, whatever happens in between.
class TextureBindingGuard {
 public:
  // The query and the later rebind both act on the active texture unit, so the unit must not be
  // switched while a guard is alive.
  TextureBindingGuard() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
  ~TextureBindingGuard() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }

 private:
  GLint saved_ = 0;
};

// Saves the draw and read framebuffer bindings separately, because a host may have two different
// ones bound and binding GL_FRAMEBUFFER overwrites both. The destructor also covers early returns
// and the case where a framebuffer is deleted while bound, which drops the binding to zero.
class FramebufferBindingGuard {
 public:
  FramebufferBindingGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
  }
  ~FramebufferBindingGuard() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
  }

 private:
  GLint draw_ = 0, read_ = 0;
};

// A texture of the given size and format with linear filtering and clamped edges, optionally with
// initial texels (GL_RGBA of float or unsigned byte). Zero when GL refuses it.
GLuint MakeTexture(int width, int height, TexelFormat format, GLenum type, const void* texels) {
  TextureBindingGuard keep;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  // The upload depends on these two context settings, so they are saved, set to known values and
  // put back once the call is made. With an unpack buffer bound, GL would take the texels pointer
  // as an offset into that buffer, and a null pointer would no longer mean "allocate without
  // data".
  GLint unpackAlignment = 4, unpackBuffer = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Drains errors left by earlier calls, so that the check after the upload reports on this
  // allocation alone. Those earlier errors are lost to anyone who asks for them later.
  while (glGetError() != GL_NO_ERROR) {
  }
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(InternalFormat(format)), width, height, 0,
               GL_RGBA, type, texels);
  const bool ok = glGetError() == GL_NO_ERROR;
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  if (!ok) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  // Only level 0 exists, and GL's default minifying filter expects mipmaps; without a filter such
  // as GL_LINEAR the texture would be incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// A depth and stencil renderbuffer of the given size; zero when GL refuses it.
GLuint MakeDepthStencil(int width, int height) {
  // The early return below comes before the binding changes, so the single restore after the
  // storage call is enough and no guard is needed.
  GLint previous = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  if (renderbuffer == 0) return 0;
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  while (glGetError() != GL_NO_ERROR) {
  }
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  const bool ok = glGetError() == GL_NO_ERROR;
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
  if (!ok) {
    glDeleteRenderbuffers(1, &renderbuffer);
    return 0;
  }
  return renderbuffer;
}

// A framebuffer with the texture as its colour attachment (and the renderbuffer, when not zero, as
// its depth and stencil attachment); zero when incomplete.
GLuint MakeFramebuffer(GLuint texture, GLuint depthStencil = 0) {
  // The guard is declared first, so it restores both bindings after an incomplete framebuffer has
  // been deleted. The attachments stay owned by the caller, who has to delete them when this
  // returns zero.
  FramebufferBindingGuard keep;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  if (framebuffer == 0) return 0;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (depthStencil != 0)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &framebuffer);
    return 0;
  }
  return framebuffer;
}

// Zeroing the caller's name makes a second call do nothing, which lets Release run on objects that
// were only partly built.
void DeleteTexture(std::uint32_t* name) {
  if (*name != 0) {
    GLuint n = *name;
    glDeleteTextures(1, &n);
    *name = 0;
  }
}

void DeleteFramebuffer(std::uint32_t* name) {
  if (*name != 0) {
    GLuint n = *name;
    glDeleteFramebuffers(1, &n);
    *name = 0;
  }
}

// Requires a picture of at least 1x1 that lies inside its allocation, and an allocation within the
// GL limit. For example, 640x480 in 1024x512 passes, while 640x480 in 512x512 fails because 512 is
// less than 640. The error pointer must not be null here; callers swap in a local string first.
bool SizesFit(int width, int height, int hardwareWidth, int hardwareHeight, std::string* error) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width < 1 || height < 1 || hardwareWidth < width || hardwareHeight < height ||
      hardwareWidth > maxSize || hardwareHeight > maxSize) {
    *error = "input size " + std::to_string(width) + "x" + std::to_string(height) +
             " does not fit an allocated size of " + std::to_string(hardwareWidth) + "x" +
             std::to_string(hardwareHeight) + " (GL allows up to " + std::to_string(maxSize) + ")";
    return false;
  }
  return true;
}

// Writes texels into part of an existing texture (lower-left width x height), leaving the bindings
// and unpack settings as they were. False when GL reports an error.
bool WriteTexels(GLuint texture, int width, int height, GLenum type, const void* texels) {
  TextureBindingGuard keep;
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint unpackAlignment = 4, unpackBuffer = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  // An alignment of 4 suits both texel types: a row of 3 RGBA byte texels is 12 bytes and needs no
  // filler, whereas an alignment of 8 would make GL step 16 bytes per row and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  while (glGetError() != GL_NO_ERROR) {
  }
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, type, texels);
  const bool ok = glGetError() == GL_NO_ERROR;
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  return ok;
}

// Lays the picture into the lower-left corner of a padded texel block.
template <typename T>
std::vector<T> PadPicture(int width, int height, int hardwareWidth, int hardwareHeight,
                          const T* rgba, const std::array<T, 4>& padding) {
  // Widening the first factor makes the whole product size_t, so a large allocation does not
  // overflow int.
  std::vector<T> texels(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4);
  for (size_t i = 0; i < texels.size(); i += 4)
    std::copy(padding.begin(), padding.end(), &texels[i]);
  // Source rows are width texels apart and target rows hardwareWidth texels apart. With a 3x2
  // picture in a 4x4 block, row 1 is read from element 12 and written to element 16, and the
  // fourth texel of each row keeps the padding.
  for (int y = 0; y < height; ++y)
    std::memcpy(&texels[static_cast<size_t>(y) * hardwareWidth * 4],
                rgba + static_cast<size_t>(y) * width * 4, sizeof(T) * 4 * width);
  return texels;
}

}  // namespace

const char* TexelFormatName(TexelFormat format) {
  switch (format) {
    case TexelFormat::kRgba16F:
      return "RGBA16F";
    case TexelFormat::kRgba32F:
      return "RGBA32F";
    case TexelFormat::kRgba8:
      break;
  }
  return "RGBA8";
}

// Doubles from 1 until n is reached: 5 gives 8, 8 stays 8, and zero or a negative number gives 1.
// The cap at 2 to the power 30 stops the shift from overflowing int, so a larger n gets a result
// smaller than itself.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// ---- InputTexture -------------------------------------------------------------------------

bool InputTexture::CreateFromBytes(int width, int height, int hardwareWidth, int hardwareHeight,
                                   const std::uint8_t* rgba, std::string* error,
                                   const std::array<float, 4>& paddingColour) {
  std::string ignored;
  if (!error) error = &ignored;
  // The null test comes first, so SizesFit has not written a message when the pixels are absent. A
  // rejected call returns before Fill and leaves the earlier texture and layout in place.
  if (!rgba || !SizesFit(width, height, hardwareWidth, hardwareHeight, error)) {
    if (!rgba) *error = "no input pixels";
    return false;
  }
  std::array<std::uint8_t, 4> padding;
  // Clamps, scales and rounds to the nearest byte: 0.25 becomes 63.75 + 0.5 = 64.25 and is stored
  // as 64, while 1.0 becomes 255.5 and is stored as 255.
  for (int i = 0; i < 4; ++i)
    padding[i] =
        static_cast<std::uint8_t>(std::clamp(paddingColour[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  // The layout keeps the padding as the original floats, not as the rounded bytes, so Fill can
  // compare it between calls whichever creation method was used.
  return Fill(
      Layout{width, height, hardwareWidth, hardwareHeight, TexelFormat::kRgba8, paddingColour},
      GL_UNSIGNED_BYTE, rgba, padding, error);
}

bool InputTexture::CreateFromFloats(int width, int height, int hardwareWidth, int hardwareHeight,
                                    const float* rgba, TexelFormat format, std::string* error,
                                    const std::array<float, 4>& padding) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!rgba || !SizesFit(width, height, hardwareWidth, hardwareHeight, error)) {
    if (!rgba) *error = "no input pixels";
    return false;
  }
  // GL converts the floats to whatever the requested format holds.
  return Fill(Layout{width, height, hardwareWidth, hardwareHeight, format, padding}, GL_FLOAT, rgba,
              padding, error);
}

// Shared by both creation methods, with T as the element type that the GL type constant describes;
// the two must agree, since GL reads the rows through that constant. The layout is recorded only
// after GL has accepted the texels, so it describes what the texture really holds. Reusing the
// allocation also keeps the texture name that Record hands out.
template <typename T>
bool InputTexture::Fill(const Layout& layout, std::uint32_t type, const T* rgba,
                        const std::array<T, 4>& padding, std::string* error) {
  const bool sameAllocation = texture_ != 0 && layout.hardwareWidth == layout_.hardwareWidth &&
                              layout.hardwareHeight == layout_.hardwareHeight &&
                              layout.format == layout_.format;
  if (sameAllocation) {
    // A host hands over a new picture every frame: the texture it already has is written again
    // rather than deleted and made anew. When the padding around the picture is the same as
    // before, only the picture's own texels are written, straight from the caller's rows.
    const bool samePadding = layout.width == layout_.width && layout.height == layout_.height &&
                             layout.padding == layout_.padding;
    bool written;
    // A picture that fills its allocation has no padding to refresh. Otherwise a change of picture
    // size or padding colour takes the other branch: going from 640x480 to 320x240 inside 1024x512
    // would leave old picture texels visible around the new one unless the whole block were
    // written.
    if (samePadding ||
        (layout.width == layout.hardwareWidth && layout.height == layout.hardwareHeight)) {
      written = WriteTexels(texture_, layout.width, layout.height, type, rgba);
    } else {
      const auto texels = PadPicture(layout.width, layout.height, layout.hardwareWidth,
                                     layout.hardwareHeight, rgba, padding);
      written =
          WriteTexels(texture_, layout.hardwareWidth, layout.hardwareHeight, type, texels.data());
    }
    if (written) {
      layout_ = layout;
      return true;
    }
    // GL refused the update (it should not): start over with a new texture.
  }
  // From here the old texture is gone, so if the new one is refused the object is left empty, with
  // a zero handle and a reset layout.
  Release();
  if (layout.width == layout.hardwareWidth && layout.height == layout.hardwareHeight) {
    texture_ = MakeTexture(layout.hardwareWidth, layout.hardwareHeight, layout.format, type, rgba);
  } else {
    const auto texels = PadPicture(layout.width, layout.height, layout.hardwareWidth,
                                   layout.hardwareHeight, rgba, padding);
    texture_ = MakeTexture(layout.hardwareWidth, layout.hardwareHeight, layout.format, type,
                           texels.data());
  }
  if (texture_ == 0) {
    *error = std::string("GL refused a ") + TexelFormatName(layout.format) + " input texture of " +
             std::to_string(layout.hardwareWidth) + "x" + std::to_string(layout.hardwareHeight);
    return false;
  }
  layout_ = layout;
  return true;
}

void InputTexture::Release() {
  DeleteTexture(&texture_);
  layout_ = Layout{};
}

// Reports the picture size beside the allocated size, so a reader can work out the used part: 640
// of 1024 texels puts the right edge at coordinate 0.625. The handle is borrowed and stops being
// valid after Release or a reallocation.
ffgl::TextureRecord InputTexture::Record() const {
  ffgl::TextureRecord r{};
  r.width = static_cast<std::uint32_t>(layout_.width);
  r.height = static_cast<std::uint32_t>(layout_.height);
  r.hardwareWidth = static_cast<std::uint32_t>(layout_.hardwareWidth);
  r.hardwareHeight = static_cast<std::uint32_t>(layout_.hardwareHeight);
  r.handle = texture_;
  return r;
}

// ---- OutputTarget -------------------------------------------------------------------------

bool OutputTarget::Create(int width, int height, TexelFormat format, std::string* error,
                          bool depthStencil) {
  std::string ignored;
  if (!error) error = &ignored;
  // The old target is released before the sizes are checked, so a failed call always leaves an
  // empty target, even when only the size was wrong.
  Release();
  if (!SizesFit(width, height, width, height, error)) return false;
  texture_ = MakeTexture(width, height, format, GL_FLOAT, nullptr);
  // From here each step runs only when the one before it produced a name. A refused depth and
  // stencil buffer deletes the texture as well, which zeroes its name and stops the rest of the
  // chain.
  if (texture_ != 0 && depthStencil) {
    depthStencil_ = MakeDepthStencil(width, height);
    if (depthStencil_ == 0) DeleteTexture(&texture_);
  }
  if (texture_ != 0) framebuffer_ = MakeFramebuffer(texture_, depthStencil_);
  // The read-side framebuffer only has to be complete and different; 1x1 RGBA8 is enough.
  if (framebuffer_ != 0) readTexture_ = MakeTexture(1, 1, TexelFormat::kRgba8, GL_FLOAT, nullptr);
  if (readTexture_ != 0) readFramebuffer_ = MakeFramebuffer(readTexture_);
  // This name is the last link of the chain, so testing it alone covers every earlier failure.
  // Release then removes whatever had been made.
  if (readFramebuffer_ == 0) {
    *error = std::string("GL refused a ") + TexelFormatName(format) + " output framebuffer of " +
             std::to_string(width) + "x" + std::to_string(height);
    Release();
    return false;
  }
  width_ = width;
  height_ = height;
  format_ = format;
  return true;
}

void OutputTarget::Release() {
  DeleteFramebuffer(&framebuffer_);
  DeleteFramebuffer(&readFramebuffer_);
  DeleteTexture(&texture_);
  DeleteTexture(&readTexture_);
  if (depthStencil_ != 0) {
    GLuint n = depthStencil_;
    glDeleteRenderbuffers(1, &n);
    depthStencil_ = 0;
  }
  // With both sizes at zero, the read-back methods that return a vector give an empty one after a
  // release.
  width_ = height_ = 0;
}

ffgl::ViewportRecord OutputTarget::Viewport() const {
  return ffgl::ViewportRecord{0, 0, static_cast<std::uint32_t>(width_),
                              static_cast<std::uint32_t>(height_)};
}

// Clears the colour only; a depth and stencil attachment keeps its contents.
void OutputTarget::Clear(float r, float g, float b, float a) const {
  if (!IsReady()) return;
  FramebufferBindingGuard keep;
  GLfloat colour[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // GL applies the scissor box and colour mask to clears too, so a host's small scissor box would
  // otherwise confine the clear to that area.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

// The caller must supply room for width x height x 4 elements of the given type. Rows arrive
// bottom row first, which matches the lower-left origin used for input pictures.
void OutputTarget::Read(std::uint32_t type, void* out) const {
  FramebufferBindingGuard keep;
  GLint packAlignment = 4, packBuffer = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // With a pack buffer bound, GL would treat out as an offset into that buffer and would not write
  // to the caller's memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glReadPixels(0, 0, width_, height_, GL_RGBA, type, out);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
}

// Byte read-back clamps values to the range 0 to 1 before scaling them to 0 to 255, so brighter
// texels of a float target come back as 255.
std::vector<std::uint8_t> OutputTarget::ReadBytes() const {
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
  if (IsReady()) Read(GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Leaves the caller's buffer untouched when the target is not ready.
void OutputTarget::ReadBytes(std::uint8_t* out) const {
  if (IsReady() && out) Read(GL_UNSIGNED_BYTE, out);
}

std::vector<float> OutputTarget::ReadFloats() const {
  std::vector<float> pixels(static_cast<size_t>(width_) * height_ * 4);
  if (IsReady()) Read(GL_FLOAT, pixels.data());
  return pixels;
}

}  // namespace host_emulator
