// Replacing a file so that a crash at any moment leaves either the whole old
// file or the whole new one: the new bytes go to a temporary file beside the
// target, which is flushed to the disk and then renamed over the target in
// one step; on POSIX the folder is synced after the rename.
//
// A symbolic link is written through: its final target is replaced (the
// temporary file lies in the target's folder) and the link stays. A target
// that is a folder or not a regular file is refused. A failed write removes
// its temporary file and leaves the old file as it was. Temporary files are
// named "<name>.tmp-<process id>-<number>"; those of processes that no
// longer run are removed at the next write of the same target.
#pragma once

#include <string>

namespace platform {

// path is narrow in the system's encoding (bytes on POSIX, the ANSI code page
// on Windows). False with the system's reason in error when the file could
// not be replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

// The same for a UTF-8 path (the host program's files).
bool WriteFileAtomicallyUtf8(const std::string& path, const std::string& bytes, std::string& error);

} // namespace platform
