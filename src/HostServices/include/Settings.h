// The executable directory, RunInfo.ini values and wide-to-narrow conversion.
#pragma once

#include <string>

// Directory of the host executable up to and including the last separator;
// empty on failure. The first success is kept for the life of the module.
std::wstring GetExeDirectory();

// A value of the named INI file in the executable directory, cut to 259
// characters; empty for an empty section or key, a missing file or key.
std::wstring ReadIniString(const std::wstring& section, const std::wstring& key, const std::wstring& fileName);

// Wide text in the given code page; empty on failure.
std::string ToNarrow(const std::wstring& text, unsigned codePage);

// RunInfo.ini and its one section.
constexpr const wchar_t* kRunInfoFile = L"RunInfo.ini";
constexpr const wchar_t* kCustomizeSection = L"customize";

// Reads one key of section "customize" of RunInfo.ini.
std::wstring ReadCustomize(const wchar_t* key);

// True when the value is "y" in any letter case.
bool IsYesNoCase(const std::wstring& value);
