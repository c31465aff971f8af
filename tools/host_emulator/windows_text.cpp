/*
 * Each conversion calls the Windows API twice: the first call has no buffer and returns the length
 * needed, the second fills a string of that size. Error texts arrive as UTF-16 and pass through
 * Narrow, so callers get UTF-8.
 */
#include "tools/host_emulator/windows_text.h"

namespace host_emulator {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // The explicit length lets embedded nulls through and keeps a terminator out of the count.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}

std::string WindowsErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of a buffer it allocates in
  // text, hence the cast and the LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(code);
  if (n && text) {
    std::string s = Narrow(std::wstring(text, n));
    // The system's messages end with a line break (and sometimes a blank).
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (!s.empty()) message += " (" + s + ")";
  }
  if (text) LocalFree(text);
  return message;
}

}  // namespace host_emulator
