// Compiled as a release build would compile it, whatever the build type of the tests.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "base/gl/gl_check.h"

namespace qortest {

void RunDisabledGlCheck() { QOR_GL_CHECK(); }

}  // namespace qortest
