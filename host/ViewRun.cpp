#include "ViewRun.h"

#include <memory>

#include "HostChildProcess.h"
#include "HostFileHold.h"
#include "HostOwnView.h"
#include "HostSystem.h"
#include "InstallationView.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "SharedInstallation.h"

namespace host {

namespace {

constexpr char kSep = platform::kPathSeparatorA;

std::string WithoutSeparator(std::string dir)
{
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == kSep))
        dir.pop_back();
    return dir;
}

ViewRun Failed(const std::string& message)
{
    ViewRun run;
    run.kind = ViewRun::Kind::Failed;
    run.strMessage = message;
    return run;
}

} // namespace

ViewRun RunInOwnView(const std::vector<std::string>& args)
{
    if (!platform::kOwnViewIsCopy)
        return ViewRun();
    const std::string exe = platform::WideToUtf8(platform::GetExecutableFileName(4096));
    const size_t slash = exe.find_last_of("\\/");
    if (exe.empty() || slash == std::string::npos)
        return ViewRun(); // the run says that it cannot find its directory
    const std::string exeDir = exe.substr(0, slash + 1);
    const std::string installation = WithoutSeparator(exeDir);
    // The copy's own host runs as in an installation of its own. A variable
    // left over from elsewhere that names another installation changes
    // nothing.
    const std::string viewOf = platform::EnvironmentVariableUtf8(kViewOfVariable);
    if (!viewOf.empty() &&
        platform::SystemDirectoryName(OwnInstallationDir(viewOf)) == platform::SystemDirectoryName(installation))
        return ViewRun();
    std::string why;
    if (!InstallationIsShared(exeDir, why))
        return ViewRun();
    const std::string viewDir = OwnInstallationDir(exeDir);
    if (viewDir.empty())
        return ViewRun(); // the run says that the user has no state directory
    std::string error;
    if (!MakeOwnDirectory(viewDir + kSep + "userdata", error))
        return Failed(error);
    // One run at a time in the copy: a refresh would replace the files of a
    // run that uses them.
    std::unique_ptr<platform::CFileHold> hold;
    const std::string holdFile = viewDir + kSep + kViewLockFile;
    switch (platform::CFileHold::Take(holdFile, hold, error)) {
    case platform::CFileHold::Result::Held:
        break;
    case platform::CFileHold::Result::Busy:
        return Failed("another devmgr-host run is using this installation (" + viewDir + ", " + why +
                      " and this is the user's copy of " + installation + "): wait until it ends");
    case platform::CFileHold::Result::Failed:
        return Failed("cannot take " + holdFile + " for this run: " + error);
    }
    if (!RefreshInstallationView(installation, viewDir, ViewFiles::LinkOrCopy, error))
        return Failed("cannot bring " + viewDir + ", the user's copy of the shared installation " + installation +
                      ", up to date: " + error);
    const platform::ChildRun child =
        platform::RunChildAndWait(viewDir + kSep + exe.substr(slash + 1), args, kViewOfVariable, installation);
    if (!child.bRan)
        return Failed(child.strError);
    ViewRun run;
    run.kind = ViewRun::Kind::Ran;
    run.nExit = child.nExit;
    return run;
}

} // namespace host
