#include "InstallFiles.h"

#include <atomic>

#include "HostServices.h"
#include "Platform/ExePath.h"
#include "ProductCatalog.h"

namespace {
std::atomic<bool> g_bPathReported{false};
} // namespace

std::string InstallFilePath(std::initializer_list<const char*> parts)
{
    return InstallFilePathIn(GetExeDirA(), parts);
}

std::string InstallFilePathIn(const std::string& directory, std::initializer_list<const char*> parts)
{
    if (directory.empty()) {
        if (!g_bPathReported.exchange(true))
            LogMessage(GetModuleHost(), 1, kLogFileInstallFiles, __LINE__,
                       "InstallFilePath: the host executable's directory is unknown or longer than 259 characters: "
                       "the catalogue and the local device file are not used");
        return std::string();
    }
    g_bPathReported.store(false);
    std::string path = directory;
    for (const char* part : parts) {
        path += platform::kPathSeparatorA;
        path += part;
    }
    return path;
}

void ReportUnreadableFile(const char* reader, const std::string& path, platform::FileReadStatus status)
{
    if (status == platform::FileReadStatus::kRead || status == platform::FileReadStatus::kUnchanged ||
        status == platform::FileReadStatus::kMissing)
        return;
    LogMessage(GetModuleHost(), 1, kLogFileInstallFiles, __LINE__,
               std::string(reader) + ": " + path + ": " + platform::FileReadStatusText(status) + ", not read");
}

void ReportFailedWrite(const char* writer, const std::string& path, const std::string& reason)
{
    LogMessage(GetModuleHost(), 1, kLogFileInstallFiles, __LINE__,
               std::string(writer) + ": cannot write " + path + ": " + reason + "; the old file is kept");
}
