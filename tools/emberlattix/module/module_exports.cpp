/*
 * Lists the symbols a plugin binary exports by decoding its bytes directly, so nothing is loaded
 * or run. The file is read whole into memory, its first four bytes choose the ELF or the PE
 * parser, and the parser returns the format text with the names, or nothing with a message. Both
 * parsers read through one bounds-checked view whose failures collect in an ok flag; reads only
 * ever clear it, so a run of reads can be checked once at its end. The entry points swap a null
 * error pointer for a local string, which lets the parsers write messages unconditionally.
 */
#include "tools/emberlattix/module/module_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qor::cli {
namespace {

// Little-endian reads that refuse to go past the end of the file.
class Bytes {
 public:
  // Holds a view, not a copy: the caller's bytes must outlive this object.
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
  // Compares by subtraction because offset + size could wrap for a 64-bit offset taken from the
  // file. With 100 bytes, offset 98 and size 4 fail, since 4 is more than the 2 left.
  bool Has(std::uint64_t offset, std::uint64_t size) const {
    return offset <= data_.size() && size <= data_.size() - offset;
  }
  // A failed read answers 0 and clears *ok, but success never sets it back to true. Callers may go
  // on reading after a failure as long as they test the flag before relying on a value. size must
  // be at most 8.
  std::uint64_t Read(std::uint64_t offset, int size, bool* ok) const {
    if (!Has(offset, static_cast<std::uint64_t>(size))) {
      *ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    // The byte at the lowest offset becomes the lowest byte of the value: 4D 5A reads as 0x5A4D.
    for (int i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(data_[offset + i]) << (8 * i);
    return v;
  }
  // A zero-terminated name at offset, at most limit bytes long.
  std::string Name(std::uint64_t offset, std::uint64_t limit, bool* ok) const {
    std::string s;
    // The terminator has to lie within limit too, so the longest name accepted is limit - 1
    // characters; running out of limit counts as damage.
    for (std::uint64_t i = 0; i < limit; ++i) {
      if (!Has(offset + i, 1)) {
        *ok = false;
        return s;
      }
      const char c = static_cast<char>(data_[offset + i]);
      if (c == '\0') return s;
      s.push_back(c);
    }
    *ok = false;
    return s;
  }
  std::uint64_t Size() const { return data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
};

// Bounds names in a PE file, which have no string table size to stop at as ELF names do.
constexpr std::uint64_t kMaxName = 4096;

// An unlisted machine is no error, only a less friendly text: 8 gives "machine 8".
std::string ElfMachine(std::uint64_t machine) {
  switch (machine) {
    case 3:
      return "i386";
    case 40:
      return "ARM";
    case 62:
      return "x86-64";
    case 183:
      return "AArch64";
    case 243:
      return "RISC-V";
    default:
      return "machine " + std::to_string(machine);
  }
}

// Walks the section headers for dynamic symbol tables, follows each one's link to its string
// table, and keeps the symbols that are defined here and visible to other modules.
std::optional<ModuleExports> ParseElf(const Bytes& f, std::string* error) {
  bool ok = true;
  const int elfClass = static_cast<int>(f.Read(4, 1, &ok));
  const int encoding = static_cast<int>(f.Read(5, 1, &ok));
  // Tested before the first multi-byte field is read, because Read only assembles little-endian
  // values.
  if (encoding != 1) {
    *error = "a big-endian ELF file (only little-endian modules are read)";
    return std::nullopt;
  }
  if (elfClass != 1 && elfClass != 2) {
    *error = "an ELF file of unknown class " + std::to_string(elfClass);
    return std::nullopt;
  }
  const bool is64 = elfClass == 2;
  const int word = is64 ? 8 : 4;
  ModuleExports exports;
  exports.format =
      std::string("ELF ") + (is64 ? "64" : "32") + "-bit " + ElfMachine(f.Read(18, 2, &ok));
  const std::uint64_t shoff = f.Read(is64 ? 0x28 : 0x20, word, &ok);
  const std::uint64_t shentsize = f.Read(is64 ? 0x3A : 0x2E, 2, &ok);
  const std::uint64_t shnum = f.Read(is64 ? 0x3C : 0x30, 2, &ok);
  // The minimum is the size of one section header of this class. Larger entries are accepted,
  // since the lookups below step by shentsize.
  if (!ok || shoff == 0 || shnum == 0 || shentsize < (is64 ? 64u : 40u)) {
    *error = "an ELF file without section headers";
    return std::nullopt;
  }
  // Both factors come from 16-bit fields, so the product cannot overflow.
  if (!f.Has(shoff, shnum * shentsize)) {
    *error = "a damaged ELF file (its section headers lie past the end of the file)";
    return std::nullopt;
  }
  // Section header fields: type at 4, offset and size at 0x18/0x20 (64-bit) or 0x10/0x14,
  // link at 0x28 or 0x18, entry size at 0x38 or 0x24.
  auto section = [&](std::uint64_t i, std::uint64_t field64, std::uint64_t field32, int size64,
                     int size32) {
    // For a 64-bit file with shoff 0x1000 and shentsize 64, field 0x18 of section 2 is read at
    // 0x1000 + 0x80 + 0x18 = 0x1098.
    return f.Read(shoff + i * shentsize + (is64 ? field64 : field32), is64 ? size64 : size32, &ok);
  };
  bool foundTable = false;
  for (std::uint64_t i = 0; i < shnum && ok; ++i) {
    const std::uint64_t type = section(i, 4, 4, 4, 4);
    if (type != 11) continue;  // SHT_DYNSYM
    foundTable = true;
    const std::uint64_t offset = section(i, 0x18, 0x10, 8, 4);
    const std::uint64_t size = section(i, 0x20, 0x14, 8, 4);
    const std::uint64_t link = section(i, 0x28, 0x18, 4, 4);
    std::uint64_t entsize = section(i, 0x38, 0x24, 8, 4);
    // A zero entry size would divide by zero in the loop below, so the standard symbol size of the
    // class stands in.
    if (entsize == 0) entsize = is64 ? 24 : 16;
    if (!ok || link >= shnum || !f.Has(offset, size)) break;
    // link was checked against shnum above, so this header lies inside the range already verified.
    const std::uint64_t strings = section(link, 0x18, 0x10, 8, 4);
    const std::uint64_t stringsSize = section(link, 0x20, 0x14, 8, 4);
    if (!ok || !f.Has(strings, stringsSize)) break;
    // The division drops an incomplete last entry: 100 bytes of 24-byte entries give 4, so symbols
    // 1 to 3 are read.
    for (std::uint64_t s = 1; s < size / entsize && ok; ++s) {  // entry 0 is always empty
      const std::uint64_t at = offset + s * entsize;
      const std::uint64_t name = f.Read(at, 4, &ok);
      // The two classes order a symbol's fields differently: the 64-bit layout puts these right
      // after the name, the 32-bit one after value and size.
      const std::uint64_t info = f.Read(at + (is64 ? 4 : 12), 1, &ok);
      const std::uint64_t other = f.Read(at + (is64 ? 5 : 13), 1, &ok);
      const std::uint64_t shndx = f.Read(at + (is64 ? 6 : 14), 2, &ok);
      // The upper four bits hold the binding, the lower four the symbol type: 0x12 is binding 1,
      // global.
      const std::uint64_t binding = info >> 4;
      const std::uint64_t visibility = other & 3;
      const bool global = binding == 1 || binding == 2 || binding == 10;  // global, weak, unique
      const bool visible = visibility == 0 || visibility == 3;            // default, protected
      // Section index 0 marks a symbol this module needs from elsewhere, an import and not an
      // export.
      if (!ok || shndx == 0 || !global || !visible) continue;
      // Has to come before the subtraction below, which would wrap to a huge limit for a name past
      // the table.
      if (name >= stringsSize) {
        ok = false;
        break;
      }
      exports.names.push_back(f.Name(strings + name, stringsSize - name, &ok));
    }
  }
  // Tested before foundTable, so a read that failed during the search is reported as damage and
  // not as a missing table.
  if (!ok) {
    *error = "a damaged ELF file (its dynamic symbol table reaches past the file)";
    return std::nullopt;
  }
  // Only the absence of the table is an error; a table without exported symbols gives a valid,
  // empty list.
  if (!foundTable) {
    *error = "an ELF file without a dynamic symbol table (not a shared library)";
    return std::nullopt;
  }
  return exports;
}

std::string PeMachine(std::uint64_t machine) {
  switch (machine) {
    case 0x14C:
      return "i386";
    case 0x8664:
      return "x86-64";
    case 0xAA64:
      return "ARM64";
    default: {
      char text[24];
      std::snprintf(text, sizeof text, "machine 0x%04llX",
                    static_cast<unsigned long long>(machine));
      return text;
    }
  }
}

// Follows the headers to the export directory, then lists the named exports first and the
// ordinal-only ones after them.
std::optional<ModuleExports> ParsePe(const Bytes& f, std::string* error) {
  bool ok = true;
  const std::uint64_t pe = f.Read(0x3C, 4, &ok);
  if (!ok || f.Read(pe, 4, &ok) != 0x4550) {  // "PE\0\0"
    *error = "an MZ file without a PE header";
    return std::nullopt;
  }
  const std::uint64_t coff = pe + 4;
  const std::uint64_t machine = f.Read(coff, 2, &ok);
  const std::uint64_t sections = f.Read(coff + 2, 2, &ok);
  const std::uint64_t optionalSize = f.Read(coff + 16, 2, &ok);
  // The 4-byte signature and the 20-byte COFF header come first, so this is pe + 24.
  const std::uint64_t optional = coff + 20;
  const std::uint64_t magic = f.Read(optional, 2, &ok);
  if (!ok || (magic != 0x10B && magic != 0x20B)) {
    *error = "a PE file with an unknown optional header";
    return std::nullopt;
  }
  const bool plus = magic == 0x20B;
  ModuleExports exports;
  exports.format = std::string(plus ? "PE32+ " : "PE32 ") + PeMachine(machine);
  // The PE32+ optional header has 16 more bytes ahead of the directories, hence 112 against 96
  // here and 108 against 92 for their count.
  const std::uint64_t directories = optional + (plus ? 112 : 96);
  const std::uint64_t directoryCount = f.Read(optional + (plus ? 108 : 92), 4, &ok);
  if (!ok) {
    *error = "a damaged PE file";
    return std::nullopt;
  }
  // Without any directory there is no export entry to read; that is a valid module with no names.
  if (directoryCount == 0) return exports;
  const std::uint64_t exportRva = f.Read(directories, 4, &ok);
  const std::uint64_t exportSize = f.Read(directories + 4, 4, &ok);
  if (!ok) {
    *error = "a damaged PE file";
    return std::nullopt;
  }
  if (exportRva == 0 || exportSize == 0) return exports;  // exports nothing

  // Sections start after the optional header, at the size the file states and not at a fixed one.
  const std::uint64_t table = optional + optionalSize;
  // The file offset of a relative virtual address, through the section that holds it.
  auto fileOffset = [&](std::uint64_t rva, bool* found) -> std::uint64_t {
    // The first section that covers the address wins. *found says whether one did, while a
    // truncated section table shows in the shared ok, so callers check both.
    for (std::uint64_t i = 0; i < sections; ++i) {
      const std::uint64_t s = table + i * 40;
      const std::uint64_t virtualSize = f.Read(s + 8, 4, &ok);
      const std::uint64_t virtualAddress = f.Read(s + 12, 4, &ok);
      const std::uint64_t rawSize = f.Read(s + 16, 4, &ok);
      const std::uint64_t rawOffset = f.Read(s + 20, 4, &ok);
      const std::uint64_t extent = std::max(virtualSize, rawSize);
      if (rva >= virtualAddress && rva < virtualAddress + extent) {
        *found = true;
        // With virtualAddress 0x1000 and rawOffset 0x400, address 0x1234 lies at file offset
        // 0x634.
        return rawOffset + (rva - virtualAddress);
      }
    }
    *found = false;
    return 0;
  };
  bool found = false;
  const std::uint64_t directory = fileOffset(exportRva, &found);
  if (!found || !ok) {
    *error = "a PE file whose export directory lies in no section";
    return std::nullopt;
  }
  const std::uint64_t functions = f.Read(directory + 20, 4, &ok);
  const std::uint64_t names = f.Read(directory + 24, 4, &ok);
  const std::uint64_t functionTable = fileOffset(f.Read(directory + 28, 4, &ok), &found);
  // With no names the name and ordinal tables need not exist, so their addresses are not looked up
  // and count as found.
  bool foundNames = names == 0;
  const std::uint64_t nameTable =
      names == 0 ? 0 : fileOffset(f.Read(directory + 32, 4, &ok), &foundNames);
  bool foundOrdinals = names == 0;
  const std::uint64_t ordinalTable =
      names == 0 ? 0 : fileOffset(f.Read(directory + 36, 4, &ok), &foundOrdinals);
  const std::uint64_t base = f.Read(directory + 16, 4, &ok);
  // The counts are 32-bit values from the file; holding them to the file size keeps a damaged one
  // from causing a huge allocation below.
  if (!ok || (functions > 0 && !found) || !foundNames || !foundOrdinals || functions > f.Size() ||
      names > f.Size()) {
    *error = "a PE file with a damaged export directory";
    return std::nullopt;
  }
  // Marks the function slots that some name refers to. The last loop reports the unmarked slots
  // with a nonzero address, adding base: slot 2 with base 5 becomes "ordinal 7".
  std::vector<bool> named(functions, false);
  for (std::uint64_t i = 0; i < names && ok; ++i) {
    bool inSection = false;
    const std::uint64_t at = fileOffset(f.Read(nameTable + i * 4, 4, &ok), &inSection);
    if (!inSection) {
      ok = false;
      break;
    }
    exports.names.push_back(f.Name(at, kMaxName, &ok));
    // Entry i of the ordinal table belongs to name i and holds a function slot, without base
    // added. Several names may share a slot; each is listed.
    const std::uint64_t ordinal = f.Read(ordinalTable + i * 2, 2, &ok);
    if (ordinal < functions) named[ordinal] = true;
  }
  // Functions exported by ordinal alone are exports too.
  for (std::uint64_t i = 0; i < functions && ok; ++i)
    if (!named[i] && f.Read(functionTable + i * 4, 4, &ok) != 0)
      exports.names.push_back("ordinal " + std::to_string(base + i));
  if (!ok) {
    *error = "a PE file with a damaged export directory";
    return std::nullopt;
  }
  return exports;
}

}  // namespace

std::optional<ModuleExports> ParseModuleExports(std::span<const std::uint8_t> file,
                                                std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const Bytes f(file);
  bool ok = true;
  const std::uint64_t magic = f.Read(0, 4, &ok);
  std::optional<ModuleExports> exports;
  // A file shorter than four bytes clears ok and ends in the last branch.
  if (ok && magic == 0x464C457F) {  // "\x7FELF"
    exports = ParseElf(f, error);
  } else if (ok && (magic & 0xFFFF) == 0x5A4D) {  // "MZ"
    exports = ParsePe(f, error);
  } else {
    *error = "neither an ELF shared object nor a PE DLL";
    return std::nullopt;
  }
  if (!exports) *error = "not readable as a plugin module: " + *error;
  return exports;
}

std::optional<ModuleExports> ReadModuleExports(const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  // Going through char8_t marks the path as UTF-8, so it does not depend on the system's narrow
  // encoding.
  const std::filesystem::path file(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // The view into bytes ends with this call; the result owns its strings, so it may outlive them.
  return ParseModuleExports(bytes, error);
}

}  // namespace qor::cli
