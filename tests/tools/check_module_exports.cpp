// Checks that a built module exports the names given and no other symbol: a VJ host loads many
// plugins into one process, and any symbol of ours it can see may clash with another plugin's.
// The export table is read from the file by the reader `emberlattix validate` uses, so the
// build's own modules are judged exactly as a user's are.
//   check_module_exports <module> <name>...
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tools/emberlattix/module/module_exports.h"

namespace {

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODULE NAME...\n", argv[0]);
    return 2;
  }
  const std::string module = argv[1];
  std::string error;
  const auto exports = qor::cli::ReadModuleExports(module, &error);
  if (!exports) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> expected(argv + 2, argv + argc);
  std::vector<std::string> found = exports->names;
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  std::vector<std::string> missing, foreign;
  std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                      std::back_inserter(missing));
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                      std::back_inserter(foreign));
  if (!missing.empty())
    std::fprintf(stderr, "%s (%s) does not export %s\n", module.c_str(), exports->format.c_str(),
                 Join(missing).c_str());
  if (!foreign.empty())
    std::fprintf(stderr, "%s (%s) exports symbols besides %s: %s\n", module.c_str(),
                 exports->format.c_str(), Join(expected).c_str(), Join(foreign).c_str());
  if (!missing.empty() || !foreign.empty()) return 1;
  std::printf("%s (%s) exports exactly %s\n", module.c_str(), exports->format.c_str(),
              Join(expected).c_str());
  return 0;
}
