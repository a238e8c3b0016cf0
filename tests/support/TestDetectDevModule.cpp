// The DetectDev.so of the tests: hands out the scripted object that the test
// executable installed (found by name in the executable).
#include <dlfcn.h>

#include "DetectDev.h"

extern "C" __attribute__((visibility("default"))) IDetectDev* DetectDevInstance()
{
    using Fn = IDetectDev* (*)();
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "TestDetectDevInstance"));
    return fn ? fn() : nullptr;
}
