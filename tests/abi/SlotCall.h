// Calls an entry of an object's table of virtual functions by its index, as
// a peer built from the boundary table would.
#pragma once

// The calling convention of member functions: on 32-bit Windows the object
// travels in ECX (thiscall), elsewhere as a first argument.
#if defined(_WIN32) && defined(__i386__)
#define DMP_MEMBER_CALL __attribute__((thiscall))
#else
#define DMP_MEMBER_CALL
#endif

template <class R = void, class T, class... A>
R CallSlot(T* object, int slot /* counted from 1 */, A... args)
{
    void** table = *reinterpret_cast<void***>(object);
    using Fn = R(DMP_MEMBER_CALL*)(T*, A...);
    return reinterpret_cast<Fn>(table[slot - 1])(object, args...);
}
