// The few things the plugin needs from the operating system, behind one small interface so
// that nothing else in the plugin names a platform API. One implementation file per platform
// (platform_linux.cpp, platform_windows.cpp, platform_macos.cpp) is picked by CMake.
#pragma once

#include <cstdio>
#include <string>

namespace qor::platform {

// Handle of the GL rendering context current on this thread, or null when none is. It stays the
// same while a context lives and differs between contexts, so it keys process-wide caches of GL
// objects (shared programs, shared scratch targets). Windows: wglGetCurrentContext; Linux: the
// current EGL context, else the current GLX context; macOS: CGLGetCurrentContext.
void* CurrentGLContext();

// Loads the GL entry points beyond 1.1 for the current context. True when the core entry points
// the plugin uses are available. Call with a context current. (Under a headless EGL context GLEW
// reports a missing GLX display after loading everything; that case counts as success.)
bool LoadGLEntryPoints();

// Writes one line to the debugger's output window where the platform has one (Windows); a no-op
// elsewhere. The text is written as given; the caller adds any line break.
void DebuggerOutput(const char* text);

// The user's documents folder in UTF-8 without a trailing separator, or empty when unknown.
// Windows: the shell's personal folder; Linux: XDG_DOCUMENTS_DIR from the XDG user dirs, else
// $HOME/Documents; macOS: $HOME/Documents.
std::string DocumentsFolder();

// Separator between folder names in paths on this platform.
char PathSeparator();

// True when a file (or folder) exists at a UTF-8 path and its status can be read.
bool FileExists(const std::string& utf8Path);

// Opens a UTF-8 path for appending in binary mode; null on failure. Close with fclose.
std::FILE* OpenForAppend(const std::string& utf8Path);

#if defined(_WIN32)
// Windows paths are UTF-16. Empty in, empty out. The text is read as UTF-8, and when it is not
// valid UTF-8 as the system's ANSI code page (narrow texts from the environment are in that code
// page), so that every path maps to some wide path instead of failing.
std::wstring Utf8ToWide(const std::string& text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string WideToUtf8(const std::wstring& text);
#endif

}  // namespace qor::platform
