// Handles of kernel objects (events, threads, control devices): one handle
// table, closed with CloseHandle. A closed or unknown handle is refused, never
// used.
#pragma once

#include <cstddef>

#include "Win32Api.h"

namespace platform {

bool CloseHandle(HANDLE handle);
// A second handle to the same object (null when the handle is not valid).
HANDLE DuplicateHandle(HANDLE handle);

// Closes a handle when it goes out of scope.
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : m_h(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(ScopedHandle&& other) noexcept : m_h(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE Get() const { return m_h; }
    bool IsValid() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void Reset(HANDLE handle = nullptr)
    {
        if (IsValid())
            platform::CloseHandle(m_h);
        m_h = handle;
    }

private:
    HANDLE m_h = nullptr;
};

} // namespace platform
