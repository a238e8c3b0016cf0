// Owners of the Win32 handles that the *_win.cpp files open themselves
// (files, processes, folder searches): real system handles, not the layer's
// own kernel objects of Handle.h. Private to the layer.
#pragma once

#include "Win32Api.h"

namespace platform {
namespace detail {

// A handle closed with ::CloseHandle; null and INVALID_HANDLE_VALUE hold
// nothing (CreateFileW and OpenProcess fail with one each).
class ScopedWin32Handle {
public:
    explicit ScopedWin32Handle(HANDLE handle) : m_h(handle) {}
    ~ScopedWin32Handle() { Close(); }
    ScopedWin32Handle(const ScopedWin32Handle&) = delete;
    ScopedWin32Handle& operator=(const ScopedWin32Handle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsValid() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    // Closes the handle now; false when the system reports the close failed
    // (for a file written, its last data may not have reached the disk).
    bool Close()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return !(h && h != INVALID_HANDLE_VALUE) || ::CloseHandle(h);
    }

private:
    HANDLE m_h;
};

// A folder search of FindFirstFileW, ended with ::FindClose.
class ScopedFindHandle {
public:
    explicit ScopedFindHandle(HANDLE handle) : m_h(handle) {}
    ~ScopedFindHandle()
    {
        if (IsValid())
            ::FindClose(m_h);
    }
    ScopedFindHandle(const ScopedFindHandle&) = delete;
    ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

} // namespace detail
} // namespace platform
