#include "tests/fx/gl_call_counter.h"

#include <GL/glew.h>

#include <sstream>

namespace qor::fxtest {
namespace {

GlCallCounts counts;

struct Originals {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
  PFNGLGENBUFFERSPROC genBuffers;
  PFNGLGENVERTEXARRAYSPROC genVertexArrays;
  PFNGLGENQUERIESPROC genQueries;
  PFNGLCREATESHADERPROC createShader;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
} originals;

void GLAPIENTRY GenFramebuffers(GLsizei n, GLuint* names) {
  ++counts.genFramebuffers;
  originals.genFramebuffers(n, names);
}
void GLAPIENTRY GenRenderbuffers(GLsizei n, GLuint* names) {
  ++counts.genRenderbuffers;
  originals.genRenderbuffers(n, names);
}
void GLAPIENTRY GenBuffers(GLsizei n, GLuint* names) {
  ++counts.genBuffers;
  originals.genBuffers(n, names);
}
void GLAPIENTRY GenVertexArrays(GLsizei n, GLuint* names) {
  ++counts.genVertexArrays;
  originals.genVertexArrays(n, names);
}
void GLAPIENTRY GenQueries(GLsizei n, GLuint* names) {
  ++counts.genQueries;
  originals.genQueries(n, names);
}
GLuint GLAPIENTRY CreateShader(GLenum type) {
  ++counts.createShader;
  return originals.createShader(type);
}
void GLAPIENTRY CompileShader(GLuint shader) {
  ++counts.compileShader;
  originals.compileShader(shader);
}
GLuint GLAPIENTRY CreateProgram() {
  ++counts.createProgram;
  return originals.createProgram();
}
void GLAPIENTRY LinkProgram(GLuint program) {
  ++counts.linkProgram;
  originals.linkProgram(program);
}
GLint GLAPIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
  ++counts.getUniformLocation;
  return originals.getUniformLocation(program, name);
}

}  // namespace

int GlCallCounts::Total() const {
  return genFramebuffers + genRenderbuffers + genBuffers + genVertexArrays + genQueries +
         createShader + compileShader + createProgram + linkProgram + getUniformLocation;
}

std::string GlCallCounts::Describe() const {
  std::ostringstream out;
  out << "glGenFramebuffers " << genFramebuffers << ", glGenRenderbuffers " << genRenderbuffers
      << ", glGenBuffers " << genBuffers << ", glGenVertexArrays " << genVertexArrays
      << ", glGenQueries " << genQueries << ", glCreateShader " << createShader
      << ", glCompileShader " << compileShader << ", glCreateProgram " << createProgram
      << ", glLinkProgram " << linkProgram << ", glGetUniformLocation " << getUniformLocation;
  return out.str();
}

ScopedGlCallCounter::ScopedGlCallCounter() {
  counts = {};
  originals = {__glewGenFramebuffers,   __glewGenRenderbuffers, __glewGenBuffers,
               __glewGenVertexArrays,   __glewGenQueries,       __glewCreateShader,
               __glewCompileShader,     __glewCreateProgram,    __glewLinkProgram,
               __glewGetUniformLocation};
  __glewGenFramebuffers = GenFramebuffers;
  __glewGenRenderbuffers = GenRenderbuffers;
  __glewGenBuffers = GenBuffers;
  __glewGenVertexArrays = GenVertexArrays;
  __glewGenQueries = GenQueries;
  __glewCreateShader = CreateShader;
  __glewCompileShader = CompileShader;
  __glewCreateProgram = CreateProgram;
  __glewLinkProgram = LinkProgram;
  __glewGetUniformLocation = GetUniformLocation;
}

ScopedGlCallCounter::~ScopedGlCallCounter() {
  __glewGenFramebuffers = originals.genFramebuffers;
  __glewGenRenderbuffers = originals.genRenderbuffers;
  __glewGenBuffers = originals.genBuffers;
  __glewGenVertexArrays = originals.genVertexArrays;
  __glewGenQueries = originals.genQueries;
  __glewCreateShader = originals.createShader;
  __glewCompileShader = originals.compileShader;
  __glewCreateProgram = originals.createProgram;
  __glewLinkProgram = originals.linkProgram;
  __glewGetUniformLocation = originals.getUniformLocation;
}

const GlCallCounts& ScopedGlCallCounter::Counts() const { return counts; }

}  // namespace qor::fxtest
