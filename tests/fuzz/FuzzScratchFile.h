// One scratch file for a fuzz harness's process, in a directory of its own
// under the system's temporary directory; both are removed at exit.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "TestOs.h"

namespace fuzzsupport {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& prefix)
        : m_strDir(testsupport::MakeScratchDirectory(prefix)), m_strPath(m_strDir + "input")
    {
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(m_strDir), ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Native path (UTF-8).
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strDir;
    std::string m_strPath;
};

} // namespace fuzzsupport
