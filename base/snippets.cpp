#include "base/snippets.h"

#include "embedded/snippet_map.h"
#include "embedded/snippet_noise.h"
#include "embedded/snippet_random.h"

namespace qor {

const std::map<int, std::string>& SnippetTable() {
  // A line break in front keeps each text off the line of whatever precedes it.
  static const std::map<int, std::string> table = {
      {0, std::string("\n") + embedded::snippet_random},
      {1, std::string("\n") + embedded::snippet_map},
      {2, std::string("\n") + embedded::snippet_noise},
  };
  return table;
}

const std::map<int, std::vector<int>>& SnippetDependencies() {
  static const std::map<int, std::vector<int>> dependencies = {{2, {}}};
  return dependencies;
}

namespace {
// Built while the library loads, so no frame pays for it. The accessors above stay safe for
// other static initialisers that run earlier.
[[maybe_unused]] const auto& kSnippetTableAtLoad = SnippetTable();
[[maybe_unused]] const auto& kSnippetDependenciesAtLoad = SnippetDependencies();
}  // namespace

}  // namespace qor
