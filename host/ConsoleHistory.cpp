#include "ConsoleHistory.h"

#include <cstdlib>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
#ifndef _WIN32
    // Each missing level, private to the user; one that exists is left as it is.
    for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        struct stat info;
        const std::string level = dir.substr(0, at);
        if (stat(level.c_str(), &info) != 0 && mkdir(level.c_str(), 0700) != 0)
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
