// Calls an entry of an object's table of virtual functions by its index, as
// a peer built from the boundary table would.
#pragma once

template <class R = void, class T, class... A>
R CallSlot(T* object, int slot /* counted from 1 */, A... args)
{
    void** table = *reinterpret_cast<void***>(object);
    using Fn = R (*)(T*, A...);
    return reinterpret_cast<Fn>(table[slot - 1])(object, args...);
}
