// Each run of the host starts from fresh state unless asked to share it:
// its settings file lives in a temporary directory of its own, and the
// installation's local device file is set aside before the plug-in starts
// and put back after it is released. A run killed in between leaves the
// set-aside file in userdata/, and the next run puts it back first. Every
// run holds userdata/.devmgr-host.lock from start to end: a second run at
// the same time is refused instead of taking the first run's files.
#pragma once

#include <memory>
#include <string>

#include "HostFileHold.h"

namespace host {

class CRunState {
public:
    CRunState() = default;
    ~CRunState(); // ends the state (see End)
    CRunState(const CRunState&) = delete;
    CRunState& operator=(const CRunState&) = delete;

    // userdata is the directory of the local device file (empty: the run
    // has none). Takes the hold on it, then puts back a file that a killed
    // run set aside. Without keep, sets the installation's local
    // device file aside and makes the temporary directory for the settings.
    // False with a message on failure, another run holding the installation
    // included.
    bool Begin(const std::string& userdata, bool keep, std::string& error);

    // The settings file of a fresh run (empty with keep).
    const std::string& SettingsPath() const { return m_strSettingsPath; }

    // Puts the installation's local device file back (the run's own goes),
    // removes the temporary directory and lets the installation go. Does
    // nothing with keep (but let go) or twice.
    // False with a message when the file cannot be put back (it then stays
    // set aside, for the next run).
    bool End(std::string& error) noexcept;

private:
    std::unique_ptr<platform::CFileHold> m_pHold; // on the installation, for the whole run
    bool m_bActive = false;
    std::string m_strLocalFile; // userdata/localdeviceinfo.xml of the installation
    std::string m_strSavedFile; // where it is set aside
    bool m_bSaved = false;      // there was one to set aside
    std::string m_strTempDir;
    std::string m_strSettingsPath;
};

} // namespace host
