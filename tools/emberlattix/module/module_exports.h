// The names a plugin module exports, read from the file itself: the dynamic symbol table of an
// ELF shared object, the export directory of a PE (Windows) DLL. A host loads many plugins into
// one process, and every symbol a plugin exports besides plugMain and SetLogCallback can clash
// with another plugin's; so the validator reads the table the loader reads, on any platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qor::cli {

struct ModuleExports {
  std::string format;              // "ELF 64-bit x86-64", "PE32+ x86-64", ...
  std::vector<std::string> names;  // exported names in table order; "ordinal N" for unnamed ones
};

// Reads a module file. Nothing and a message in *error when the file cannot be read or is neither
// an ELF nor a PE file, or its tables are damaged.
std::optional<ModuleExports> ReadModuleExports(const std::string& path, std::string* error);
// The same from the file's bytes.
std::optional<ModuleExports> ParseModuleExports(std::span<const std::uint8_t> file,
                                                std::string* error);

}  // namespace qor::cli
