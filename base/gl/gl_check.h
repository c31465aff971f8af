// Debug-only GL error check. Drop QOR_GL_CHECK() after a group of GL calls while developing: in
// debug builds it reports every pending GL error with the file and line of the check, so a
// fault shows up next to the call that caused it instead of frames later. Release builds
// (NDEBUG) compile it to nothing, so it never costs a glGetError round trip on stage.
#pragma once

namespace ffglex {

// Drains GL's error queue and writes one LogLine per error ("GL error GL_INVALID_ENUM (0x0500)
// at <file>:<line>"). True when no error was pending. Needs a current context.
bool CheckGLErrors(const char* file, int line);

}  // namespace ffglex

#ifdef NDEBUG
#define QOR_GL_CHECK() ((void)0)
#else
#define QOR_GL_CHECK() ((void)::ffglex::CheckGLErrors(__FILE__, __LINE__))
#endif
