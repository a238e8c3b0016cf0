#include "OutOfMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace host {
namespace {

// Enough for the shutdown, the messages and the summary.
constexpr size_t kReserveBytes = 1024 * 1024;

std::atomic<bool> g_bRanOut{false};
std::atomic<void*> g_pReserve{nullptr};

void OnNoMemory()
{
    g_bRanOut.store(true);
    // The reserve once: operator new then tries again and finds room.
    if (void* reserve = g_pReserve.exchange(nullptr)) {
        std::free(reserve);
        return;
    }
    throw std::bad_alloc();
}

} // namespace

void WatchMemory()
{
    // From malloc: the reserve is not an object of the program.
    if (void* reserve = std::malloc(kReserveBytes)) {
        // Touched, so that the pages are really there to give back.
        for (size_t i = 0; i < kReserveBytes; i += 4096)
            static_cast<volatile char*>(reserve)[i] = 0;
        g_pReserve.store(reserve);
    }
    std::set_new_handler(&OnNoMemory);
}

bool MemoryRanOut() noexcept
{
    return g_bRanOut.load();
}

void NoteMemoryRanOut() noexcept
{
    g_bRanOut.store(true);
}

} // namespace host
