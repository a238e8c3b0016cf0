// A driver's control device: opened by its "\\.\name" path and asked with a
// device I/O control code. The handle is closed with CloseHandle.
#pragma once

#include "Handle.h"

#ifndef _WIN32
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
#endif

namespace platform {

// INVALID_HANDLE_VALUE when the device cannot be opened.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                   void* templateFile);
bool DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                     DWORD* bytesReturned, void* overlapped);

} // namespace platform
