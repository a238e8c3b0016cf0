// The host of the service's objects in the emulated operating system: the
// objects count into the database's counters, strings and arrays come from
// the emulated COM runtime, completions run on the service thread.
#include "EmuMbnService.h"

#include "EmuComRuntime.h"
#include "EmuOsCalls.h"
#include "EmuState.h"

namespace emuos {
namespace {

class EmuServiceHost : public emumbn::IMbnServiceHost {
public:
    void ObjectMade(emumbn::MbnObject) override { ++GetState().counters.liveObjects; }
    void ObjectGone(emumbn::MbnObject) override { --GetState().counters.liveObjects; }
    BSTR NewString(const std::wstring& text) override { return os::SysAllocString(text.c_str()); }
    HRESULT NewArray(std::vector<IUnknown*> elements, SAFEARRAY** array) override
    {
        *array = MakeInterfaceArray(std::move(elements));
        return S_OK;
    }
    void Post(std::function<void()> task) override { PostServiceTask(std::move(task)); }
};

} // namespace

emumbn::CMbnService& MbnService()
{
    static auto* host = new EmuServiceHost;                // outlives every object of the service
    static auto* service = new emumbn::CMbnService(*host); // likewise
    return *service;
}

} // namespace emuos
