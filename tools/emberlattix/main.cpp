#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/emberlattix/cli/console.h"
#include "tools/emberlattix/commands.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return qor::cli::RunEmberlattix(args, std::cout, std::cerr,
                                    qor::cli::StandardErrorIsTerminal());
  } catch (const std::exception& e) {
    std::cerr << "emberlattix: " << e.what() << "\n";
  }
  // Reached only after the catch above, since the try block returns the command's own exit code; a
  // thrown value that is not a std::exception is not caught here.
  return qor::cli::kExitFailure;
}
