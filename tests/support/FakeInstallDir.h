// A fresh installation directory for one test: the executable is reported
// to live there, so the plug-in reads RunInfo.ini and loads the DetectDev
// module (DetectDev.so, DetectDev.dll) from it. The directory and the
// executable name are restored on destruction.
#pragma once

#include <string>

namespace testsupport {

class FakeInstallDir {
public:
    // withModule: copy the test DetectDev module into the directory.
    explicit FakeInstallDir(bool withModule = true);
    ~FakeInstallDir();
    FakeInstallDir(const FakeInstallDir&) = delete;
    FakeInstallDir& operator=(const FakeInstallDir&) = delete;

    // Native path (UTF-8) with the platform's trailing separator.
    const std::string& Path() const { return m_strPath; }
    // Writes a file relative to the directory (creating sub-directories).
    void WriteFile(const std::string& relative, const std::string& content);
    std::string ReadFile(const std::string& relative) const;

private:
    std::string m_strPath;
};

} // namespace testsupport
