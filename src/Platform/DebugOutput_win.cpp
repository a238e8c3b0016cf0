#include "SystemCalls.h"
#include "Win32Api.h"

namespace platform {
namespace detail {

void SystemDebugOutput(const wchar_t* text)
{
    ::OutputDebugStringW(text);
}

} // namespace detail
} // namespace platform
