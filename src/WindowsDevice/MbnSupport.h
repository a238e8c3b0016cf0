// Logging, debugger output and text conversion of the Mobile Broadband code.
#pragma once

#include <string>

// A host-log record with the Mobile Broadband source file; dropped without a host.
void MbnLog(int level, int line, const char* message);
// Debugger output, whether or not a host is known.
void MbnDebug(const wchar_t* text);
// Wide text in the thread's ANSI code page (empty for null or unconvertible text).
std::string MbnToAnsi(const wchar_t* text);
// Narrow text from the thread's ANSI code page (empty when it cannot be converted).
std::wstring MbnFromAnsi(const char* text);
