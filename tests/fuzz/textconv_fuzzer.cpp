// Fuzzes the text conversions: arbitrary bytes narrow -> wide -> narrow, and
// arbitrary wide units wide -> narrow, through both the string forms and the
// buffer forms with small and exact buffers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/TextConv.h"

namespace {

void CheckBufferForms(unsigned codePage, const std::string& narrow)
{
    const int len = static_cast<int>(narrow.size());
    const int need = platform::MultiByteToWide(codePage, narrow.data(), len, nullptr, 0);
    if (need < 0)
        std::abort();
    if (need > 0) {
        // Guard units after the buffer catch a write past its end.
        std::vector<wchar_t> wide(static_cast<size_t>(need) + 4, L'\x7f7f');
        const int got = platform::MultiByteToWide(codePage, narrow.data(), len, wide.data(), need);
        if (got != need || wide[need] != L'\x7f7f')
            std::abort();
        if (need > 1 && platform::MultiByteToWide(codePage, narrow.data(), len, wide.data(), need - 1) != 0)
            std::abort();
        const int back = platform::WideToMultiByte(codePage, wide.data(), got, nullptr, 0);
        if (back > 0) {
            std::vector<char> out(static_cast<size_t>(back) + 4, '\x7f');
            if (platform::WideToMultiByte(codePage, wide.data(), got, out.data(), back) != back || out[back] != '\x7f')
                std::abort();
        }
    }
    // With the terminator: a NUL-terminated copy.
    const std::string z(narrow.c_str());
    const int needZ = platform::MultiByteToWide(codePage, z.c_str(), -1, nullptr, 0);
    if (needZ > 0) {
        std::vector<wchar_t> wide(static_cast<size_t>(needZ));
        if (platform::MultiByteToWide(codePage, z.c_str(), -1, wide.data(), needZ) != needZ || wide[needZ - 1] != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = platform::Utf8ToWide(narrow);
    const std::string back = platform::WideToUtf8(wide);
    // Valid UTF-8 must come back unchanged.
    if (!wide.empty() && back != narrow)
        std::abort();
    CheckBufferForms(platform::kCodePageUtf8, narrow);
    CheckBufferForms(platform::kCodePageAnsi, narrow);

    // Arbitrary 32-bit units (surrogates, values past U+10FFFF).
    std::wstring units(size / sizeof(wchar_t), L'\0');
    if (!units.empty())
        std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
    const std::string n2 = platform::WideToUtf8(units);
    if (!n2.empty() && platform::Utf8ToWide(n2) != units)
        std::abort();
    const int need =
        platform::WideToMultiByte(platform::kCodePageAnsi, units.data(), static_cast<int>(units.size()), nullptr, 0);
    if (need > 0) {
        std::vector<char> out(static_cast<size_t>(need));
        platform::WideToMultiByte(platform::kCodePageAnsi, units.data(), static_cast<int>(units.size()), out.data(),
                                  need);
    }
    return 0;
}
