#include "Platform/ControlDevice.h"

#include "Platform/KernelObject.h"

namespace platform {
namespace {

// A file or device handle of the system, held in the layer's handle table so
// that one CloseHandle closes every kind of handle the code holds.
class SystemFileObject : public detail::KernelObject {
public:
    explicit SystemFileObject(HANDLE handle) : m_hFile(handle) {}
    ~SystemFileObject() override { ::CloseHandle(m_hFile); }
    HANDLE Get() const { return m_hFile; }

private:
    HANDLE m_hFile;
};

} // namespace

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                   void* templateFile)
{
    HANDLE file = ::CreateFileW(path, access, share, static_cast<SECURITY_ATTRIBUTES*>(security), creation, flags,
                                static_cast<HANDLE>(templateFile));
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    std::shared_ptr<SystemFileObject> object;
    try {
        object = std::make_shared<SystemFileObject>(file);
    } catch (...) {
        ::CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = detail::AddHandle(object);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

bool DeviceIoControl(HANDLE device, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                     DWORD* bytesReturned, void* overlapped)
{
    std::shared_ptr<detail::KernelObject> object = detail::LookupHandle(device);
    auto* file = dynamic_cast<SystemFileObject*>(object.get());
    if (!file)
        return false;
    return ::DeviceIoControl(file->Get(), code, const_cast<void*>(input), inputSize, output, outputSize, bytesReturned,
                             static_cast<OVERLAPPED*>(overlapped)) != FALSE;
}

} // namespace platform
