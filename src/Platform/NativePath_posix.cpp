#include "SystemCalls.h"
#include "TextConv.h"

namespace platform {
namespace detail {

// Names are the bytes the system uses; narrow and UTF-8 texts are taken as
// they are.
NativePath NativeFromNarrow(const std::string& path)
{
    return path;
}

NativePath NativeFromUtf8(const std::string& path)
{
    return path;
}

NativePath NativeFromWide(const std::wstring& path)
{
    return WideToUtf8(path);
}

std::string Utf8FromNative(const NativePath& path)
{
    return path;
}

bool IsNativeSeparator(NativePath::value_type c)
{
    return c == '/';
}

} // namespace detail
} // namespace platform
