// What tests, benchmarks and tools may change or count in the platform
// layer. Private to the layer: reached through dmp_platform_internals, never
// from the shipped headers.
#pragma once

#include <cstddef>
#include <string>

#include "OsVersion.h"

namespace platform {

// Number of handles open in this process's table right now (Handle.h).
size_t LiveHandleCountForTest();

// Failure injection for kernel objects (KernelEvent.h): the next
// `failEventAfter` creations succeed, then event creation fails (-1:
// never); thread creation fails when set.
struct KernelFaults {
    int failEventAfter = -1;
    bool failThreadCreation = false;
};
void SetKernelFaultsForTest(const KernelFaults& faults);

// Called after every ResetEvent (KernelEvent.h), on the caller's thread, once
// the event is unsignalled and no lock of the layer is held. Null switches it
// off.
using EventResetHook = void (*)();
void SetEventResetHookForTest(EventResetHook hook);

// Counting what the file readers do (FileRead.h): the hook is called with
// the path (UTF-8) before every open (contentRead false) and again before
// the content of an opened file is read (contentRead true). Null switches it
// off.
using FileAccessHook = void (*)(const std::string& path, bool contentRead);
void SetFileAccessHookForTest(FileAccessHook hook);

// Recording the system calls of an atomic write (AtomicFile.h) in the order
// they are made: the hook is called just before each. Null switches it off.
enum class FileWriteCall {
    kCreate,    // the temporary file is made
    kWrite,     // bytes go into it
    kFlush,     // it is flushed to the disk
    kClose,     // it is closed
    kRename,    // it is renamed over the target
    kSyncFolder // the folder is synced (POSIX)
};
using FileWriteHook = void (*)(FileWriteCall call);
void SetFileWriteHookForTest(FileWriteHook hook);

// Another version record than the system's (OsVersion.h); the extended or
// the plain query can also be made to fail. Reset gives the system's back.
void SetOsVersionForTest(const OsVersionInfo& info, bool extendedFails = false, bool plainFails = false);
void ResetOsVersionForTest();

// Points the executable at another directory (ExePath.h): the given file
// name is reported instead of the real one (empty restores the real one).
void SetExecutableFileNameForTest(const std::wstring& fileName);

} // namespace platform
