#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "SystemCalls.h"

namespace platform {
namespace detail {
namespace {

class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_h(fd) {}
    ~ScopedFd() { Close(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return m_h; }
    // Closes now; false when the system reports an error.
    bool Close()
    {
        // The member is cleared before closing, so the destructor does not close the same number
        // again after it may have been given to another file.
        const int fd = m_h;
        m_h = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_h;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The links that a chain may have, as the kernel allows (ELOOP beyond).
constexpr int kMaxLinks = 40;

} // namespace

FileKind QueryFileKind(const NativePath& path)
{
    struct stat st {};
    // stat follows links, so the answer describes the file that is finally reached. Devices, pipes
    // and sockets come out as kOther below.
    if (::stat(path.c_str(), &st) != 0)
        return FileKind::kMissing; // what is wrong shows when the file is made
    if (S_ISREG(st.st_mode))
        return FileKind::kRegular;
    return S_ISDIR(st.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

bool ResolveLinks(const NativePath& path, NativePath& target, std::string& error)
{
    target = path;
    // Runs up to 41 times: 40 passes may each follow a link, and the last can still find that the
    // 40th led to something that is not a link. A 41st link ends in the ELOOP error.
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // a missing target of a link is made where the link points
        // One byte more than the reported length makes growth visible: for a length of 7 the
        // buffer has 8 bytes, and 8 bytes read mean that the link may have been cut off. A
        // reported length of 0 gets 256 bytes.
        std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) >= buffer.size()) {
            error = n < 0 ? LastSystemError() : "the symbolic link changed while it was read";
            return false;
        }
        // readlink adds no closing null, so the length must be passed along.
        const std::string link(buffer.data(), static_cast<size_t>(n));
        if (link.empty() || link[0] == '/') {
            target = link;
        } else {
            // A relative link counts from the folder that holds it: "/a/b/link" pointing to "../c"
            // becomes "/a/b/../c".
            const size_t slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
    }
    error = std::strerror(ELOOP);
    return false;
}

std::vector<NativePath> ListFolder(const NativePath& folder, const NativePath& prefix)
{
    std::vector<NativePath> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    return names;
}

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

bool IsProcessAlive(uint32_t pid)
{
    // Ids above this limit would turn negative as a pid_t, and kill takes zero and negative values
    // for process groups, not for one process.
    if (pid == 0 || pid > 0x7FFFFFFFu)
        return false;
    // Signal 0 checks without sending anything. An error other than ESRCH, such as EPERM for
    // another user's process, means that the process exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool WriteNewFile(const NativePath& path, const std::string& bytes, const NativePath& model, std::string& error)
{
    ScopedFd fd(ReportedFileWriteCall(FileWriteCall::kCreate, [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    }));
    if (fd.Get() < 0) {
        error = LastSystemError();
        return false;
    }
    struct stat st {};
    if (::stat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd.Get(), st.st_mode & 0777); // the replacement keeps the old file's permissions
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ReportedFileWriteCall(
            FileWriteCall::kWrite, [&] { return ::write(fd.Get(), bytes.data() + done, bytes.size() - done); });
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? LastSystemError() : "nothing could be written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (ReportedFileWriteCall(FileWriteCall::kFlush, [&] { return ::fsync(fd.Get()); }) != 0 ||
        !ReportedFileWriteCall(FileWriteCall::kClose, [&] { return fd.Close(); })) {
        error = LastSystemError();
        return false;
    }
    return true;
}

bool RenameOver(const NativePath& source, const NativePath& target, std::string& error)
{
    if (ReportedFileWriteCall(FileWriteCall::kRename, [&] { return ::rename(source.c_str(), target.c_str()); }) == 0)
        return true;
    error = LastSystemError();
    return false;
}

void SyncFolder(const NativePath& folder)
{
    // The file is in place already; a folder that cannot be synced (some
    // file systems refuse) only loses the durability of the rename.
    ScopedFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ReportedFileWriteCall(FileWriteCall::kSyncFolder, [&] { return ::fsync(fd.Get()); });
}

void RemoveFile(const NativePath& path)
{
    ::unlink(path.c_str());
}

} // namespace detail
} // namespace platform
