// A handle of the real Win32 system (a process, a thread, a job, an event, a
// file) closed with its owner; INVALID_HANDLE_VALUE is held as no handle.
// (The plug-in's own kernel objects have platform::ScopedHandle.)
#pragma once
#ifdef _WIN32

#include "Win32Api.h"

class CWinHandle {
public:
    explicit CWinHandle(HANDLE handle = nullptr) : m_hHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~CWinHandle()
    {
        if (m_hHandle)
            ::CloseHandle(m_hHandle);
    }
    CWinHandle(const CWinHandle&) = delete;
    CWinHandle& operator=(const CWinHandle&) = delete;

    HANDLE Get() const { return m_hHandle; }
    explicit operator bool() const { return m_hHandle != nullptr; }

private:
    HANDLE m_hHandle;
};

#endif
