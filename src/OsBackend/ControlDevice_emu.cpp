#include "Platform/ControlDevice.h"

#include "EmuOsCalls.h"
#include "Platform/KernelObject.h"

namespace platform {
namespace {

// An open control device of the emulated database; closed with its handle.
class ControlDeviceObject : public detail::KernelObject {
public:
    explicit ControlDeviceObject(intptr_t token) : m_nToken(token) {}
    ~ControlDeviceObject() override { emuos::os::CloseControlDevice(m_nToken); }
    intptr_t Token() const { return m_nToken; }

private:
    intptr_t m_nToken;
};

} // namespace

HANDLE CreateFileW(const wchar_t* path, DWORD, DWORD, void*, DWORD creation, DWORD, void*)
{
    if (creation != OPEN_EXISTING)
        return INVALID_HANDLE_VALUE;
    const intptr_t token = emuos::os::OpenControlDevice(path);
    if (!token)
        return INVALID_HANDLE_VALUE;
    std::shared_ptr<ControlDeviceObject> object;
    try {
        object = std::make_shared<ControlDeviceObject>(token);
    } catch (...) {
        emuos::os::CloseControlDevice(token);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = detail::AddHandle(object);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

bool DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                     DWORD* bytesReturned, void*)
{
    std::shared_ptr<detail::KernelObject> object = detail::LookupHandle(device);
    auto* control = dynamic_cast<ControlDeviceObject*>(object.get());
    if (!control)
        return false;
    return emuos::os::ControlDeviceIo(control->Token(), code, input, inputSize, output, outputSize, bytesReturned);
}

} // namespace platform
