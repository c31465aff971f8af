// Text helpers the Windows side of the tools shares: the Windows API speaks UTF-16, the tools
// speak UTF-8, and failures are reported with the system's own words for GetLastError().
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace host_emulator {

// UTF-8 to UTF-16 and back; an empty or unconvertible text gives an empty result.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// "error <code> (<the system's message>)", or "error <code>" when the system has no message.
std::string WindowsErrorText(DWORD code);
// The same for GetLastError() at the moment of the call.
inline std::string LastErrorText() { return WindowsErrorText(GetLastError()); }

}  // namespace host_emulator
