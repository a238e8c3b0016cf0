// The number of kernel handles that the process holds, from the system's
// handle table (GetProcessHandleCount answers 0 under Wine). Registry keys
// and every other object of the system count; -1 when the system cannot say.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <vector>

namespace wintest {
namespace detail {

struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ULONG access;
};

// The process's entries of the system's handle table; false when the system
// cannot say.
inline bool OwnHandles(std::vector<HandleEntry>& entries)
{
    struct Table {
        ULONG count;
        HandleEntry entries[1];
    };
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    static const auto query =
        reinterpret_cast<QueryFn>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query)
        return false;
    std::vector<BYTE> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kLengthMismatch) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status < 0)
            return false;
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    const ULONG pid = ::GetCurrentProcessId();
    entries.clear();
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].ownerPid == pid)
            entries.push_back(table->entries[i]);
    return true;
}

// The object kinds of an event and a semaphore as the system numbers them;
// empty when it cannot say.
inline std::vector<BYTE> WaitObjectKinds()
{
    std::vector<BYTE> kinds;
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, 1, nullptr);
    std::vector<HandleEntry> entries;
    if (event && semaphore && OwnHandles(entries)) {
        for (const HandleEntry& entry : entries)
            if (entry.handle == static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(event)) ||
                entry.handle == static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(semaphore)))
                kinds.push_back(entry.objectType);
    }
    if (event)
        ::CloseHandle(event);
    if (semaphore)
        ::CloseHandle(semaphore);
    return kinds.size() == 2 ? kinds : std::vector<BYTE>();
}

} // namespace detail

inline long ProcessHandleCount()
{
    std::vector<detail::HandleEntry> entries;
    return detail::OwnHandles(entries) ? static_cast<long>(entries.size()) : -1;
}

// The same without events and semaphores: the C++ runtime's mutexes and
// condition variables (winpthreads) make theirs the first time a thread
// has to wait on one and keep them for the object's life, so their number
// depends on how the threads met. What a lookup opens and must give back
// (keys, files, devices, threads, mappings) still counts; the platform
// layer counts the events of the plug-in's own. -1 when the system cannot
// say.
inline long ProcessHandleCountWithoutWaitObjects()
{
    static const std::vector<BYTE> kinds = detail::WaitObjectKinds();
    std::vector<detail::HandleEntry> entries;
    if (kinds.empty() || !detail::OwnHandles(entries))
        return -1;
    return static_cast<long>(std::count_if(entries.begin(), entries.end(), [](const detail::HandleEntry& entry) {
        return std::find(kinds.begin(), kinds.end(), entry.objectType) == kinds.end();
    }));
}

} // namespace wintest
