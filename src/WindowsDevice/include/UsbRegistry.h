// Finds a modem driver's control device name through the USB enumeration
// tree of the registry: the instance whose name matches, its driver's
// software key, and the last component of "QCDeviceControlFile" there.
#pragma once

#include <cstddef>

// Capacity of the output that the WWAN check passes (wide characters).
constexpr size_t kControlFileNameChars = 256;

// 1 when a matching instance with a readable control-file value was found,
// 0 otherwise. The output (outputChars wide characters, terminator
// included) receives the text after the value's last backslash; with no
// backslash it stays untouched. A name that would not fit the output is
// skipped like a missing value.
int FindControlFileName(const wchar_t* needle, wchar_t* output, size_t outputChars = kControlFileNameChars);
