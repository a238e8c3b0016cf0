// Fuzzes the INI profile-string reader: arbitrary file content, section, key
// and capacity.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzScratchFile.h"
#include "Platform/Profile.h"
#include "Platform/TextConv.h"

namespace {

const std::string& TempFile()
{
    static const fuzzsupport::ScratchFile file("dmp-fuzz-profile-");
    return file.Path();
}

// Narrow bytes taken as code points one by one, so invalid UTF-8 still gives
// a wide name.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const size_t capacity = fdp.ConsumeIntegralInRange<size_t>(0, 300);
    const std::string section = fdp.ConsumeRandomLengthString(64);
    const std::string key = fdp.ConsumeRandomLengthString(64);
    const std::string content = fdp.ConsumeRemainingBytesAsString();
    {
        std::ofstream out(TempFile(), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    const std::wstring path = Widen(TempFile());
    const std::wstring value = platform::ReadProfileString(Widen(section), Widen(key), L"default", path, capacity);
    if (capacity > 0 && value.size() > capacity - 1)
        std::abort(); // the value must be cut to capacity-1
    if (capacity == 0 && !value.empty())
        std::abort();
    // The UTF-8 decoded forms too.
    platform::ReadProfileString(platform::Utf8ToWide(section), platform::Utf8ToWide(key), L"", path, 260);
    return 0;
}
