/*
 * Draws a premultiplied picture, fitted and centred, over black or a checkerboard into the default
 * framebuffer. Create builds one shader program and sets the uniforms that stay fixed; Draw then
 * supplies only the background choice and the picture's corner. FitInside picks the rectangle,
 * which becomes the viewport, so the vertex shader needs no layout data. Before Create succeeds
 * and after Release there is no program, and Draw does nothing.
 */
#include "tools/live/output_view.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace qor::live {
namespace {

// Needs no vertex buffer: indices 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1). Index 2,
// for example, lands at (-1, 1) in clip space, the top left, with uv (0, 1).
constexpr const char* kVertex = R"(#version 410 core
out vec2 uv;
void main() {
  // One triangle strip of four vertices covering the viewport.
  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The checkerboard matches the one the render command writes (image::Flatten): squares of
// kCheckerSquare pixels, light at the picture's top-left corner.
constexpr const char* kFragment = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
uniform int checker;     // 0: black, 1: checkerboard
uniform vec2 topLeft;    // window pixel of the picture's top-left corner
uniform float square;
uniform vec3 light;
uniform vec3 dark;
void main() {
  vec4 c = clamp(texture(picture, uv), 0.0, 1.0);
  c.rgb = min(c.rgb, vec3(c.a));  // a faulty plugin's colour above its alpha stays in range
  vec3 background = vec3(0.0);
  if (checker == 1) {
    ivec2 cell = ivec2(floor(vec2(gl_FragCoord.x - topLeft.x, topLeft.y - gl_FragCoord.y) / square));
    background = ((cell.x + cell.y) & 1) == 0 ? light : dark;
  }
  colour = vec4(c.rgb + background * (1.0 - c.a), 1.0);
}
)";

// Returns a shader the caller must delete, or 0 with the compiler's log in *error. A log beyond
// the buffer is cut short.
GLuint Compile(GLenum stage, const char* text, std::string* error) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    *error = std::string("the output view's shader does not compile: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

PixelRect FitInside(const PixelRect& area, int pictureWidth, int pictureHeight) {
  // The empty rectangle returned here is what Draw recognises as nothing to show.
  if (area.width <= 0 || area.height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {};
  // The tighter side decides. A 1920 x 1080 picture in an 800 x 600 area has ratios 0.417 and
  // 0.556; the smaller gives 800 x 450, placed 75 pixels above the area's lower edge.
  const double scale = std::min(static_cast<double>(area.width) / pictureWidth,
                                static_cast<double>(area.height) / pictureHeight);
  PixelRect r;
  // At least one pixel is kept: a 4000 x 1 picture in 100 x 100 would otherwise round to a height
  // of 0.
  r.width = std::max(1, static_cast<int>(std::lround(pictureWidth * scale)));
  r.height = std::max(1, static_cast<int>(std::lround(pictureHeight * scale)));
  r.x = area.x + (area.width - r.width) / 2;
  r.y = area.y + (area.height - r.height) / 2;
  return r;
}

bool OutputView::Create(std::string* error) {
  // Frees the objects of an earlier Create, so calling it again does not leak them.
  Release();
  const GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, error);
  // Skipped when the vertex shader failed, which leaves that first message in *error.
  const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
  if (vs && fs) {
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    // A shader still attached is only marked for deletion, so detaching lets the deletes below
    // free it. The linked program keeps its own code.
    glDetachShader(program_, vs);
    glDetachShader(program_, fs);
    if (ok != GL_TRUE) {
      *error = "the output view's program does not link";
      glDeleteProgram(program_);
      program_ = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  if (program_ == 0) return false;
  // A core context refuses to draw without a vertex array bound, even one with no attributes.
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vertexArray_ = vao;
  textureLocation_ = glGetUniformLocation(program_, "picture");
  checkerLocation_ = glGetUniformLocation(program_, "checker");
  originLocation_ = glGetUniformLocation(program_, "topLeft");
  GLint previous = 0;
  // glUniform calls act on the program in use, so this one is made current for the setup and the
  // caller's is restored after it.
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(program_);
  // Texture unit 0, the unit Draw binds the picture to.
  glUniform1i(textureLocation_, 0);
  glUniform1f(glGetUniformLocation(program_, "square"), static_cast<float>(image::kCheckerSquare));
  const float light = image::kCheckerLight / 255.0f, dark = image::kCheckerDark / 255.0f;
  glUniform3f(glGetUniformLocation(program_, "light"), light, light, light);
  glUniform3f(glGetUniformLocation(program_, "dark"), dark, dark, dark);
  glUseProgram(static_cast<GLuint>(previous));
  return true;
}

void OutputView::Release() {
  if (program_ != 0) {
    glDeleteProgram(program_);
    program_ = 0;
  }
  if (vertexArray_ != 0) {
    GLuint vao = vertexArray_;
    glDeleteVertexArrays(1, &vao);
    vertexArray_ = 0;
  }
}

void OutputView::Draw(std::uint32_t texture, int textureWidth, int textureHeight,
                      const PixelRect& area, image::Background background) const {
  if (program_ == 0) return;
  const PixelRect r = FitInside(area, textureWidth, textureHeight);
  if (r.width <= 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(r.x, r.y, r.width, r.height);
  // The shader has already mixed in the background, so blending must be off; the other tests could
  // discard parts of the picture if an earlier drawer left them on.
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(program_);
  glUniform1i(checkerLocation_, background == image::Background::kChecker ? 1 : 0);
  // GL's y grows upwards, so the top edge is y plus height. With y 75 and height 450 it is 525,
  // and a pixel centre at 524.5 lies half a pixel below it, in the first row of squares.
  glUniform2f(originLocation_, static_cast<float>(r.x), static_cast<float>(r.y + r.height));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindVertexArray(vertexArray_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace qor::live
