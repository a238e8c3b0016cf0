// The tests' operating-system helpers on Linux.
#include "TestOs.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <sstream>

namespace testsupport {

std::string NativePath(const std::string& buildPath)
{
    return buildPath;
}

unsigned SystemAnsiCodePage()
{
    return 65001;
}

bool IsModuleLoaded(const std::string& path)
{
    // With RTLD_NOLOAD a handle comes back only for a module that is already mapped. It still adds
    // a reference, which dlclose drops again so that the question changes nothing.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

std::vector<std::string> ExportedNames(const std::string& path, bool& ran)
{
    // The defined dynamic symbols as nm reports them.
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ran = false;
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // Set by the first line of output, so a missing nm or an unreadable file leaves ran false.
        ran = true;
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // A line of two fields such as "T Foo" puts T in address and Foo in type, hence the shift.
        if (name.empty()) { // no address column
            name = type;
            type = address;
        }
        if (type == "A")
            continue; // version nodes
        names.push_back(name);
    }
    return names;
}

} // namespace testsupport
