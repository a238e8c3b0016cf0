#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HostSystem.h"

namespace platform {

FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
    return fopen(path.c_str(), mode);
}

bool CommitFile(FILE* file)
{
    return file && fsync(fileno(file)) == 0;
}

bool ReplaceFileUtf8(const std::string& source, const std::string& target, std::string& error)
{
    // rename() replaces an existing target in one step.
    if (rename(source.c_str(), target.c_str()) == 0)
        return true;
    error = strerror(errno);
    return false;
}

std::string UserSettingsRoot()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config";
    return std::string();
}

bool MakeDirectoryUtf8(const std::string& path)
{
    // Private to the user; one that exists is left as it is.
    struct stat info;
    return stat(path.c_str(), &info) == 0 || mkdir(path.c_str(), 0700) == 0;
}

std::string EnvironmentVariableUtf8(const char* name)
{
    const char* value = name ? getenv(name) : nullptr;
    return value ? std::string(value) : std::string();
}

std::string SystemDirectoryName(const std::string& dir)
{
    return dir;
}

std::string UserStateRoot()
{
    const char* xdg = getenv("XDG_STATE_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/state";
    return std::string();
}

std::string ExecutablePathBytes()
{
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size())
        return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace platform
