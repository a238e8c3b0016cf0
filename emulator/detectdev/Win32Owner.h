// Whose entries in the system's databases are these? Everything the module
// writes into Windows itself carries its process's tag (id and start
// time), so that a later run can tell a live owner from one that is gone.
#pragma once

#include <string>

namespace emudev {

constexpr size_t kOwnerTagChars = 25; // "%08X_%016X"

// This process's tag.
std::wstring OwnTag();
// Is the process that the tag names still running? (A process of someone
// else's counts as running: its entries are left alone.)
bool OwnerAlive(const std::wstring& tag);

// May this process remove what the tag's owner left? Its own, or a gone one's.
inline bool OwnedOrStale(const std::wstring& tag, const std::wstring& own)
{
    return tag == own || !OwnerAlive(tag);
}

} // namespace emudev
