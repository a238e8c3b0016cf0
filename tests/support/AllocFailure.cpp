// The replacements of operator new and delete, and pugixml's allocation
// functions, behind AllocFailure.h. All of them take their memory from
// malloc and give it back with free (aligned blocks carry the pointer that
// malloc gave just before them), so a block may be freed by any form that
// matches its alignment, whichever module allocated it.
//
// Under AddressSanitizer and ThreadSanitizer the replacements in the test
// program take the place of the sanitizer's own operator new; the sanitizer
// still sees every block through its malloc, so leaks, overruns and races
// are reported as before. Only the check that new[] pairs with delete[]
// (and not with free) is lost in the programs that link this file.
#include "AllocFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <pugixml.hpp>

// The replacements pair malloc with free on purpose; GCC cannot see that
// once it inlines them into their callers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<bool> g_bArmed{false};
std::atomic<uint64_t> g_nCounted{0};
std::atomic<uint64_t> g_nFailed{0};
// The plan; written only while disarmed.
uint64_t g_nFailAt = 0;
bool g_bFailLater = false;
size_t g_nMinSize = 0;
size_t g_nMaxSize = SIZE_MAX;
bool g_bNothrowOnly = false;
bool g_bCountPugi = true;

thread_local int t_nExempt = 0;

enum class Form { Throwing, Nothrow, Pugi };

// True when this allocation is to fail.
bool TakeFault(size_t size, Form form)
{
    if (!g_bArmed.load(std::memory_order_acquire) || t_nExempt > 0)
        return false;
    if (size < g_nMinSize || size > g_nMaxSize || (g_bNothrowOnly && form != Form::Nothrow) ||
        (!g_bCountPugi && form == Form::Pugi))
        return false;
    const uint64_t n = g_nCounted.fetch_add(1) + 1;
    if (n == g_nFailAt || (g_bFailLater && n > g_nFailAt)) {
        g_nFailed.fetch_add(1);
        return true;
    }
    return false;
}

void* RawAllocate(size_t size, size_t alignment)
{
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size ? size : 1);
    // Room for the alignment and for the pointer that malloc gave.
    void* raw = std::malloc(size + alignment + sizeof(void*));
    if (!raw)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void RawFree(void* p, size_t alignment)
{
    if (!p)
        return;
    if (alignment <= alignof(std::max_align_t))
        std::free(p);
    else
        std::free(static_cast<void**>(p)[-1]);
}

// A chosen failure behaves as a malloc that found no memory does inside
// operator new: the program's new handler (when it has one) is called, and
// when it returns, having made room, the allocation is tried again.
void* Allocate(size_t size, size_t alignment)
{
    if (TakeFault(size, Form::Throwing)) {
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
    for (;;) {
        if (void* p = RawAllocate(size, alignment))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* AllocateNothrow(size_t size, size_t alignment) noexcept
{
    if (TakeFault(size, Form::Nothrow)) {
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
    return RawAllocate(size, alignment);
}

void* PugiAllocate(size_t size)
{
    return TakeFault(size, Form::Pugi) ? nullptr : std::malloc(size ? size : 1);
}

void PugiDeallocate(void* p)
{
    std::free(p);
}

// pugixml takes its memory from these from the start of the program; both
// the default functions and these use malloc, so nothing allocated before
// is freed the wrong way.
const bool g_bPugiHooked = [] {
    pugi::set_memory_management_functions(&PugiAllocate, &PugiDeallocate);
    return true;
}();

constexpr size_t kPlain = alignof(std::max_align_t);

size_t AlignOf(std::align_val_t alignment)
{
    return static_cast<size_t>(alignment);
}

} // namespace

namespace testsupport {

ScopedAllocFault::ScopedAllocFault(const AllocFaultPlan& plan)
{
    g_bArmed.store(false);
    g_nFailAt = plan.nFailAt;
    g_bFailLater = plan.bFailLater;
    g_nMinSize = plan.nMinSize;
    g_nMaxSize = plan.nMaxSize;
    g_bNothrowOnly = plan.bNothrowOnly;
    g_bCountPugi = plan.bCountPugi;
    g_nCounted.store(0);
    g_nFailed.store(0);
    g_bArmed.store(true, std::memory_order_release);
}

ScopedAllocFault::~ScopedAllocFault()
{
    Disarm();
}

void ScopedAllocFault::Disarm()
{
    g_bArmed.store(false);
}

uint64_t ScopedAllocFault::Counted() const
{
    return g_nCounted.load();
}

uint64_t ScopedAllocFault::Failed() const
{
    return g_nFailed.load();
}

ScopedAllocExempt::ScopedAllocExempt()
{
    ++t_nExempt;
}

ScopedAllocExempt::~ScopedAllocExempt()
{
    --t_nExempt;
}

} // namespace testsupport

void* operator new(std::size_t size)
{
    return Allocate(size, kPlain);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, kPlain);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, AlignOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, AlignOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size, AlignOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNothrow(size, AlignOf(alignment));
}

void operator delete(void* p) noexcept
{
    RawFree(p, kPlain);
}
void operator delete[](void* p) noexcept
{
    RawFree(p, kPlain);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    RawFree(p, kPlain);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    RawFree(p, kPlain);
}
void operator delete(void* p, std::size_t) noexcept
{
    RawFree(p, kPlain);
}
void operator delete[](void* p, std::size_t) noexcept
{
    RawFree(p, kPlain);
}
void operator delete(void* p, std::align_val_t alignment) noexcept
{
    RawFree(p, AlignOf(alignment));
}
void operator delete[](void* p, std::align_val_t alignment) noexcept
{
    RawFree(p, AlignOf(alignment));
}
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    RawFree(p, AlignOf(alignment));
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    RawFree(p, AlignOf(alignment));
}
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept
{
    RawFree(p, AlignOf(alignment));
}
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept
{
    RawFree(p, AlignOf(alignment));
}
