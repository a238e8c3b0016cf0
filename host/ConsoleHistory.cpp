#include "ConsoleHistory.h"

#include <cstdlib>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "CommandTable.h"

namespace host {
namespace {

std::string Variable(const char* name)
{
    const char* value = getenv(name);
    return value && *value ? std::string(value) : std::string();
}

} // namespace

std::string UserStateDirectory()
{
#ifdef _WIN32
    const std::string local = Variable("LOCALAPPDATA");
    return local.empty() ? std::string() : local + "\\devmgr-host\\";
#else
    std::string root = Variable("XDG_STATE_HOME");
    if (root.empty()) {
        const std::string home = Variable("HOME");
        if (home.empty())
            return std::string();
        root = home + "/.local/state";
    }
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
