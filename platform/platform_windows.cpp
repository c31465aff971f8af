// Windows side of the platform layer. Windows hosts load the plugin as a DLL into their own
// process: GL comes from opengl32 and GLEW, paths are UTF-16, and the documents folder comes from
// the shell. The shell is looked up at run time instead of linked, so that loading the DLL does
// not pull shell32 (and with it a large part of the Windows shell) into every host process that
// only scans its plugin folder.
#include <GL/glew.h>  // before any other GL header
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdio>

#include "platform/gl_entry_points.h"
#include "platform/platform.h"

namespace qor::platform {

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

bool LoadGLEntryPoints() {
  glewExperimental = GL_TRUE;  // core profiles hide the extension string GLEW would otherwise trust
  return glewInit() == GLEW_OK && detail::CoreEntryPointsLoaded();
}

void DebuggerOutput(const char* text) {
  if (text) OutputDebugStringA(text);
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes a broken UTF-8 sequence fail instead of becoming U+FFFD, so that a
  // path in the ANSI code page is recognised as such.
  for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (needed <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), needed) == needed)
      return wide;
  }
  return {};
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), needed, nullptr, nullptr) !=
      needed)
    return {};
  return utf8;
}

namespace {

// SHGetFolderPathW(hwnd, csidl, token, flags, path): declared here rather than taken from
// <shlobj.h> so that nothing can link it by accident.
using ShGetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
constexpr int kCsidlPersonal = 0x0005;           // the user's documents folder
constexpr DWORD kShgfpTypeCurrent = 0;           // where it is now, not its default location
constexpr std::size_t kShellPathCapacity = 260;  // MAX_PATH: what this shell call writes at most

std::string QueryDocumentsFolder() {
  // Loaded once and left loaded: the lookup is not repeated for the life of the process, even
  // when it failed.
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return {};
  FARPROC proc = GetProcAddress(shell, "SHGetFolderPathW");
  if (!proc) return {};
  // FARPROC is a generic function pointer; going through void(*)() keeps the cast explicit.
  auto getFolderPath = reinterpret_cast<ShGetFolderPathW>(reinterpret_cast<void (*)()>(proc));
  wchar_t buffer[kShellPathCapacity] = {};
  if (FAILED(getFolderPath(nullptr, kCsidlPersonal, nullptr, kShgfpTypeCurrent, buffer))) return {};
  buffer[kShellPathCapacity - 1] = L'\0';
  std::string folder = WideToUtf8(buffer);
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace

std::string DocumentsFolder() {
  // Hosts call from their one rendering thread; the static still makes a second thread safe.
  static const std::string folder = QueryDocumentsFolder();
  return folder;
}

char PathSeparator() { return '\\'; }

bool FileExists(const std::string& utf8Path) {
  const std::wstring path = Utf8ToWide(utf8Path);
  if (path.empty()) return false;
  struct _stat64 status;
  return _wstat64(path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
  const std::wstring path = Utf8ToWide(utf8Path);
  if (path.empty()) return nullptr;
  return _wfopen(path.c_str(), L"ab");
}

}  // namespace qor::platform
