#include "InstallationView.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "HostSystem.h"
#include "SharedInstallation.h"

namespace host {
namespace fs = std::filesystem;

namespace {

// The temporary name a new file takes until it is complete.
constexpr const char* kNewSuffix = ".devmgr-host-new";

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string Name(const fs::path& path)
{
    return path.u8string();
}

// Names compared as the system does: without case on Windows.
bool SameName(const fs::path& a, const char* b)
{
    const std::string name = a.u8string();
#ifdef _WIN32
    if (name.size() != strlen(b))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (tolower(static_cast<unsigned char>(name[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
#else
    return name == b;
#endif
}

// What the view takes of an entry of the installation: files and directories,
// links to files as the files; a link to a directory is not followed (it may
// lead back up).
bool Taken(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_regular_file(status))
        return true;
    return fs::is_directory(status) && !fs::is_symlink(fs::symlink_status(path, ec));
}

// What the top of the installation keeps from the view, and the view keeps
// from the refresh.
bool SkippedAtTop(const fs::path& name)
{
    return SameName(name, "userdata") || SameName(name, kSharedMarkerFile) || SameName(name, kViewLockFile);
}

bool Fail(std::string& error, const std::string& what, const std::string& why)
{
    error = what + ": " + why;
    return false;
}

// Copies the file's bytes to a new file, through to the disk.
bool CopyBytes(const fs::path& from, const fs::path& to, std::string& error)
{
    FilePtr in(platform::OpenFileUtf8(Name(from), "rb"));
    if (!in)
        return Fail(error, "cannot read " + Name(from), strerror(errno));
    FilePtr out(platform::OpenFileUtf8(Name(to), "wb"));
    if (!out)
        return Fail(error, "cannot make " + Name(to), strerror(errno));
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const size_t n = fread(buffer.data(), 1, buffer.size(), in.get());
        if (n > 0 && fwrite(buffer.data(), 1, n, out.get()) != n)
            return Fail(error, "cannot write " + Name(to), strerror(errno));
        if (n < buffer.size())
            break;
    }
    if (ferror(in.get()))
        return Fail(error, "cannot read " + Name(from), strerror(errno));
    if (fflush(out.get()) != 0 || !platform::CommitFile(out.get()))
        return Fail(error, "cannot write " + Name(to), strerror(errno));
    return true;
}

// The view's file as the installation's: left alone when its size and write
// time are the installation's, otherwise made anew beside it and renamed
// into its place.
bool RefreshFile(const fs::path& from, const fs::path& to, ViewFiles files, std::string& error)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(from, ec);
    const fs::file_time_type time = ec ? fs::file_time_type() : fs::last_write_time(from, ec);
    if (ec)
        return Fail(error, "cannot read " + Name(from), ec.message());
    const fs::file_status status = fs::symlink_status(to, ec);
    if (fs::is_regular_file(status)) {
        std::error_code sizeEc;
        std::error_code timeEc;
        if (fs::file_size(to, sizeEc) == size && fs::last_write_time(to, timeEc) == time && !sizeEc && !timeEc)
            return true;
    } else if (fs::exists(status) && fs::remove_all(to, ec) == static_cast<uintmax_t>(-1)) {
        return Fail(error, "cannot remove " + Name(to), ec.message());
    }
    fs::path temp = to;
    temp += kNewSuffix;
    fs::remove(temp, ec);
    bool made = false;
    if (files == ViewFiles::LinkOrCopy) {
        fs::create_hard_link(from, temp, ec);
        made = !ec;
    }
    if (!made) {
        if (!CopyBytes(from, temp, error)) {
            fs::remove(temp, ec);
            return false;
        }
        fs::last_write_time(temp, time, ec);
        if (ec) {
            fs::remove(temp, ec);
            return Fail(error, "cannot set the time of " + Name(temp), ec.message());
        }
    }
    std::string why;
    if (!platform::ReplaceFileUtf8(Name(temp), Name(to), why)) {
        fs::remove(temp, ec);
        return Fail(error, "cannot replace " + Name(to), why);
    }
    return true;
}

bool RefreshDirectory(const fs::path& from, const fs::path& to, bool top, ViewFiles files, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(to, ec);
    if (fs::exists(status) && !fs::is_directory(status) && !fs::remove(to, ec))
        return Fail(error, "cannot remove " + Name(to), ec.message());
    fs::create_directories(to, ec);
    if (ec)
        return Fail(error, "cannot make " + Name(to), ec.message());
    // What the installation no longer has goes first (half-made files of an
    // earlier refresh with it).
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (top && (SameName(name, "userdata") || SameName(name, kViewLockFile)))
            continue;
        if ((top && SkippedAtTop(name)) || !Taken(from / name))
            gone.push_back(it->path());
    }
    if (ec)
        return Fail(error, "cannot list " + Name(to), ec.message());
    for (const fs::path& path : gone) {
        if (fs::remove_all(path, ec) == static_cast<uintmax_t>(-1))
            return Fail(error, "cannot remove " + Name(path), ec.message());
    }
    std::vector<fs::path> names;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (!(top && SkippedAtTop(it->path().filename())) && Taken(it->path()))
            names.push_back(it->path().filename());
    }
    if (ec)
        return Fail(error, "cannot list " + Name(from), ec.message());
    for (const fs::path& name : names) {
        const fs::file_status source = fs::status(from / name, ec);
        if (fs::is_directory(source)) {
            if (!RefreshDirectory(from / name, to / name, false, files, error))
                return false;
        } else if (fs::is_regular_file(source)) {
            if (!RefreshFile(from / name, to / name, files, error))
                return false;
        }
    }
    return true;
}

} // namespace

bool RefreshInstallationView(const std::string& installDir, const std::string& viewDir, ViewFiles files,
                             std::string& error)
{
    return RefreshDirectory(fs::u8path(installDir), fs::u8path(viewDir), true, files, error);
}

} // namespace host
