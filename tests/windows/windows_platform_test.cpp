// The Windows side of the platform layer, run under wine: path conversion, wide-path files, the
// documents folder from the shell, the debugger channel and the GL context key.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/host_emulator/gl_context.h"

namespace {

using qor::platform::Utf8ToWide;
using qor::platform::WideToUtf8;

// What the system's ANSI code page makes of some bytes: the expected fallback conversion.
std::wstring AnsiToWide(const std::string& bytes) {
  const int n =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

TEST(Utf8ToWide, ConvertsValidUtf8) {
  const Utf8Case cases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\Users\\vj\\Documents", L"C:\\Users\\vj\\Documents"},
      {"two-byte", "M\xC3\xBCller", L"M\u00FCller"},
      {"three-byte", "\xE2\x82\xAC 5", L"\u20AC 5"},
      {"cjk", "\xE7\x81\xAB", L"\u706B"},
      // Outside the basic plane: one code point, two UTF-16 units.
      {"surrogate pair", "\xF0\x9F\x94\xA5", std::wstring{wchar_t(0xD83D), wchar_t(0xDD25)}},
      {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
  }
}

TEST(Utf8ToWide, FallsBackToTheAnsiCodePageForInvalidUtf8) {
  const std::pair<const char*, std::string> cases[] = {
      {"latin-1 umlaut", "M\xFCller"},         {"broken two-byte sequence", "\xC3("},
      {"lone continuation byte", "\x80 euro"}, {"overlong slash", "\xC0\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},   {"truncated at end", "abc\xE2\x82"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::wstring wide = Utf8ToWide(bytes);
    EXPECT_EQ(wide, AnsiToWide(bytes));
    ASSERT_FALSE(wide.empty());
    // A lenient UTF-8 decode would have produced replacement characters instead.
    EXPECT_EQ(wide.find(wchar_t(0xFFFD)), std::wstring::npos);
  }
  if (GetACP() == 1252) {  // wine's default for an English locale, as on most VJ machines
    EXPECT_EQ(Utf8ToWide("M\xFCller"), L"M\u00FCller");
    EXPECT_EQ(Utf8ToWide("\x80"), L"\u20AC");
  }
}

// A fresh folder with a name outside ASCII and outside the ANSI code page, removed afterwards.
class WidePathFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    folder_ = std::wstring(temp) + L"qor \u706B\u03A9 " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    utf8Folder_ = WideToUtf8(folder_);
    ASSERT_FALSE(utf8Folder_.empty());
  }
  void TearDown() override {
    for (const auto& f : created_) DeleteFileW(f.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring folder_;
  std::string utf8Folder_;
  std::vector<std::wstring> created_;
};

std::string ReadWholeFile(const std::wstring& path) {
  std::string content;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

TEST_F(WidePathFolder, FileExistsSeesFilesAndFoldersByTheirWideName) {
  const std::wstring file = folder_ + L"\\perf_on";
  EXPECT_TRUE(qor::platform::FileExists(utf8Folder_));
  EXPECT_FALSE(qor::platform::FileExists(utf8Folder_ + "\\perf_on"));
  FILE* marker = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(marker, nullptr);
  std::fclose(marker);
  created_.push_back(file);
  EXPECT_TRUE(qor::platform::FileExists(utf8Folder_ + "\\perf_on"));
  EXPECT_FALSE(qor::platform::FileExists(utf8Folder_ + "\\perf_off"));
  EXPECT_FALSE(qor::platform::FileExists(""));
}

TEST_F(WidePathFolder, OpenForAppendAppendsBytesUnchanged) {
  const std::string path = utf8Folder_ + "\\perf.log";
  const std::wstring widePath = folder_ + L"\\perf.log";
  created_.push_back(widePath);
  for (const char* line : {"first line\n", "second line\n"}) {
    std::FILE* f = qor::platform::OpenForAppend(path);
    ASSERT_NE(f, nullptr);
    std::fputs(line, f);
    std::fclose(f);
  }
  // Binary mode: no "\r\n" translation; append mode: the second open did not truncate.
  EXPECT_EQ(ReadWholeFile(widePath), "first line\nsecond line\n");
  // The file carries the wide name, not a code-page mangled one.
  EXPECT_NE(GetFileAttributesW(widePath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WidePathFolder, OpenForAppendFailsInAMissingFolder) {
  EXPECT_EQ(qor::platform::OpenForAppend(utf8Folder_ + "\\missing\\perf.log"), nullptr);
  EXPECT_EQ(qor::platform::OpenForAppend(""), nullptr);
}

TEST(DocumentsFolder, IsTheShellsPersonalFolderWithoutTrailingSeparator) {
  // The shell's own answer, linked directly here (the plugin looks it up at run time instead).
  wchar_t expected[MAX_PATH] = {};
  ASSERT_TRUE(
      SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, expected)));
  std::string want = WideToUtf8(expected);
  while (want.size() > 1 && want.back() == '\\') want.pop_back();

  const std::string folder = qor::platform::DocumentsFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, want);
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(qor::platform::FileExists(folder));
  EXPECT_EQ(qor::platform::DocumentsFolder(), folder);
  // Looked up once and kept loaded for the life of the process.
  EXPECT_NE(GetModuleHandleW(L"shell32.dll"), nullptr);
  EXPECT_EQ(qor::platform::PathSeparator(), '\\');
}

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text; a vectored handler sees it
// before the system's default handling, like a debugger would.
std::atomic<int> gDebugLinesSeen{0};
std::string gDebugText;
LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2) {
    gDebugText.assign(reinterpret_cast<const char*>(r->ExceptionInformation[1]),
                      static_cast<std::size_t>(r->ExceptionInformation[0]));
    ++gDebugLinesSeen;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(DebuggerOutput, ReachesTheDebuggerChannel) {
  void* handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
  ASSERT_NE(handler, nullptr);
  gDebugLinesSeen = 0;
  qor::platform::DebuggerOutput("Fragment Shader error: marker 7411");
  qor::platform::DebuggerOutput(nullptr);  // ignored, must not crash
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(gDebugLinesSeen.load(), 1);
  // The exception carries the text with its terminating zero.
  EXPECT_EQ(gDebugText.c_str(), std::string("Fragment Shader error: marker 7411"));
}

TEST(CurrentGLContext, IsTheCurrentWglContext) {
  std::string error;
  auto first = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(first) << error;
  auto second = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(second) << error;
  ASSERT_NE(first->Handle(), second->Handle());

  ASSERT_TRUE(first->MakeCurrent());
  EXPECT_EQ(qor::platform::CurrentGLContext(), first->Handle());
  EXPECT_EQ(qor::platform::CurrentGLContext(), reinterpret_cast<void*>(wglGetCurrentContext()));
  ASSERT_TRUE(second->MakeCurrent());
  EXPECT_EQ(qor::platform::CurrentGLContext(), second->Handle());
  host_emulator::GlContext::ClearCurrent();
  EXPECT_EQ(qor::platform::CurrentGLContext(), nullptr);
}

TEST(LoadGLEntryPoints, LoadsTheCoreEntryPointsInACoreContext) {
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  EXPECT_TRUE(qor::platform::LoadGLEntryPoints());
  EXPECT_NE(glCreateShader, nullptr);
  EXPECT_NE(glGenQueries, nullptr);
}

}  // namespace
