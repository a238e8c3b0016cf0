// Where the catalogue and the local device file lie below the host
// executable's directory, and the log records of the files that cannot be
// used there.
#pragma once

#include <initializer_list>
#include <string>

#include "Platform/FileRead.h"

// The path of a file below the executable's directory, folders separated by
// the platform's separator ("config", "PluginsConfig.xml"). Empty when the
// directory is unknown, for instance because the executable's path does not
// fit in the 260 characters of the lookup: nothing may then be read or
// written, since a path without its directory names a file at the root.
// That is logged once, until a lookup succeeds again.
std::string InstallFilePath(std::initializer_list<const char*> parts);
// The same below a directory that GetExeDirA gave, for a lookup that builds
// several paths from one answer.
std::string InstallFilePathIn(const std::string& directory, std::initializer_list<const char*> parts);

// Logs a file that was there but was refused or could not be read (a
// missing file is no error and is not logged).
void ReportUnreadableFile(const char* reader, const std::string& path, platform::FileReadStatus status);

// Logs a write that failed; the old file is kept.
void ReportFailedWrite(const char* writer, const std::string& path, const std::string& reason);
