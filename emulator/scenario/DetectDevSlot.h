// What the exports of every emulated detection module share: the one
// detection object (Ptr, a unique_ptr to it) behind the one lock all the
// exports take, and the rules of DetectDevInstance and the control functions
// that DetectDevExports.h describes. Each module says only what is its own:
// how it makes its object, what it does with a scenario, how it runs one.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "DetectDev.h"
#include "ExportError.h"
#include "Scenario.h"
#include "ScenarioLoader.h"

// An export of an emulated detection module: a C name, visible outside the
// module on Linux (symbols are hidden by default); a Windows module exports
// what its .def file lists.
#ifdef _WIN32
#define DETECTDEV_EMU_EXPORT extern "C"
#else
#define DETECTDEV_EMU_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace emuscenario {

template <class Ptr>
class CDetectDevSlot {
public:
    using Object = typename Ptr::element_type;

    constexpr CDetectDevSlot() = default;
    CDetectDevSlot(const CDetectDevSlot&) = delete;
    CDetectDevSlot& operator=(const CDetectDevSlot&) = delete;

    // DetectDevInstance: the object there is; else the one make() returns
    // (a null one for none), kept. Null when make() throws.
    template <class Make>
    IDetectDev* Instance(Make make)
    {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_pInstance)
                m_pInstance = make();
            return m_pInstance.get();
        } catch (...) {
            return nullptr;
        }
    }

    // The object's release hook: drops it if it is still the one held, and
    // destroys it outside the lock.
    void Release(const IDetectDev* instance)
    {
        Ptr dead;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pInstance.get() == instance)
                dead = std::move(m_pInstance);
        }
    }

    // DetectDevEmuConfigure: -1 without a path, -2 once the object exists
    // (or busy() says the module is taken), -1 with the loader's message for
    // a file it refuses; then adopt(scenario, why) takes the loaded scenario
    // under the lock: 0 when it returns true, else -1 with why. An exception
    // gives -1 with its message.
    template <class Adopt, class Busy>
    int Configure(const char* path, char* error, int capacity, Adopt adopt, Busy busy)
    {
        try {
            if (!path) {
                CopyExportError("no scenario file given", error, capacity);
                return -1;
            }
            LoadResult result = LoadScenarioFile(path);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pInstance || busy()) {
                CopyExportError("the detection object already exists", error, capacity);
                return -2;
            }
            if (!result.bOk) {
                CopyExportError(result.strError, error, capacity);
                return -1;
            }
            std::string why;
            if (!adopt(result.scenario, why)) {
                CopyExportError(why, error, capacity);
                return -1;
            }
            return 0;
        } catch (const std::exception& e) {
            CopyExportError(e.what(), error, capacity);
            return -1;
        }
    }

    template <class Adopt>
    int Configure(const char* path, char* error, int capacity, Adopt adopt)
    {
        return Configure(path, error, capacity, adopt, [] { return false; });
    }

    // DetectDevEmuStart: -1 without the object, else what start(object) returns.
    template <class Fn>
    int Start(Fn start)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pInstance)
            return -1;
        return start(*m_pInstance);
    }

    // The other exports: fn(object, null when there is none) under the lock.
    template <class Fn>
    auto Locked(Fn fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(m_pInstance.get());
    }

private:
    std::mutex m_mutex;
    Ptr m_pInstance;
};

} // namespace emuscenario
