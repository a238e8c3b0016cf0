// Owners of COM references, BSTR strings and safe arrays.
#pragma once

#include <utility>

#include "Com.h"

namespace platform {

// One reference to a COM object, released when the owner goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.Detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_p = other.Detach();
        }
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Out-parameter for a call that hands over a reference.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset()
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

private:
    T* m_p = nullptr;
};

// One BSTR, freed when the owner goes.
class ScopedBstr {
public:
    ScopedBstr() = default;
    ~ScopedBstr() { Reset(); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR Get() const { return m_bstr; }
    BSTR* Receive()
    {
        Reset();
        return &m_bstr;
    }
    BSTR Detach()
    {
        BSTR b = m_bstr;
        m_bstr = nullptr;
        return b;
    }
    void Reset()
    {
        if (m_bstr) {
            platform::SysFreeString(m_bstr);
            m_bstr = nullptr;
        }
    }

private:
    BSTR m_bstr = nullptr;
};

// One safe array, destroyed when the owner goes.
class ScopedSafeArray {
public:
    ScopedSafeArray() = default;
    ~ScopedSafeArray() { Reset(); }
    ScopedSafeArray(const ScopedSafeArray&) = delete;
    ScopedSafeArray& operator=(const ScopedSafeArray&) = delete;

    SAFEARRAY* Get() const { return m_p; }
    SAFEARRAY** Receive()
    {
        Reset();
        return &m_p;
    }
    void Reset()
    {
        if (m_p) {
            platform::SafeArrayDestroy(m_p);
            m_p = nullptr;
        }
    }

private:
    SAFEARRAY* m_p = nullptr;
};

} // namespace platform
