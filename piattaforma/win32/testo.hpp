// Text between the core (UTF-8) and the system (UTF-16). Every conversion of the Windows backend
// goes through these functions. Pure; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarno::piattaforma::win32 {

// UTF-8 → UTF-16. An ill-formed sequence becomes U+FFFD: the result is always well formed.
std::wstring largo(std::string_view utf8);

// UTF-16 → UTF-8. An unpaired surrogate becomes U+FFFD.
std::string stretto(std::wstring_view utf16);

// Whether `utf16` is well-formed UTF-16: every surrogate in a high-low pair.
bool utf16_valido(std::wstring_view utf16) noexcept;

// A path's text as UTF-8 and back, never through the ANSI code page (which is what
// std::filesystem::path does with a narrow std::string on Windows).
std::string utf8_di(const std::filesystem::path& percorso);
std::filesystem::path percorso_da_utf8(std::string_view utf8);

}  // namespace tarno::piattaforma::win32
