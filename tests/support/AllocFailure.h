// Allocation failure on demand, for tests of what running out of memory does.
//
// A test program that links AllocFailure.cpp (the dmp_allocfail object
// library) replaces operator new in all its forms and hands pugixml counted
// allocation functions of the same kind. Nothing is counted and nothing fails
// until a test arms a fault with ScopedAllocFault; then the allocations made
// on every thread of the process are counted, in the order they happen, and
// the chosen ones fail: operator new throws std::bad_alloc, the std::nothrow
// forms and pugixml's allocation answer null. A program with a new handler
// sees its handler called first, as when malloc finds no memory.
//
// Every thread counts because the code under test does most of its work on
// its own threads (the device manager's workers, the COM worker of the
// Mobile Broadband object): counting only the test's thread would never fail
// one of their allocations. A test that drives one step at a time and waits
// for it to settle sees the same count on every run; where threads overlap,
// the Nth allocation may differ from run to run, but every number still
// fails one allocation. The test's own bookkeeping while armed runs inside
// ScopedAllocExempt, which neither counts nor fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

struct AllocFaultPlan {
    uint64_t nFailAt = 1;    // the first counted allocation that fails (1: the next one)
    bool bFailLater = false; // every counted allocation after it fails too
    size_t nMinSize = 0;     // only allocations of these sizes are counted
    size_t nMaxSize = SIZE_MAX;
    bool bNothrowOnly = false; // only operator new (std::nothrow) is counted
    bool bCountPugi = true;    // pugixml's allocations are counted too
};

// Arms the plan for its life (one at a time in a process); disarms on
// destruction.
class ScopedAllocFault {
public:
    explicit ScopedAllocFault(const AllocFaultPlan& plan);
    ~ScopedAllocFault();
    ScopedAllocFault(const ScopedAllocFault&) = delete;
    ScopedAllocFault& operator=(const ScopedAllocFault&) = delete;

    // Ends the plan early; the counts stay readable.
    void Disarm();
    // Allocations counted, and allocations made to fail, since arming.
    uint64_t Counted() const;
    uint64_t Failed() const;
};

// The calling thread's allocations are neither counted nor failed while it
// lives.
class ScopedAllocExempt {
public:
    ScopedAllocExempt();
    ~ScopedAllocExempt();
    ScopedAllocExempt(const ScopedAllocExempt&) = delete;
    ScopedAllocExempt& operator=(const ScopedAllocExempt&) = delete;
};

} // namespace testsupport
