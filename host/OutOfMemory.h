// What the host does when memory runs out, wherever it runs out: in the host,
// the plug-in or the detection module (they share the process's operator
// new). The first allocation that finds no memory gives back a reserve taken
// at start, so that the run can still stop in order, and marks the run; the
// main loop then ends it with exit 3 and says why. A later failure, with the
// reserve gone, throws std::bad_alloc as usual.
#pragma once

namespace host {

// The message of a run that ran out of memory.
constexpr const char* kOutOfMemoryMessage = "out of memory: the run was stopped";

// Takes the reserve and installs the new handler; call once, first thing.
void WatchMemory();
// An allocation has failed since WatchMemory (or NoteMemoryRanOut was called).
bool MemoryRanOut() noexcept;
// For a failure the code saw itself (a std::bad_alloc it caught).
void NoteMemoryRanOut() noexcept;

} // namespace host
