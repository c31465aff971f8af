// "emberlattix live" in a build without a window library (the Windows cross build, or a machine
// without GLFW and Dear ImGui): the command is listed, and says plainly what to do instead.
#include "tools/emberlattix/commands.h"
#include "tools/live/live_settings.h"

namespace qor::cli {

std::string LiveUsage() { return live::LiveUsage(); }

int RunLive(const Invocation&, std::ostream&, std::ostream& err) {
  err << "emberlattix live: this build has no window support (it was built without GLFW and Dear "
         "ImGui); render the effect to files with \"emberlattix render\" instead\n";
  return kExitFailure;
}

}  // namespace qor::cli
