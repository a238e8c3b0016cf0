// Paths across Wine's two sides: what a Windows program under Wine hands a
// Unix program (Unix paths), and the prefix's dosdevices folder, where a
// comN link maps \\.\COMN to a Unix device.
#pragma once

#include <string>

namespace emuatwine {

// The Unix path of a Windows path; empty when not under Wine (Wine's
// wine_get_unix_file_name is not there) or when the path has none.
std::string UnixPath(const std::wstring& windowsPath);
// "Z:\..." for a Unix path (Wine maps the Unix root to drive Z:).
std::wstring DosPath(const std::string& unixPath);
// Writes bytes to a new file at a Unix path (replacing one there); false when it cannot.
bool WriteUnixFile(const std::string& unixPath, const std::string& bytes);
// The prefix's dosdevices folder (a Unix path); empty when not under Wine.
std::string DosDevicesFolder();

} // namespace emuatwine
