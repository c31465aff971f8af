#pragma once

// Runs the emberlattix command in-process, as its main() would, and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "tools/emberlattix/commands.h"

namespace qortest {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome Emberlattix(std::vector<std::string> args) {
  args.insert(args.begin(), "/somewhere/emberlattix");
  std::ostringstream out, err;
  const int status = qor::cli::RunEmberlattix(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace qortest
