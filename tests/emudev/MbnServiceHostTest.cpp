// The Mobile Broadband service's objects on a host of the test's own: what
// the emulated OS and the Windows test server rely on of the host seam.
// Tasks run only when the test runs them, so the order of deliveries is
// seen without threads.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "MbnService.h"

namespace {

using emumbn::MbnObject;

class RecordingHost : public emumbn::IMbnServiceHost {
public:
    void ObjectMade(MbnObject kind) override { ++made[kind]; }
    void ObjectGone(MbnObject kind) override { ++gone[kind]; }
    BSTR NewString(const std::wstring&) override { return nullptr; } // as without memory
    HRESULT NewArray(std::vector<IUnknown*> elements, SAFEARRAY** array) override
    {
        *array = nullptr; // the test reads the elements here
        if (failArrays) {
            for (IUnknown* element : elements)
                element->Release();
            return E_OUTOFMEMORY;
        }
        arrays.push_back(std::move(elements));
        return S_OK;
    }
    void Post(std::function<void()> task) override { tasks.push_back(std::move(task)); }

    void RunTasks()
    {
        while (!tasks.empty()) {
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    int Live() const
    {
        int live = 0;
        for (const auto& entry : made)
            live += entry.second;
        for (const auto& entry : gone)
            live -= entry.second;
        return live;
    }

    std::map<MbnObject, int> made;
    std::map<MbnObject, int> gone;
    bool failArrays = false;
    std::deque<std::function<void()>> tasks;
    std::vector<std::vector<IUnknown*>> arrays;
};

// Writes down every notice it gets, in order.
class RecordingSink : public IMbnPinEvents, public IMbnInterfaceManagerEvents {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IMbnPinEvents)
            *object = static_cast<IMbnPinEvents*>(this);
        else if (riid == IID_IUnknown || riid == IID_IMbnInterfaceManagerEvents)
            *object = static_cast<IMbnInterfaceManagerEvents*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface*) override { return Note("arrival"); }
    HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface*) override { return Note("removal"); }
    HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin*, MBN_PIN_INFO* info, ULONG, HRESULT status) override
    {
        return Complete("enable", info, status);
    }
    HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin*, MBN_PIN_INFO* info, ULONG, HRESULT status) override
    {
        return Complete("disable", info, status);
    }
    HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin*, MBN_PIN_INFO* info, ULONG, HRESULT status) override
    {
        return Complete("enter", info, status);
    }
    HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin*, MBN_PIN_INFO* info, ULONG, HRESULT status) override
    {
        return Complete("change", info, status);
    }
    HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin*, MBN_PIN_INFO* info, ULONG, HRESULT status) override
    {
        return Complete("unblock", info, status);
    }

    ULONG refs = 1;
    std::vector<std::string> notices;
    HRESULT lastStatus = 0;
    ULONG lastAttempts = 0;

private:
    HRESULT Note(const char* what)
    {
        notices.push_back(what);
        return S_OK;
    }
    HRESULT Complete(const char* what, MBN_PIN_INFO* info, HRESULT status)
    {
        lastStatus = status;
        lastAttempts = info->attemptsRemaining;
        return Note(what);
    }
};

emudev::SimCardConfig PinCard()
{
    emudev::SimCardConfig card;
    card.bPinEnabled = true;
    return card;
}

class MbnServiceHostTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_host.RunTasks();
        EXPECT_EQ(m_host.Live(), 0) << "objects of the service still referenced";
    }

    // The interface manager, with the sink advised on both of its points.
    IMbnInterfaceManager* AdvisedManager()
    {
        auto* manager = static_cast<IMbnInterfaceManager*>(m_service.NewInterfaceManager());
        IConnectionPointContainer* container = nullptr;
        EXPECT_EQ(manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
        for (const IID& iid : {IID_IMbnPinEvents, IID_IMbnInterfaceManagerEvents}) {
            IConnectionPoint* point = nullptr;
            EXPECT_EQ(container->FindConnectionPoint(iid, &point), S_OK);
            DWORD cookie = 0;
            EXPECT_EQ(point->Advise(static_cast<IMbnPinEvents*>(&m_sink), &cookie), S_OK);
            point->Release(); // the manager keeps it, with the sink
        }
        container->Release();
        return manager;
    }

    IMbnPin* PinOf(IMbnInterfaceManager* manager, const wchar_t* id)
    {
        IMbnInterface* modem = nullptr;
        EXPECT_EQ(manager->GetInterface(id, &modem), S_OK);
        IMbnPinManager* pins = nullptr;
        EXPECT_EQ(modem->QueryInterface(IID_IMbnPinManager, reinterpret_cast<void**>(&pins)), S_OK);
        IMbnPin* pin = nullptr;
        EXPECT_EQ(pins->GetPin(MBN_PIN_TYPE_PIN1, &pin), S_OK);
        pins->Release();
        modem->Release();
        return pin;
    }

    RecordingHost m_host;
    emumbn::CMbnService m_service{m_host};
    RecordingSink m_sink;
};

