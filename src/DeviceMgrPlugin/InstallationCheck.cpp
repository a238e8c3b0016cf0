/*
 * Looks on disk for the files and the directory the plug-in reads or writes, and turns each one
 * not found into a sentence with the path tried. The sentences come back as a plain list, so a
 * caller can put its own findings beside them before handing the list on for logging. Nothing is
 * cached: each call looks at the disk again.
 */
#include "InstallationCheck.h"

#include <filesystem>
#include <system_error>

#include "HostServices.h"
#include "MultiDevInfoMgr.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "ProductCatalog.h"
#include "Settings.h"

namespace {

constexpr const char* kLogFile = "DeviceMgrPlugin\\InstallationCheck";
constexpr const char* kTraceModule = "InstallationCheck";

// Paths are narrow in the ANSI code page, as the plug-in's readers take them;
// the file system is asked with the wide form.
bool Exists(const std::string& path, bool directory)
{
    // The length -1 makes the count include the closing zero: "abc" gives n = 4, and an empty path
    // gives 1 and ends up as not found.
    const int n = platform::MultiByteToWide(platform::kCodePageAnsi, path.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (platform::MultiByteToWide(platform::kCodePageAnsi, path.c_str(), -1, &wide[0], n) != n)
        return false;
    // Drops the closing zero, which would otherwise become part of the path.
    wide.resize(static_cast<size_t>(n - 1));
    // With an error code these queries return false instead of throwing, so a path that cannot be
    // examined counts as missing.
    std::error_code ec;
    const std::filesystem::path p(wide);
    return directory ? std::filesystem::is_directory(p, ec) : std::filesystem::is_regular_file(p, ec);
}

std::string ParentOf(const std::string& file)
{
    // With a backslash as separator, "a\b.xml" gives "a"; a bare file name gives an empty string,
    // which Exists answers with false.
    const size_t slash = file.find_last_of(platform::kPathSeparatorA);
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

} // namespace

std::vector<std::string> MissingInstallationFiles()
{
    std::vector<std::string> problems;
    try {
        const std::string dir = GetExeDirA();
        // One line replaces the separate checks here, since they would report paths built without
        // a directory.
        if (dir.empty()) {
            problems.push_back("the directory of the host executable is unknown: no installation file can be found");
            return problems;
        }
        const std::string runInfo = ToNarrow(GetExeDirectory() + kRunInfoFile, platform::kCodePageAnsi);
        if (!Exists(runInfo, false))
            problems.push_back("no RunInfo.ini at " + runInfo + ": every setting takes its default");
        const std::string catalogue = PluginsConfigPath();
        if (!Exists(catalogue, false))
            problems.push_back("no product catalogue at " + catalogue + ": devices are named by their ids");
        const std::string sysSetting = SysSettingPath();
        if (!Exists(sysSetting, false))
            problems.push_back("no SysSetting.xml at " + sysSetting + ": the voice service counts as off");
        // Only the directory is tested; the absence of the device file itself is not reported.
        const std::string userdata = ParentOf(CMultiDevInfoMgr::LocalDeviceFilePath());
        if (!Exists(userdata, true))
            problems.push_back("no userdata directory at " + userdata + ": the device choice is not remembered");
    } catch (...) {
        // Out of memory: nothing is reported, the plug-in works as before.
    }
    return problems;
}

void ReportInstallationProblems(IPluginHost* host, const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems)
        LogMessageOrTrace(host, kTraceModule, 1, kLogFile, __LINE__, problem);
}
