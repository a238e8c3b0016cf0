#include "RunState.h"

#include <filesystem>
#include <random>

#include "HostSystem.h"
#include "Platform/ExePath.h"

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr char kSep = platform::kPathSeparatorA;

std::string MakeTempDir(std::string& error)
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        error = "no temporary directory for the run's state: " + ec.message();
        return std::string();
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("devmgr-host-run-" + std::to_string(random()) + std::to_string(random()));
        // An existing directory gives false without an error, so a name already taken just leads
        // to another try.
        if (fs::create_directory(dir, ec))
            return dir.u8string();
    }
    error = "cannot make a temporary directory for the run's state in " + base.u8string() + ": " + ec.message();
    return std::string();
}

} // namespace

CRunState::~CRunState()
{
    std::string ignored;
    End(ignored);
}

bool CRunState::Begin(const std::string& userdata, bool keep, std::string& error)
{
    if (userdata.empty()) {
        // Nothing to set aside and nothing to hold: only the settings.
        if (keep)
            return true;
        m_strTempDir = MakeTempDir(error);
        m_strSettingsPath = m_strTempDir + kSep + "settings.ini";
        m_bActive = !m_strTempDir.empty();
        return m_bActive;
    }
    m_strLocalFile = userdata + kSep + "localdeviceinfo.xml";
    m_strSavedFile = userdata + kSep + ".localdeviceinfo.xml.devmgr-host-saved";
    std::error_code ec;
    // One run at a time in an installation.
    {
        const std::string holdFile = userdata + kSep + ".devmgr-host.lock";
        switch (platform::CFileHold::Take(holdFile, m_pHold, error)) {
        case platform::CFileHold::Result::Held:
            break;
        case platform::CFileHold::Result::Busy:
            error = "another devmgr-host run is using this installation (" + userdata +
                    "): wait until it ends, or run a copy of the installation";
            return false;
        case platform::CFileHold::Result::Failed:
            error = "cannot take " + holdFile + " for this run: " + error;
            return false;
        }
    }
    // A run that was killed left the installation's file aside: back it goes.
    // Only a plain file is one that a run set aside: a symbolic link put
    // there would be moved into place and the plug-in would write where it
    // points.
    const fs::file_status saved = fs::symlink_status(fs::u8path(m_strSavedFile), ec);
    if (fs::exists(saved) && !fs::is_regular_file(saved)) {
        error = m_strSavedFile + " is not a file that devmgr-host set aside (" +
                (fs::is_symlink(saved) ? "a symbolic link" : "not a regular file") +
                "): it is left alone; remove it to run";
        return false;
    }
    if (fs::exists(saved) && !platform::ReplaceFileUtf8(m_strSavedFile, m_strLocalFile, error)) {
        error = "cannot put back " + m_strLocalFile + " from " + m_strSavedFile + ": " + error;
        return false;
    }
    if (keep)
        return true;
    m_strTempDir = MakeTempDir(error);
    if (m_strTempDir.empty())
        return false;
    m_strSettingsPath = m_strTempDir + kSep + "settings.ini";
    m_bActive = true;
    if (fs::exists(fs::u8path(m_strLocalFile), ec)) {
        if (!platform::ReplaceFileUtf8(m_strLocalFile, m_strSavedFile, error)) {
            error = "cannot set " + m_strLocalFile + " aside for a fresh run: " + error;
            return false;
        }
        m_bSaved = true;
    }
    return true;
}

bool CRunState::End(std::string& error) noexcept
{
    if (!m_bActive) {
        m_pHold.reset();
        return true;
    }
    m_bActive = false;
    bool ok = true;
    try {
        std::error_code ec;
        if (m_bSaved) {
            if (!platform::ReplaceFileUtf8(m_strSavedFile, m_strLocalFile, error)) {
                error = "cannot put back " + m_strLocalFile + " (it stays in " + m_strSavedFile + "): " + error;
                ok = false;
            }
        } else if (!m_strLocalFile.empty()) {
            fs::remove(fs::u8path(m_strLocalFile), ec);
        }
        fs::remove_all(fs::u8path(m_strTempDir), ec);
    } catch (...) {
        ok = false;
    }
    m_pHold.reset(); // the files are back: another run may start
    return ok;
}

} // namespace host
