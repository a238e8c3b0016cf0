// What the plug-in finds missing in its installation directory (the
// directory of the host executable): the detection module, RunInfo.ini, the
// product catalogue, SysSetting.xml and userdata/. Each missing piece is
// reported once, when the device manager is created, with the path tried.
#pragma once

#include <string>
#include <vector>

class IPluginHost;

// One line for each missing installation file, with its path and what the
// plug-in does without it; empty when every file is there.
std::vector<std::string> MissingInstallationFiles();

// Writes each problem through the host's log service at level 1, or to the
// trace file when there is no host.
void ReportInstallationProblems(IPluginHost* host, const std::vector<std::string>& problems);
