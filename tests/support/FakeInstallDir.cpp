#include "FakeInstallDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "Settings.h"
#include "SettingsTestHooks.h"
#include "TestOs.h"

namespace testsupport {

FakeInstallDir::FakeInstallDir(bool withModule) : m_strPath(MakeScratchDirectory("dmp-test-"))
{
    if (withModule)
        std::filesystem::copy_file(std::filesystem::u8path(NativePath(DMP_TEST_DETECTDEV_PATH)),
                                   std::filesystem::u8path(m_strPath + "DetectDev" + kModuleSuffix));
    // No file named host is created; only its directory matters. The cache is reset after the name
    // changes, so the next lookup uses the new one.
    platform::SetExecutableFileNameForTest(platform::Utf8ToWide(m_strPath + "host"));
    ResetExeDirectoryCacheForTest();
}

FakeInstallDir::~FakeInstallDir()
{
    platform::SetExecutableFileNameForTest(std::wstring());
    ResetExeDirectoryCacheForTest();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(m_strPath), ignored);
}

void FakeInstallDir::WriteFile(const std::string& relative, const std::string& content)
{
    const std::filesystem::path path = std::filesystem::u8path(m_strPath + relative);
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line endings as given; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string FakeInstallDir::ReadFile(const std::string& relative) const
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(std::filesystem::u8path(m_strPath + relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
