// Compiled as a debug build would compile it, whatever the build type of the tests.
#undef NDEBUG
#include "base/gl/gl_check.h"

namespace qortest {

int RunEnabledGlCheck() {
  const int line = __LINE__ + 1;
  QOR_GL_CHECK();
  return line;
}

}  // namespace qortest
