// The Windows DLL as a file: what a host's loader sees before any code runs. Checked on the
// cross-built DLL with mingw's objdump and the validator's export reader, and the checker itself
// on hand-made listings and export lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/windows/pe_dump.h"

namespace {

// A listing in the shape objdump prints, with the import and export lists given, parsed; the
// exports are the ones given (the listing's export table is not what the checker reads).
qortest::PeDump Dump(const std::string& format, bool dll, const std::vector<std::string>& imports,
                     const std::vector<std::string>& exports) {
  // The flag decides whether the "DLL" line appears among the characteristics, which is how a
  // program image is told from a library.
  std::string s = "\nplugin.dll:     file format " + format + "\n\nCharacteristics 0x2026\n" +
                  "\texecutable\n\tlarge address aware\n" + (dll ? "\tDLL\n" : "") +
                  "\nDllCharacteristics\t00000160\n\t\t\t\t\tHIGH_ENTROPY_VA\n\n" +
                  "The Import Tables (interpreted .idata section contents)\n";
  // With no imports the heading stays but no name follows it, which gives the "unread import
  // table" case below.
  for (const auto& i : imports)
    s += "\tDLL Name: " + i + "\n\tvma:  Hint/Ord Member-Name Bound-To\n\t8270  1 Sleep\n\n";
  s += "The Export Tables (interpreted .edata section contents)\n\n";
  s += "Export Address Table -- Ordinal Base 1\n\t[   0] +base[   1] 1380 Export RVA\n\n";
  s += "[Ordinal/Name Pointer] Table\n";
  for (std::size_t k = 0; k < exports.size(); ++k)
    s += "\t[   " + std::to_string(k) + "] " + exports[k] + "\n";
  qortest::PeDump dump =
      qortest::ParsePeDump(s + "\nThe Function Table (interpreted .pdata section contents)\n");
  // Set after parsing, so the checker judges exactly the list the test gave, whatever the parser
  // made of the export table above.
  dump.exports = exports;
  return dump;
}

const std::vector<std::string> kGoodImports = {"KERNEL32.dll", "msvcrt.dll", "OPENGL32.dll"};
// The complete list: one name more or one name fewer is a problem, as two of the cases below show.
const std::vector<std::string> kGoodExports = {"SetLogCallback", "plugMain"};

TEST(PeDumpChecker, AcceptsAPluginDll) {
  const auto dump = Dump("pei-x86-64", true, kGoodImports, kGoodExports);
  EXPECT_EQ(dump.format, "pei-x86-64");
  // Names must come out of the listing in its order and with their case unchanged.
  EXPECT_EQ(dump.importedDlls, kGoodImports);
  EXPECT_TRUE(dump.isDll);
  EXPECT_TRUE(qortest::PluginDllProblems(dump).empty());
  // The universal C runtime comes as API sets.
  const auto ucrt =
      Dump("pei-x86-64", true, {"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "GDI32.dll"},
           kGoodExports);
  // This list has neither msvcrt.dll nor OPENGL32.dll, so the checker must not insist on either.
  EXPECT_TRUE(qortest::PluginDllProblems(ucrt).empty());
}

// One faulty DLL: the inputs for Dump and a piece of the message the checker has to give for it.
struct BadDll {
  const char* name;
  std::string format;
  bool dll;
  std::vector<std::string> imports;
  std::vector<std::string> exports;
  // Matched as a part of a problem's text, so the rest of the wording may change freely.
  const char* expectedProblem;
};

// Each case departs from a good DLL in one respect. The lower-case shell32 still expects
// "SHELL32", so names have to be compared without regard to case. The empty import list must be a
// problem too, or a listing the parser failed to read would pass as having no bad imports.
TEST(PeDumpChecker, FindsEachKindOfProblem) {
  const BadDll cases[] = {
      {"shell32 import",
       "pei-x86-64",
       true,
       {"KERNEL32.dll", "SHELL32.dll"},
       kGoodExports,
       "SHELL32"},
      {"shell32 in lower case",
       "pei-x86-64",
       true,
       {"KERNEL32.dll", "shell32.dll"},
       kGoodExports,
       "SHELL32"},
      {"C++ runtime DLL",
       "pei-x86-64",
       true,
       {"KERNEL32.dll", "libstdc++-6.dll"},
       kGoodExports,
       "libstdc++-6.dll"},
      {"winpthread DLL",
       "pei-x86-64",
       true,
       {"KERNEL32.dll", "libwinpthread-1.dll"},
       kGoodExports,
       "libwinpthread-1.dll"},
      {"glew DLL", "pei-x86-64", true, {"KERNEL32.dll", "glew32.dll"}, kGoodExports, "glew32.dll"},
      {"extra export",
       "pei-x86-64",
       true,
       kGoodImports,
       {"SetLogCallback", "plugMain", "glewInit"},
       "exports must be exactly"},
      {"missing export", "pei-x86-64", true, kGoodImports, {"plugMain"}, "exports must be exactly"},
      {"32-bit image", "pei-i386", true, kGoodImports, kGoodExports, "64-bit"},
      {"program, not DLL", "pei-x86-64", false, kGoodImports, kGoodExports, "not marked as a DLL"},
      {"unread import table", "pei-x86-64", true, {}, kGoodExports, "no KERNEL32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problems = qortest::PluginDllProblems(Dump(c.format, c.dll, c.imports, c.exports));
    // Stops the whole test, not just this case, because problems.front() below needs at least one
    // entry.
    ASSERT_FALSE(problems.empty());
    // Searches all problems, since one fault may raise several and their order is not part of the
    // check.
    const bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return p.find(c.expectedProblem) != std::string::npos;
    });
    EXPECT_TRUE(found) << problems.front();
  }
}

// Runs the same checker on the built DLL, with the listing taken from objdump instead of made by
// hand.
TEST(WindowsDll, ExportsOnlyTheEntryPointsAndImportsOnlySystemDlls) {
  std::string error;
  const auto dump = qortest::ReadPeDump(QOR_MINGW_OBJDUMP, QOR_WINDOWS_DLL, &error);
  // An empty format means the DLL could not be read. Going on would report missing imports and
  // exports and hide the real reason, which is in error.
  ASSERT_FALSE(dump.format.empty()) << error;
  const auto problems = qortest::PluginDllProblems(dump);
  std::string imports;
  for (const auto& i : dump.importedDlls) imports += " " + i;
  // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front() << "\nimports:" << imports;
  // Printed on success as well, so the test log shows which DLLs the plugin depends on.
  std::printf("[ imports  ]%s\n", imports.c_str());
}

}  // namespace
