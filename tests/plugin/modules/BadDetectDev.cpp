// Broken detection modules for the tests: one without the factory export,
// one whose factory throws.
#include <stdexcept>

#include "DetectDev.h"

#ifdef DMP_BAD_THROWS
extern "C" __attribute__((visibility("default"))) IDetectDev* DetectDevInstance()
{
    throw std::runtime_error("factory failed");
}
#else
extern "C" __attribute__((visibility("default"))) IDetectDev* SomethingElse()
{
    return nullptr;
}
#endif
