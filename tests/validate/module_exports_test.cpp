// The export tables the validator reads: ELF from the modules this build makes, PE from a DLL laid
// out byte by byte here (the cross-built DLL is read under wine by the Windows tests).
#include "tools/emberlattix/module/module_exports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace qor::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModuleExports, ThePluginModuleExportsExactlyItsTwoEntryPoints) {
  std::string error;
  const auto exports = ReadModuleExports(QOR_PLUGIN_PATH, &error);
  ASSERT_TRUE(exports) << error;
  EXPECT_EQ(exports->format, "ELF 64-bit x86-64");
  EXPECT_THAT(exports->names, UnorderedElementsAre("plugMain", "SetLogCallback"));
}

TEST(ModuleExports, AnExtraExportIsListed) {
  std::string error;
  const auto exports = ReadModuleExports(QOR_EXTRA_EXPORT_MODULE, &error);
  ASSERT_TRUE(exports) << error;
  EXPECT_THAT(exports->names,
              UnorderedElementsAre("plugMain", "SetLogCallback", "qorStandInVersion"));
}

TEST(ModuleExports, FilesThatAreNoModulesAreRefusedWithAReason) {
  const std::vector<std::uint8_t> elf = FileBytes(QOR_PLUGIN_PATH);
  ASSERT_GT(elf.size(), 64u);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "neither an ELF shared object nor a PE DLL"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "neither an ELF shared object nor a PE DLL"},
      {"the ELF header alone", {elf.begin(), elf.begin() + 64}, "section headers"},
      {"a lone MZ", {'M', 'Z', 0, 0}, "without a PE header"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseModuleExports(c.bytes, &error)) << c.what;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
  }
  std::string error;
  EXPECT_FALSE(ReadModuleExports("/nonexistent/plugin.so", &error));
  EXPECT_THAT(error, HasSubstr("cannot open /nonexistent/plugin.so"));
}

// A PE32+ DLL with one section holding an export directory: two named functions and one
// exported by ordinal alone.
class PeImage {
 public:
  PeImage() : bytes_(0x400, 0) {
    Put16(0, 0x5A4D);  // "MZ"
    Put32(0x3C, 0x40);
    Put32(0x40, 0x4550);  // "PE\0\0"
    const std::size_t coff = 0x44;
    Put16(coff, 0x8664);       // x86-64
    Put16(coff + 2, 1);        // one section
    Put16(coff + 16, 0xF0);    // optional header size
    Put16(coff + 18, 0x2022);  // executable, large address aware, DLL
    const std::size_t optional = coff + 20;
    Put16(optional, 0x20B);         // PE32+
    Put32(optional + 108, 16);      // data directories
    Put32(optional + 112, 0x1000);  // export directory RVA
    Put32(optional + 116, 0x100);   // and size
    const std::size_t section = optional + 0xF0;
    std::memcpy(&bytes_[section], ".edata", 6);
    Put32(section + 8, 0x200);    // virtual size
    Put32(section + 12, 0x1000);  // virtual address
    Put32(section + 16, 0x200);   // raw size
    Put32(section + 20, 0x200);   // raw offset
    // The export directory at RVA 0x1000 = file 0x200.
    const std::size_t dir = 0x200;
    Put32(dir + 16, 1);       // ordinal base
    Put32(dir + 20, 3);       // functions
    Put32(dir + 24, 2);       // names
    Put32(dir + 28, 0x1040);  // function table
    Put32(dir + 32, 0x1050);  // name table
    Put32(dir + 36, 0x1060);  // ordinal table
    Put32(0x240, 0x2000);
    Put32(0x244, 0x2010);
    Put32(0x248, 0x2020);
    Put32(0x250, 0x1070);  // "plugMain"
    Put32(0x254, 0x1079);  // "SetLogCallback"
    Put16(0x260, 0);
    Put16(0x262, 1);
    std::memcpy(&bytes_[0x270], "plugMain\0SetLogCallback\0", 24);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Truncated(std::size_t size) const {
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size)};
  }

 private:
  void Put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
  void Put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  std::vector<std::uint8_t> bytes_;
};

TEST(ModuleExports, ReadsAPeExportDirectoryWithAnOrdinalOnlyExport) {
  const PeImage image;
  std::string error;
  const auto exports = ParseModuleExports(image.Bytes(), &error);
  ASSERT_TRUE(exports) << error;
  EXPECT_EQ(exports->format, "PE32+ x86-64");
  EXPECT_THAT(exports->names, ElementsAre("plugMain", "SetLogCallback", "ordinal 3"));
}

TEST(ModuleExports, APeCutShortIsRefused) {
  const PeImage image;
  for (std::size_t size : {std::size_t{0x50}, std::size_t{0x210}, std::size_t{0x254}}) {
    std::string error;
    EXPECT_FALSE(ParseModuleExports(image.Truncated(size), &error)) << size;
    EXPECT_THAT(error, HasSubstr("not readable as a plugin module")) << size;
  }
}

}  // namespace
}  // namespace qor::cli
