// Counts the GL calls that create objects, compile or look up uniforms, by putting counting
// wrappers in place of GLEW's entry points while a scope lives. Everything in this process that
// calls GL through GLEW - the plugin code under test included - goes through the wrappers, so a
// test can prove that steady frames create and compile nothing and ask GL for no uniform
// location. (glGenTextures is a GL 1.1 entry point outside GLEW; tests compare live texture names
// for it. Every target also makes a framebuffer, which is counted here.) Uses of timer queries
// (begin, end, timestamp, result reads) are counted too, for the measuring aids; the occlusion
// query with which the tile economy counts drawn pixels is not one of them.
#pragma once

#include <string>

namespace qor::fxtest {

struct GlCallCounts {
  int genFramebuffers = 0;
  int genRenderbuffers = 0;
  int genBuffers = 0;
  int genVertexArrays = 0;
  int genQueries = 0;
  int createShader = 0;
  int compileShader = 0;
  int createProgram = 0;
  int linkProgram = 0;
  int getUniformLocation = 0;
  // glBeginQuery and glEndQuery of GL_TIME_ELAPSED, glQueryCounter, glGetQueryObject* of those
  int timerQueryUse = 0;

  int Total() const;
  std::string Describe() const;
};

// Only one counter may live at a time.
class ScopedGlCallCounter {
 public:
  ScopedGlCallCounter();
  ~ScopedGlCallCounter();
  ScopedGlCallCounter(const ScopedGlCallCounter&) = delete;
  ScopedGlCallCounter& operator=(const ScopedGlCallCounter&) = delete;

  const GlCallCounts& Counts() const;
};

}  // namespace qor::fxtest
