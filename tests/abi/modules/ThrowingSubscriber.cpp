// A device-manager subscriber that lives in a module of its own and throws a
// C++ exception from its callback, so that the exception leaves this module
// and is caught in the plug-in's.
#include <atomic>
#include <stdexcept>

#include "DeviceMgr.h"
#include "TestOs.h"

namespace {

class ThrowingSubscriber final : public IDeviceMgrEvent {
public:
    explicit ThrowingSubscriber(int throws) : m_nThrowsLeft(throws) {}

    // Throws for the first calls (as many as asked for), answers true after.
    bool OnDeviceMgrEvent(int code, void*) override
    {
        ++m_nCalls;
        if (m_nThrowsLeft.fetch_sub(1) > 0) {
            ++m_nThrown;
            throw std::runtime_error("subscriber failed on event " + std::to_string(code));
        }
        return true;
    }

    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nThrown{0};

private:
    std::atomic<int> m_nThrowsLeft;
};

} // namespace

DMP_TEST_EXPORT IDeviceMgrEvent* CreateThrowingSubscriber(int throws)
{
    return new ThrowingSubscriber(throws);
}

// Calls received, and exceptions thrown out of them.
DMP_TEST_EXPORT int ThrowingSubscriberCalls(IDeviceMgrEvent* subscriber)
{
    return static_cast<ThrowingSubscriber*>(subscriber)->m_nCalls.load();
}

DMP_TEST_EXPORT int ThrowingSubscriberThrown(IDeviceMgrEvent* subscriber)
{
    return static_cast<ThrowingSubscriber*>(subscriber)->m_nThrown.load();
}

DMP_TEST_EXPORT void DestroyThrowingSubscriber(IDeviceMgrEvent* subscriber)
{
    delete static_cast<ThrowingSubscriber*>(subscriber);
}
