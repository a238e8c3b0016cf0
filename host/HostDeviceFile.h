// The plug-in's local device file as the host sees it: written to stand for
// an earlier run ("remembered" in a scenario), and read to report which
// device it marks current.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

// path: the file; devices: port and device id; current: the port marked "1".
bool WriteLocalDeviceFile(const std::string& path, const std::vector<std::pair<int, std::string>>& devices, int current,
                          std::string& error);
// The port of the first item marked "1"; 0 when none, no file, or a file
// that is not regular or larger than platform::kMaxInstallFileBytes.
int ReadCurrentPortFromFile(const std::string& path);

} // namespace host
