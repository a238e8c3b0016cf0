// The portable part of the tests' operating-system helpers.
#include "TestOs.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "Platform/ExePath.h"

namespace testsupport {

std::string MakeScratchDirectory(const std::string& prefix)
{
    // Random names, taken by creating the directory: the creation fails for a
    // name that another thread or process holds already, so two callers never
    // share one.
    static std::atomic<unsigned> s_nCalls{0};
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(s_nCalls++),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937_64 engine(seed);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[17];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(engine()));
        const std::filesystem::path dir = base / std::filesystem::u8path(prefix + name);
        std::error_code error;
        if (std::filesystem::create_directory(dir, error))
            return dir.u8string() + platform::kPathSeparatorA;
        if (error)
            throw std::system_error(error, "cannot create " + dir.u8string());
    }
    throw std::runtime_error("no free scratch directory name under " + base.u8string());
}

std::wstring HostPath(const std::wstring& unixForm)
{
#ifdef _WIN32
    std::wstring path = L"C:" + unixForm;
    for (wchar_t& c : path)
        if (c == L'/')
            c = platform::kPathSeparator;
    return path;
#else
    return unixForm;
#endif
}

} // namespace testsupport
