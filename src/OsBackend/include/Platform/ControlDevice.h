// A driver's control device: opened by its "\\.\name" path and asked with a
// device I/O control code. The handle is closed with CloseHandle.
#pragma once

#include "Platform/Handle.h"

namespace platform {

// INVALID_HANDLE_VALUE when the device cannot be opened.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                   void* templateFile);
bool DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                     DWORD* bytesReturned, void* overlapped);

} // namespace platform
