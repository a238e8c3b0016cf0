// The user's own copy of a shared installation, for systems that give a
// process no view of a directory of its own (Windows): the installation's
// runtime files, hard links where the file system makes them and copies
// elsewhere, beside a userdata directory of the user's. The host runs from
// the copy, so that the plug-in finds its files beside the executable and
// writes only into the user's userdata; the installation is only read.
#pragma once

#include <string>

namespace host {

// The hold the host keeps on the copy while it refreshes it and a run uses
// it, beside the copy's userdata.
constexpr const char* kViewLockFile = ".devmgr-host-view.lock";

enum class ViewFiles {
    LinkOrCopy, // a hard link where the system makes one, a copy otherwise
    Copy,       // copies only
};

// Makes viewDir show what installDir holds (both end without a separator):
// every file and directory but the installation's userdata, its marker of a
// shared installation and the view's lock. A file whose size or write time
// differs from the installation's is replaced, through a temporary file
// renamed into place, so that a crash leaves every file whole (old or new);
// what the installation no longer has goes; the view's own userdata stays.
// False with a message naming the file on the first failure.
bool RefreshInstallationView(const std::string& installDir, const std::string& viewDir, ViewFiles files,
                             std::string& error);

} // namespace host
