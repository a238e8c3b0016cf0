#include "ConsoleHistory.h"

#include <cstdlib>
#include <sstream>

#include "CommandTable.h"
#include "HostSystem.h"

namespace host {
std::string UserStateDirectory()
{
    // The one rule of the user's state directory (HostSystem.h), with the
    // host's own folder in it.
    const std::string root = platform::UserStateRoot();
    if (root.empty())
        return std::string();
#ifdef _WIN32
    return root + "\\devmgr-host\\";
#else
    return root + "/devmgr-host/";
#endif
}

std::string ConsoleHistoryFile()
{
    const std::string dir = UserStateDirectory();
    if (dir.empty())
        return std::string();
#ifdef _WIN32
    // The host's own folder in %LOCALAPPDATA%, which the system keeps.
    if (!platform::MakeDirectoryUtf8(dir.substr(0, dir.size() - 1)))
        return std::string();
#else
    // Each missing level, private to the user.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        if (!platform::MakeDirectoryUtf8(dir.substr(0, at)))
            return std::string();
    }
#endif
    return dir + "history";
}

bool KeptInHistoryFile(const std::string& line)
{
    std::istringstream words(line);
    std::string name;
    words >> name;
    const emuscenario::CommandInfo* info = emuscenario::FindCommand(name);
    return !info || info->arguments != emuscenario::ArgumentKind::Codes;
}

} // namespace host
