// Broken detection modules for the tests: one without the factory export,
// one whose factory throws.
#include <stdexcept>

#include "DetectDev.h"
#include "TestOs.h"

#ifdef DMP_BAD_THROWS
DMP_TEST_EXPORT IDetectDev* DetectDevInstance()
{
    throw std::runtime_error("factory failed");
}
#else
DMP_TEST_EXPORT IDetectDev* SomethingElse()
{
    return nullptr;
}
#endif