TEST_F(MbnServiceHostTest, EveryObjectMadeIsToldGoneOnce)
{
    m_service.AddInterface(L"{A}", PinCard());
    m_service.AddInterface(L"{B}", PinCard());
    IMbnInterfaceManager* manager = AdvisedManager();
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(manager->GetInterfaces(&array), S_OK);
    ASSERT_EQ(m_host.arrays.size(), 1u);
    EXPECT_EQ(m_host.arrays[0].size(), 2u);
    for (IUnknown* element : m_host.arrays[0])
        element->Release();
    IMbnPin* pin = PinOf(manager, L"{A}");
    pin->Release();
    auto* connections = static_cast<IMbnConnectionManager*>(m_service.NewConnectionManager());
    IMbnConnection* connection = nullptr;
    ASSERT_EQ(connections->GetConnection(L"{B}", &connection), S_OK);
    connection->Release();
    connections->Release();
    manager->Release();
    EXPECT_EQ(m_sink.refs, 1u) << "the points gave their sinks back with the manager";

    const std::map<MbnObject, int> expected = {{MbnObject::InterfaceManager, 1},
                                               {MbnObject::ConnectionManager, 1},
                                               {MbnObject::Interface, 3},
                                               {MbnObject::PinManager, 1},
                                               {MbnObject::Pin, 1},
                                               {MbnObject::Connection, 1},
                                               {MbnObject::ConnectionPoint, 2}};
    EXPECT_EQ(m_host.made, expected);
    EXPECT_EQ(m_host.gone, expected);
}

TEST_F(MbnServiceHostTest, RequestsCompleteOnlyInTheHostsTasksAfterWhatTheyQueued)
{
    m_service.AddInterface(L"{A}", PinCard());
    m_service.AddInterface(L"{B}", PinCard());
    IMbnInterfaceManager* manager = AdvisedManager();
    EXPECT_TRUE(m_sink.notices.empty());
    m_host.RunTasks(); // the arrivals reach the sinks advised when they are delivered
    EXPECT_EQ(m_sink.notices, (std::vector<std::string>{"arrival", "arrival"}));
    m_sink.notices.clear();
    emumbn::MbnBehaviour behaviour;
    behaviour.removeOnRequest = L"{B}";
    m_service.SetBehaviour(L"{A}", behaviour);
    IMbnPin* pin = PinOf(manager, L"{A}");
    ULONG requestId = 0;
    ASSERT_EQ(pin->Enter(L"0000", &requestId), S_OK);
    EXPECT_TRUE(m_sink.notices.empty()) << "nothing before the host runs the service's tasks";
    m_host.RunTasks();
    EXPECT_EQ(m_sink.notices, (std::vector<std::string>{"removal", "enter"}));
    EXPECT_EQ(m_sink.lastStatus, static_cast<HRESULT>(0x80070056)); // ERROR_INVALID_PASSWORD
    EXPECT_EQ(m_sink.lastAttempts, 2u);
    EXPECT_FALSE(m_service.ReadCard(L"{B}", [](const emudev::CSimCard&) {}));
    const emumbn::MbnServiceCounters counters = m_service.Counters();
    EXPECT_EQ(counters.pinRequests, 1);
    EXPECT_EQ(counters.completionsSent, 1);
    EXPECT_EQ(counters.removalsSent, 1);
    pin->Release();
    manager->Release();
}

TEST_F(MbnServiceHostTest, ArrayWithoutMemoryGivesItsElementsBack)
{
    m_service.AddInterface(L"{A}", PinCard());
    m_host.failArrays = true;
    auto* manager = static_cast<IMbnInterfaceManager*>(m_service.NewInterfaceManager());
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(manager->GetInterfaces(&array), E_OUTOFMEMORY);
    EXPECT_EQ(m_host.Live(), 1); // the manager alone
    manager->Release();
}

TEST_F(MbnServiceHostTest, RefusedRequestsAreRecordedAsTheyCame)
{
    m_service.AddInterface(L"{A}", PinCard());
    m_host.RunTasks(); // its arrival
    auto* manager = static_cast<IMbnInterfaceManager*>(m_service.NewInterfaceManager());
    IMbnPin* pin = PinOf(manager, L"{A}");
    ULONG requestId = 0;
    struct Case {
        const char* name;
        HRESULT (*call)(IMbnPin*, ULONG*);
        HRESULT expected;
        bool hasCode, hasNewCode;
    };
    const Case cases[] = {
        {"enter without a code", [](IMbnPin* p, ULONG* id) { return p->Enter(nullptr, id); },
         static_cast<HRESULT>(0x80070057), false, false},
        {"change without a new code", [](IMbnPin* p, ULONG* id) { return p->Change(L"1234", nullptr, id); },
         static_cast<HRESULT>(0x80070057), true, false},
        {"unblock without a request id", [](IMbnPin* p, ULONG*) { return p->Unblock(L"12345678", L"1111", nullptr); },
         static_cast<HRESULT>(0x80004003), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(pin, &requestId), c.expected) << c.name;
        const emumbn::MbnRequestRecord last = m_service.LastRequest();
        EXPECT_EQ(last.code.has_value(), c.hasCode) << c.name;
        EXPECT_EQ(last.newCode.has_value(), c.hasNewCode) << c.name;
        EXPECT_EQ(last.interfaceId, L"{A}") << c.name;
        EXPECT_EQ(last.pinType, 2) << c.name; // MBN_PIN_TYPE_PIN1
    }
    EXPECT_EQ(m_service.Counters().pinRequests, 0);
    EXPECT_TRUE(m_host.tasks.empty());
    pin->Release();
    manager->Release();
}

} // namespace
