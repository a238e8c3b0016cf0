// What the host program needs of the operating system beyond standard C++:
// files named by UTF-8 paths (narrow names are in the ANSI code page on
// Windows), replacing a file by a new one, the user's settings directory and
// the command line as UTF-8. The plug-in does not use this service.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// fopen for a UTF-8 path; null with errno set on failure.
FILE* OpenFileUtf8(const std::string& path, const char* mode);

// Writes what the stream holds through to the disk (after fflush); false when
// the system refuses.
bool CommitFile(FILE* file);

// Puts source in the place of target, replacing a target that exists, in
// one step where the system offers one; both in the same directory. False
// with the system's reason when it fails (source is then left as it is).
bool ReplaceFileUtf8(const std::string& source, const std::string& target, std::string& error);

// Makes a directory for a UTF-8 path (its parent must exist); true when it
// is there afterwards, made now or before.
bool MakeDirectoryUtf8(const std::string& path);

// The directory where programs keep the user's settings: %APPDATA% on
// Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty when the
// environment names none.
std::string UserSettingsRoot();

// The directory where programs keep the user's state (files that outlast a
// run but are not settings): %LOCALAPPDATA% on Windows, $XDG_STATE_HOME or
// ~/.local/state elsewhere. Empty when the environment names none.
std::string UserStateRoot();

// An environment variable's value as UTF-8; empty when unset or empty.
std::string EnvironmentVariableUtf8(const char* name);

// The variable whose absence leaves UserStateRoot() empty, for messages.
#ifdef _WIN32
constexpr const char* kUserStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kUserStateVariable = "HOME";
#endif

// The directory's one name as the file system keeps it: on Windows with the
// case of its entries, '\\' separators, long names and links followed
// (names that differ only in these are one directory there); the name as
// given elsewhere, and when the directory cannot be opened.
std::string SystemDirectoryName(const std::string& dir);

// The full path of the program's executable as the system names it, bytes
// unconverted, where names are bytes (POSIX); empty on Windows (names are
// UTF-16) and when the system does not say.
std::string ExecutablePathBytes();

// The program's arguments as UTF-8 (on Windows from the wide command line,
// since argv is in the ANSI code page).
std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv);

} // namespace platform
