#include "HostOwnView.h"

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace platform {

#ifdef __linux__
namespace {

bool WriteProcFile(const char* path, const std::string& text, std::string& error)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open ") + path + ": " + strerror(errno);
        return false;
    }
    const ssize_t written = write(fd, text.data(), text.size());
    const int writeErrno = errno;
    close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        error = std::string("cannot write ") + path + ": " + strerror(writeErrno);
        return false;
    }
    return true;
}

} // namespace

OwnViewResult MountOwnView(const std::string& userDir, const std::string& installDir, std::string& error)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // A user namespace gives the right to mount within it, to a user who is
    // not root too; the mount namespace it owns keeps the mount to this process.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        error =
            std::string("the system gives no mount namespace of its own (user namespaces: ") + strerror(errno) + ")";
        return OwnViewResult::Unavailable;
    }
    // The same user and group inside as outside: files are made as the user's.
    if (!WriteProcFile("/proc/self/setgroups", "deny", error) ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n", error) ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n", error))
        return OwnViewResult::Failed;
    // Nothing mounted here reaches the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + strerror(errno);
        return OwnViewResult::Failed;
    }
    if (mount(userDir.c_str(), installDir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error = "cannot mount " + userDir + " on " + installDir + ": " + strerror(errno);
        return OwnViewResult::Failed;
    }
    return OwnViewResult::Mounted;
}
#else
OwnViewResult MountOwnView(const std::string&, const std::string&, std::string& error)
{
    error = "the system gives no mount namespace of its own";
    return OwnViewResult::Unavailable;
}
#endif

} // namespace platform
