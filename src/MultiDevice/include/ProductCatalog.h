// The product catalogue of the installation's XML settings: product names by
// product id, the products with voice service and the voice switch. Both files
// are only read, anew at every lookup; a missing or broken file falls back to
// the lower-cased device name.
#pragma once

#include <string>

// Directory of the host executable without the trailing separator; empty
// when it cannot be found. Asked anew at every call.
std::string GetExeDirA();

// Copies with every ASCII letter mapped as tolower / toupper map it in the C
// locale; every other byte unchanged.
std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);

// Both texts lower-cased and compared byte by byte: 1, -1 or 0.
int CompareNoCase(const std::string& first, const std::string& second);

// The catalogue's product name for the device, lower case; the lower-cased
// device name when no item lists it or the file cannot be used.
std::string GetProductName(std::string deviceName);

// GetProductName, with "v1" appended when the product offers voice and the
// voice service is switched on; lower case.
std::string GetProductNameWithVoice(std::string deviceName);

// Paths of the two files; empty when the executable's directory is unknown
// (InstallFilePath).
std::string PluginsConfigPath();
std::string SysSettingPath();
