// The DetectDev module of the tests: hands out the scripted object that the
// test executable installed (found by name among the executable's exports).
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "DetectDev.h"
#include "TestOs.h"

DMP_TEST_EXPORT IDetectDev* DetectDevInstance()
{
    using Fn = IDetectDev* (*)();
#ifdef _WIN32
    // The executable's module: its export table holds TestDetectDevInstance.
    auto fn = reinterpret_cast<Fn>(::GetProcAddress(::GetModuleHandleW(nullptr), "TestDetectDevInstance"));
#else
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "TestDetectDevInstance"));
#endif
    return fn ? fn() : nullptr;
}
