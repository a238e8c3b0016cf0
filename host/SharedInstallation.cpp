#include "SharedInstallation.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "HostOwnView.h"
#include "HostSystem.h"
#include "Platform/ExePath.h"

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr char kSep = platform::kPathSeparatorA;
constexpr size_t kMaxEscapedName = 120; // well within a file name's 255 bytes

// The installation's path as one file name: every byte but letters, digits,
// '.', '_' and '-' as %XX, so that two paths never share a name. A long one
// keeps its end and gets a hash of the whole.
std::string EscapedName(const std::string& path)
{
    std::string name;
    for (const unsigned char c : path) {
        if (isalnum(c) || c == '.' || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            char escaped[4];
            snprintf(escaped, sizeof(escaped), "%%%02X", c);
            name += escaped;
        }
    }
    if (name.size() <= kMaxEscapedName)
        return name;
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : path)
        hash = (hash ^ c) * 1099511628211ull;
    char suffix[24];
    snprintf(suffix, sizeof(suffix), "-%016llx", static_cast<unsigned long long>(hash));
    return name.substr(name.size() - (kMaxEscapedName - 17)) + suffix;
}

} // namespace

bool MakeOwnDirectory(const std::string& dir, std::string& error)
{
    std::error_code ec;
    const fs::path programDir = fs::u8path(platform::UserStateRoot() + kSep + "devmgr-host");
    fs::create_directories(programDir, ec);
    if (!ec)
        fs::permissions(programDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!ec)
        fs::create_directories(fs::u8path(dir), ec);
    if (ec) {
        error = "cannot make " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

bool DirectoryWritable(const std::string& dir, std::string& error)
{
    const std::string probe = dir + kSep + ".devmgr-host-probe";
    std::error_code ec;
    FILE* f = platform::OpenFileUtf8(probe, "wb");
    if (!f || fputs("probe\n", f) < 0 || fflush(f) != 0) {
        error = strerror(errno);
        if (f)
            fclose(f);
        fs::remove(fs::u8path(probe), ec);
        return false;
    }
    fclose(f);
    fs::remove(fs::u8path(probe), ec);
    return true;
}

std::string OwnInstallationDir(const std::string& exeDir)
{
    const std::string root = platform::UserStateRoot();
    if (root.empty())
        return std::string();
    std::string installation = exeDir;
    while (installation.size() > 1 && (installation.back() == '/' || installation.back() == kSep))
        installation.pop_back();
    // One name for one directory, however the run was started (on Windows:
    // in another case, with '/', by a short name).
    installation = platform::SystemDirectoryName(installation);
    return root + kSep + "devmgr-host" + kSep + "installations" + kSep + EscapedName(installation);
}

std::string OwnUserdataDir(const std::string& exeDir)
{
    const std::string dir = OwnInstallationDir(exeDir);
    return dir.empty() ? dir : dir + kSep + "userdata";
}

bool InstallationIsShared(const std::string& exeDir, std::string& why)
{
    const std::string userdata = exeDir + "userdata";
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(userdata), ec))
        return false;
    // The mark is enough: a marked installation is not even probed.
    if (fs::exists(fs::u8path(exeDir + kSharedMarkerFile), ec)) {
        why = "the installation is shared";
        return true;
    }
    std::string reason;
    if (DirectoryWritable(userdata, reason))
        return false;
    why = userdata + " is not writable (" + reason + ")";
    return true;
}

UserdataPlace PlaceUserdata(const std::string& exeDir)
{
    UserdataPlace place;
    const std::string userdata = exeDir + "userdata";
    std::string why;
    if (!InstallationIsShared(exeDir, why))
        return place;
    const std::string ownDir = OwnUserdataDir(exeDir);
    if (ownDir.empty()) {
        place.kind = UserdataPlace::Kind::Unavailable;
        place.strMessage =
            why + ", and no state directory of the user's is known (" + platform::kUserStateVariable + " is not set)";
        return place;
    }
    std::string error;
    if (!MakeOwnDirectory(ownDir, error)) {
        place.kind = UserdataPlace::Kind::Failed;
        place.strMessage = error;
        return place;
    }
    switch (platform::MountOwnView(ownDir, userdata, error)) {
    case platform::OwnViewResult::Mounted:
        place.kind = UserdataPlace::Kind::Own;
        place.strUserDir = ownDir;
        break;
    case platform::OwnViewResult::Unavailable:
        place.kind = UserdataPlace::Kind::Unavailable;
        place.strMessage = why + ", and " + error;
        break;
    case platform::OwnViewResult::Failed:
        place.kind = UserdataPlace::Kind::Failed;
        place.strMessage = "cannot put " + ownDir + " in the place of " + userdata + ": " + error;
        break;
    }
    return place;
}

} // namespace host
