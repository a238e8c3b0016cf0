// An installation directory of its own with a recording host, for the tests
// of the files that the plug-in and the host read and write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "Platform/ExePath.h"

namespace filetest {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetModuleHost(&m_host);
        m_dir.WriteFile("userdata/.keep", "");
    }
    void TearDown() override
    {
        SetModuleHost(nullptr);
        // A folder made read-only by a test must be removable again.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path(""), ignored))
            if (entry.is_directory(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
    }

    // A relative path written with '/' in the platform's form, as the
    // plug-in writes it in its log records.
    static std::string Native(std::string relative)
    {
        for (char& c : relative)
            if (c == '/')
                c = platform::kPathSeparatorA;
        return relative;
    }
    std::filesystem::path Path(const std::string& relative) const
    {
        return std::filesystem::u8path(m_dir.Path() + relative);
    }
    // Names in the folder that start with "<name>.tmp-".
    int Temporaries(const std::string& folder, const std::string& name) const
    {
        int n = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(Path(folder), ignored))
            if (entry.path().filename().u8string().rfind(name + ".tmp-", 0) == 0)
                ++n;
        return n;
    }
    int LogRecordsWith(const std::string& text)
    {
        int n = 0;
        for (const auto& record : m_host.log.Records())
            if (record.message.find(text) != std::string::npos)
                ++n;
        return n;
    }

    testsupport::FakeHost m_host;
    testsupport::FakeInstallDir m_dir{false};
};

} // namespace filetest
