// What the host of the Mobile Broadband service's objects provides: the
// emulated operating system and the in-process server of the Windows tests
// differ only here (how objects are counted, whose strings and arrays are
// handed out, which thread completes the requests).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MbnApi.h"

namespace emumbn {

enum class MbnObject { InterfaceManager, ConnectionManager, Interface, PinManager, Pin, Connection, ConnectionPoint };

class IMbnServiceHost {
public:
    virtual ~IMbnServiceHost() = default;

    // One call when an object of the service is made, one when it is gone.
    virtual void ObjectMade(MbnObject kind) = 0;
    virtual void ObjectGone(MbnObject kind) = 0;
    // An id string for the caller, in the host's string allocator; null
    // without memory.
    virtual BSTR NewString(const std::wstring& text) = 0;
    // A safe array (elements of type VT_UNKNOWN) that takes the elements'
    // references. Without memory the elements are released and the failure
    // is returned or thrown, as the host's runtime does.
    virtual HRESULT NewArray(std::vector<IUnknown*> elements, SAFEARRAY** array) = 0;
    // Runs the task later on the service's own thread, tasks in the order
    // posted, one at a time. Throws when the task cannot be queued.
    virtual void Post(std::function<void()> task) = 0;
};

} // namespace emumbn
