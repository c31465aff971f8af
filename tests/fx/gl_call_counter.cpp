/*
 * Swaps fifteen of GLEW's global function pointers for wrappers that bump a tally and then forward
 * the call with its arguments unchanged, so GL behaves as before while a counter lives. The
 * constructor resets the tally, saves the current pointers and installs the wrappers; the
 * destructor puts the saved pointers back. Tally, saved pointers and the set of timer query names
 * are file-wide, since a plain GL entry point has no object to carry them. GLEW must be
 * initialised before a counter is made, as the wrappers call whatever pointers were saved then.
 */
#include "tests/fx/gl_call_counter.h"

#include <GL/glew.h>

#include <set>
#include <sstream>

namespace qor::fxtest {
namespace {

GlCallCounts counts;
std::set<GLuint> timerQueries;  // names begun or stamped as timers while a counter lives

// Filled by position in the constructor, so the order here must match the list there. The five
// glGen* pointers share one signature, and a swap among them would compile silently.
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
  PFNGLBEGINQUERYPROC beginQuery;
  PFNGLENDQUERYPROC endQuery;
  PFNGLQUERYCOUNTERPROC queryCounter;
  PFNGLGETQUERYOBJECTIVPROC getQueryObjectiv;
  PFNGLGETQUERYOBJECTUI64VPROC getQueryObjectui64v;
} originals;

// Counts calls, not names: one call that asks for 4 framebuffers adds 1. The same holds for the
// other glGen* wrappers.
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

// Queries of other targets pass through uncounted and their names are not recorded, so reading
// their results is not counted either.
void GLAPIENTRY BeginQuery(GLenum target, GLuint id) {
  if (target == GL_TIME_ELAPSED) {
    ++counts.timerQueryUse;
    timerQueries.insert(id);
  }
  originals.beginQuery(target, id);
}
void GLAPIENTRY EndQuery(GLenum target) {
  if (target == GL_TIME_ELAPSED) ++counts.timerQueryUse;
  originals.endQuery(target);
}
// Needs no target check, because GL accepts only GL_TIMESTAMP here.
void GLAPIENTRY QueryCounter(GLuint id, GLenum target) {
  ++counts.timerQueryUse;
  timerQueries.insert(id);
  originals.queryCounter(id, target);
}
// A result read names the query but not its target, so the name recorded at begin or stamp time
// decides. A timer begun, ended, polled once and read once adds 4 uses.
void GLAPIENTRY GetQueryObjectiv(GLuint id, GLenum name, GLint* value) {
  if (timerQueries.count(id) != 0) ++counts.timerQueryUse;
  originals.getQueryObjectiv(id, name, value);
}
void GLAPIENTRY GetQueryObjectui64v(GLuint id, GLenum name, GLuint64* value) {
  if (timerQueries.count(id) != 0) ++counts.timerQueryUse;
  originals.getQueryObjectui64v(id, name, value);
}

}  // namespace

// A new count has to be added here and in Describe(), or a test that expects a total of zero would
// miss it.
int GlCallCounts::Total() const {
  return genFramebuffers + genRenderbuffers + genBuffers + genVertexArrays + genQueries +
         createShader + compileShader + createProgram + linkProgram + getUniformLocation +
         timerQueryUse;
}

std::string GlCallCounts::Describe() const {
  std::ostringstream out;
  out << "glGenFramebuffers " << genFramebuffers << ", glGenRenderbuffers " << genRenderbuffers
      << ", glGenBuffers " << genBuffers << ", glGenVertexArrays " << genVertexArrays
      << ", glGenQueries " << genQueries << ", glCreateShader " << createShader
      << ", glCompileShader " << compileShader << ", glCreateProgram " << createProgram
      << ", glLinkProgram " << linkProgram << ", glGetUniformLocation " << getUniformLocation
      << ", timer query uses " << timerQueryUse;
  return out.str();
}

ScopedGlCallCounter::ScopedGlCallCounter() {
  timerQueries.clear();
  counts = {};
  // Must come before the assignments below: saving afterwards would store the wrappers, and each
  // would then call itself without end. A second counter made while one lives would do the same.
  originals = {__glewGenFramebuffers,    __glewGenRenderbuffers, __glewGenBuffers,
               __glewGenVertexArrays,    __glewGenQueries,       __glewCreateShader,
               __glewCompileShader,      __glewCreateProgram,    __glewLinkProgram,
               __glewGetUniformLocation, __glewBeginQuery,       __glewEndQuery,
               __glewQueryCounter,       __glewGetQueryObjectiv, __glewGetQueryObjectui64v};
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
  __glewBeginQuery = BeginQuery;
  __glewEndQuery = EndQuery;
  __glewQueryCounter = QueryCounter;
  __glewGetQueryObjectiv = GetQueryObjectiv;
  __glewGetQueryObjectui64v = GetQueryObjectui64v;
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
  __glewBeginQuery = originals.beginQuery;
  __glewEndQuery = originals.endQuery;
  __glewQueryCounter = originals.queryCounter;
  __glewGetQueryObjectiv = originals.getQueryObjectiv;
  __glewGetQueryObjectui64v = originals.getQueryObjectui64v;
}

// The reference is to the live tally, which grows with each counted call and restarts at zero with
// the next counter; copy it to compare two moments.
const GlCallCounts& ScopedGlCallCounter::Counts() const { return counts; }

}  // namespace qor::fxtest
