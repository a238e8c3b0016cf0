/*
 * Device lists raised by the scripted detection module and direct calls of SetCurrentDevice drive
 * the multi-device manager here. A list with one device picks it at once; a list of several is
 * settled by the mark in the local file or else by a notice to the user. A chosen device goes to
 * the subscribers as event 0, and if none refuses it is activated and stored in the setting and
 * the local file; when its initialisation completes, the subscribers get event 1. The tests read
 * the outcome from the recorded activations, setting, file, notices and subscriber calls, and must
 * let the threads settle before they look.
 */
#include "MultiFixture.h"

#include <stdexcept>

#include "MultiDeviceInfo.h"

using namespace multitest;

TEST_F(MultiTest, OneDeviceBecomesCurrentWithoutTheFile)
{
    // A file that names another device as current does not matter for one device.
    dir.WriteFile(kLocalFile, kHead + Item("x", "OTHER", 9, true) + kTail);
    // The file is rewritten from the list, so the entry OTHER at port 9 is gone afterwards. The
    // catalogue name "Acme A1010" is stored in lower case, while GetDeviceName answers it in upper
    // case.
    RaiseList({Product("A1010", 3)});
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
    EXPECT_EQ(Setting(), L"A1010");
    EXPECT_EQ(LocalFile(), kHead + Item("acme a1010", "A1010", 3, true) + kTail);
    // LogCount compares the whole text and the level, so any change to the manager's message fails
    // here.
    EXPECT_EQ(LogCount(2, "--->CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo, m_pszDeviceName, m_iDevicePort);!"),
              1);
    EXPECT_TRUE(NotifyCodes().empty());
    EXPECT_EQ(Access::Port(*impl), 3);
    EXPECT_STREQ(multi->GetDeviceName(), "ACME A1010");
    EXPECT_EQ(multi->GetDeviceKind(), 5); // the scripted kind: the id's length
    EXPECT_STREQ(multi->GetOperatorName(), "Op One");
    EXPECT_STREQ(multi->GetSubName(), "Sub One");
    // The first list asks nobody; after 20509 the subscriber hears of the change.
    EXPECT_EQ(subscriber.Count(0), 0);
    ASSERT_TRUE(events.Has(EVT_INIT_COMPLETE));
    // This has to be an assertion: the next line indexes the first call and would read past an
    // empty vector.
    ASSERT_EQ(subscriber.Count(1), 1);
    EXPECT_EQ(subscriber.Calls()[0].deviceName, "ACME A1010");
    // With the change told, no initialisation is still waited for, while the list stays marked as
    // received.
    EXPECT_FALSE(Access::WaitInitDone(*impl));
    EXPECT_TRUE(Access::DeviceListReady(*impl));
}

// File and setting part ways for this device: GEN is activated and marked as current in the file,
// yet the setting goes on naming A1010. The file holds "common", the lower case of its catalogue
// name.
TEST_F(MultiTest, AGenericDeviceLeavesTheSettingAlone)
{
    host.settings.Put(L"system", L"devicename", L"A1010");
    RaiseList({Product("GEN", 4)});
    EXPECT_EQ(Activated(), std::vector<std::string>{"GEN"});
    EXPECT_EQ(Setting(), L"A1010");
    EXPECT_EQ(LocalFile(), kHead + Item("common", "GEN", 4, true) + kTail);
}

TEST_F(MultiTest, OperatorAndSubAreReadAgainForOneDevice)
{
    // The fixture has already called Init with Op One in the file, so Op Two must come from a
    // later read.
    dir.WriteFile("RunInfo.ini", "[customize]\r\noperator=Op Two\r\n");
    RaiseList({Product("A1010", 3)});
    EXPECT_STREQ(multi->GetOperatorName(), "Op Two");
    // The rewrite before the list had no sub key, which left the stored sub name empty. That is
    // why the getter goes back to the file here and finds Sub Three without another list.
    dir.WriteFile("RunInfo.ini", "[customize]\r\nsub=Sub Three\r\n");
    EXPECT_STREQ(multi->GetSubName(), "Sub Three"); // empty: read again at the call
}

TEST_F(MultiTest, LaterListsAskEverySubscriberFirst)
{
    MultiSubscriber second;
    multi->RegisterMultiDeviceCallback(&second);
    RaiseList({Product("A1010", 3)});
    EXPECT_EQ(subscriber.Count(0), 0);
    // A list with one other device replaces the current one, but unlike the first list it puts the
    // question to the subscribers before it is applied.
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(subscriber.Count(0), 1);
    EXPECT_EQ(second.Count(0), 1);
    // Index 0 is the change notice for A1010, index 1 the question about K7070 and index 2 the
    // change notice for K7070, which gives two calls of event 1 in the end.
    EXPECT_EQ(subscriber.Calls()[1].event, 0);
    EXPECT_EQ(subscriber.Calls()[1].deviceName, "QUUXCOM K7070"); // the device about to be applied
    EXPECT_EQ(Activated(), (std::vector<std::string>{"A1010", "K7070"}));
    EXPECT_EQ(Setting(), L"K7070");
    EXPECT_EQ(subscriber.Count(1), 2);
}

TEST_F(MultiTest, TwoDevicesWithoutAFileAskTheUser)
{
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeChoiceNeeded});
    // The notify service is taken from the host for the notice and must be given back, so the two
    // counts have to agree.
    EXPECT_EQ(host.notify.Acquired(), host.notify.Released());
    EXPECT_TRUE(Activated().empty());
    EXPECT_EQ(Setting(), L"");
    // Nothing is stored until a device is chosen, so the file and the setting are both still
    // empty.
    EXPECT_EQ(LocalFile(), "");
    EXPECT_FALSE(Access::WaitInitDone(*impl));
    EXPECT_TRUE(Access::DeviceListReady(*impl));
}

TEST_F(MultiTest, TwoDevicesWithoutANotifyServiceAskNobody)
{
    host.notifyAvailable = false;
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_TRUE(NotifyCodes().empty());
    // The choice notice is dropped without a log line when there is no notify service. A refusal
    // in the same situation is logged.
    EXPECT_EQ(LogCount(2, "Not found NotifyServicePlugin"), 0);
    EXPECT_TRUE(Activated().empty());
}

TEST_F(MultiTest, TwoDevicesWithAMatchingFileTakeTheMarkedOne)
{
    // Id and port of both items agree with the list, which is what makes the file count. The names
    // a and b do not agree with the catalogue, and the file written afterwards has the catalogue
    // names in their place.
    dir.WriteFile(kLocalFile, kHead + Item("a", "A1010", 3, false) + Item("b", "K7070", 5, true) + kTail);
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_TRUE(NotifyCodes().empty());
    // Activation gets the id as the list spells it, although the manager's own name field and the
    // setting hold the lower case form.
    EXPECT_EQ(Activated(), std::vector<std::string>{"K7070"});
    EXPECT_EQ(Access::DeviceName(*impl), "k7070"); // lower case, as the file reader gives it
    EXPECT_EQ(Setting(), L"k7070");
    EXPECT_EQ(LocalFile(),
              kHead + Item("acme a1010", "A1010", 3, false) + Item("quuxcom k7070", "K7070", 5, true) + kTail);
}

TEST_F(MultiTest, TwoDevicesWithAFileForOtherPortsAskTheUser)
{
    // K7070 is marked at port 6 but listed at port 5. A known id on another port is no match, so
    // the mark is not used and the user is asked.
    const std::string file = kHead + Item("a", "A1010", 3, false) + Item("b", "K7070", 6, true) + kTail;
    dir.WriteFile(kLocalFile, file);
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeChoiceNeeded});
    EXPECT_TRUE(Activated().empty());
    // Asking the user leaves the old file as it was, byte for byte.
    EXPECT_EQ(LocalFile(), file);
}

TEST_F(MultiTest, ARefusingSubscriberStopsTheSwitch)
{
    RaiseList({Product("A1010", 3)});
    const std::string file = LocalFile();
    MultiSubscriber refuser;
    refuser.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerRefuse : 0; };
    MultiSubscriber after;
    multi->RegisterMultiDeviceCallback(&refuser);
    // The order of registration is the order of asking: the fixture's subscriber agrees, the
    // second refuses, and the third shows whether the walk continues.
    multi->RegisterMultiDeviceCallback(&after);
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeDeviceRefused});
    EXPECT_EQ(after.Count(0), 1); // the walk goes on after a refusal
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
    // File and setting are written only after the subscribers have agreed, so a refusal leaves
    // both on A1010.
    EXPECT_EQ(LocalFile(), file);
    EXPECT_EQ(Setting(), L"A1010");
    // No activation was started, so there is no end of an initialisation to wait for.
    EXPECT_FALSE(Access::WaitInitDone(*impl));
    // The fields were changed before the subscribers were asked, and keep the new device.
    EXPECT_EQ(Access::DeviceName(*impl), "K7070");
}

TEST_F(MultiTest, ARefusalWithoutANotifyServiceIsLogged)
{
    RaiseList({Product("A1010", 3)});
    subscriber.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerRefuse : 0; };
    host.notifyAvailable = false;
    RaiseList({Product("K7070", 5)});
    // The refusal still stops the switch when the user cannot be told of it; the log line takes
    // the place of the notice.
    EXPECT_EQ(LogCount(2, "Not found NotifyServicePlugin"), 1);
    EXPECT_TRUE(NotifyCodes().empty());
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
}

TEST_F(MultiTest, ARefusalWithANullNotifyServiceIsLoggedFromTheSecondPlace)
{
    RaiseList({Product("A1010", 3)});
    subscriber.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerRefuse : 0; };
    host.notifyAvailable = false;
    RaiseList({Product("K7070", 5)});
    host.notifyAnswersNull = true;
    // The second refusal meets a lookup that answers a null service, and the manager logs that
    // from another place than the failed lookup before it.
    RaiseList({Product("K7070", 6)});
    std::vector<int> lines;
    for (const testsupport::LogRecord& r : host.log.Records())
        if (r.message == "Not found NotifyServicePlugin") {
            // Text, level, module and file are the same for both places. Only the source line
            // tells them apart, so the lines are collected and compared.
            EXPECT_EQ(r.level, 2);
            EXPECT_EQ(r.module, "CDeviceMgrImpl");
            EXPECT_EQ(r.file, "DeviceMgrPlugin\\MultiDeviceMgrImpl");
            lines.push_back(r.line);
        }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
    // The choice notice with a null service: silently nothing.
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_TRUE(NotifyCodes().empty());
}

// The answer to ask again ends the pass and starts the walk from the first subscriber. There are
// two passes at most: this subscriber gives the same answer both times, and the device is then
// applied, since asking again is no refusal.
TEST_F(MultiTest, ASubscriberAnsweringAskAgainIsAskedTwice)
{
    RaiseList({Product("A1010", 3)});
    MultiSubscriber after;
    subscriber.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerAskAgain : 0; };
    multi->RegisterMultiDeviceCallback(&after);
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(subscriber.Count(0), 2);
    EXPECT_EQ(after.Count(0), 0); // each pass ended at the first subscriber
    EXPECT_EQ(Activated(), (std::vector<std::string>{"A1010", "K7070"}));
    EXPECT_TRUE(NotifyCodes().empty());
}

// The first subscriber refuses and the second asks for another pass, so both are asked twice. The
// passes run out as in the test before, but here a refusal was given on the way, and it decides:
// one notice and no activation of K7070.
TEST_F(MultiTest, ARefusalStaysMarkedAcrossPasses)
{
    RaiseList({Product("A1010", 3)});
    MultiSubscriber asker;
    subscriber.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerRefuse : 0; };
    asker.answer = [](int event) { return event == 0 ? testsupport::boundary::kMultiAnswerAskAgain : 0; };
    multi->RegisterMultiDeviceCallback(&asker);
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(subscriber.Count(0), 2);
    EXPECT_EQ(asker.Count(0), 2);
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeDeviceRefused});
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
}

TEST_F(MultiTest, InitCompleteAfterASwitchTellsTheSubscribersOnce)
{
    RaiseList({Product("A1010", 3)});
    ASSERT_EQ(subscriber.Count(1), 1);
    // The switch has already used up its one change notice, so a second completion event is
    // accepted but passed on to nobody.
    EXPECT_TRUE(impl->OnDeviceMgrEvent(EVT_INIT_COMPLETE, nullptr));
    EXPECT_EQ(subscriber.Count(1), 1);
    EXPECT_TRUE(impl->OnDeviceMgrEvent(20001, reinterpret_cast<void*>(1))); // data never read
    EXPECT_EQ(subscriber.Count(1), 1);
}

TEST_F(MultiTest, InitCompleteWithAnEmptyNameTellsNobody)
{
    // Without the setting service notice 16 reloads an empty name.
    host.settingsAvailable = false;
    RaiseList({Product("GEN", 4)});
    EXPECT_EQ(Access::DeviceName(*impl), "");
    // The wait ends even though nobody is told; an empty name holds back only the notice.
    EXPECT_FALSE(Access::WaitInitDone(*impl));
    EXPECT_EQ(subscriber.Count(1), 0);
}

TEST_F(MultiTest, SetCurrentDeviceIgnoresPortZeroAndEmptyNames)
{
    // The item is there but unmarked, so a call that got past the checks for port and name could
    // show itself by a changed mark.
    dir.WriteFile(kLocalFile, kHead + Item("a", "A1010", 3, false) + kTail);
    const std::string file = LocalFile();
    multi->SetCurrentDevice("A1010", "Op", 0);
    multi->SetCurrentDevice("", "Op", 3);
    multi->SetCurrentDevice(nullptr, "Op", 3);
    Settle();
    EXPECT_EQ(LocalFile(), file);
    EXPECT_EQ(Setting(), L"");
    EXPECT_TRUE(Activated().empty());
}

TEST_F(MultiTest, SetCurrentDeviceWithTheCurrentValuesOnlyMarksAndStores)
{
    RaiseList({Product("A1010", 3), Product("K7070", 5)}); // no file: the user chooses
    dir.WriteFile(kLocalFile, kHead + Item("a", "A1010", 3, false) + Item("b", "K7070", 5, false) + kTail);
    // Device and port differ from what the manager holds, so this first call is a real switch: one
    // question and one activation.
    multi->SetCurrentDevice("K7070", "Op One", 5);
    Settle();
    EXPECT_EQ(Activated(), std::vector<std::string>{"K7070"});
    EXPECT_EQ(subscriber.Count(0), 1);
    // The same again: the file is marked and the setting written, nothing else.
    dir.WriteFile(kLocalFile, kHead + Item("a", "A1010", 3, true) + Item("b", "K7070", 5, false) + kTail);
    // File and setting are put back to wrong values first, so that the repeated call can be seen
    // to write both.
    host.settings.Put(L"system", L"devicename", L"");
    multi->SetCurrentDevice("K7070", "Op One", 5);
    Settle();
    // The mark moves from A1010 to K7070 while the names a and b stay, so marking leaves the rest
    // of an item alone.
    EXPECT_EQ(LocalFile(), kHead + Item("a", "A1010", 3, false) + Item("b", "K7070", 5, true) + kTail);
    EXPECT_EQ(Setting(), L"K7070");
    EXPECT_EQ(Activated(), std::vector<std::string>{"K7070"});
    EXPECT_EQ(subscriber.Count(0), 1);
}

TEST_F(MultiTest, SetCurrentDeviceWithAnotherOperatorAppliesEveryTime)
{
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    multi->SetCurrentDevice("K7070", "Op One", 5);
    Settle();
    // Both rounds count as a change, because the manager compares with Op One and does not keep
    // the name it was given. One activation before the loop and two in it make three.
    for (int i = 0; i < 2; ++i) {
        multi->SetCurrentDevice("K7070", "Another Op", 5);
        Settle();
    }
    EXPECT_EQ(Activated(), (std::vector<std::string>{"K7070", "K7070", "K7070"}));
    EXPECT_EQ(subscriber.Count(0), 3);
    EXPECT_STREQ(multi->GetOperatorName(), "Op One"); // the operator name given is never stored
    // A null operator name marks and stores, and applies nothing.
    multi->SetCurrentDevice("A1010", nullptr, 3);
    Settle();
    // The setting now names A1010 although the device activated last is still K7070.
    EXPECT_EQ(Setting(), L"A1010");
    EXPECT_EQ(Activated().size(), 3u);
}

TEST_F(MultiTest, SetCurrentDeviceAppliesTheChosenDevice)
{
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    // Port and id together name the choice; the file written afterwards lists both devices and
    // marks only this one.
    multi->SetCurrentDevice("A1010", "Op", 3);
    Settle();
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
    EXPECT_EQ(Setting(), L"A1010");
    EXPECT_EQ(LocalFile(),
              kHead + Item("acme a1010", "A1010", 3, true) + Item("quuxcom k7070", "K7070", 5, false) + kTail);
    EXPECT_EQ(multi->GetDeviceKind(), 5);
    ASSERT_EQ(subscriber.Count(1), 1);
    EXPECT_EQ(subscriber.Calls().back().deviceName, "ACME A1010");
    // The next run finds the choice in the file and asks nobody.
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    // The single code is the one from the first list; the second list added none.
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeChoiceNeeded});
    EXPECT_EQ(Activated(), (std::vector<std::string>{"A1010", "A1010"}));
}

// Off-line mode holds back only the write of the local file. The device is activated and the
// setting stored as usual.
TEST_F(MultiTest, OffLineModeKeepsTheFile)
{
    dir.WriteFile(kLocalFile, kHead + Item("x", "OLD", 1, true) + kTail);
    const std::string file = LocalFile();
    deviceMgr->OffLine(true);
    RaiseList({Product("A1010", 3)});
    deviceMgr->OffLine(false);
    EXPECT_EQ(LocalFile(), file);
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
    EXPECT_EQ(Setting(), L"A1010");
}

TEST_F(MultiTest, AHundredCharacterDeviceIdIsKeptWhole)
{
    const std::string id(100, 'D');
    RaiseList({Product(id, 3)});
    EXPECT_EQ(Setting(), std::wstring(100, L'D'));
    EXPECT_EQ(Access::DeviceName(*impl), id);
    // An id that is not in the catalogue serves as its own name, so the item's name is the id in
    // lower case.
    EXPECT_EQ(LocalFile(), kHead + Item(std::string(100, 'd'), id, 3, true) + kTail);
    EXPECT_EQ(std::string(multi->GetDeviceName()), id);
    EXPECT_EQ(multi->GetDeviceKind(), 100);
    // With a second device the file still finds the current one.
    const std::string other(100, 'E');
    multi->SetCurrentDevice(other.c_str(), "Op One", 4); // not listed: the file keeps no mark
    Settle();
    // With no mark left in the file, a list of two devices has to go to the user.
    RaiseList({Product(id, 3), Product(other, 4)});
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeChoiceNeeded});
    multi->SetCurrentDevice(id.c_str(), "Op One", 3);
    Settle();
    RaiseList({Product(id, 3), Product(other, 4)});
    EXPECT_EQ(NotifyCodes(),
              std::vector<int>{testsupport::boundary::kNotifyCodeChoiceNeeded}); // settled by the file this time
    // The lower case letters show that the name came from the file and not from the list.
    EXPECT_EQ(Access::DeviceName(*impl), std::string(100, 'd'));
}

TEST_F(MultiTest, NoticeSixteenReloadsTheNameFromTheSetting)
{
    host.settings.Put(L"system", L"devicename", L"K7070");
    EXPECT_TRUE(impl->OnDeviceInitializeEvent(NOTIFY_PHASE_END, 0));
    EXPECT_EQ(Access::DeviceName(*impl), "K7070");
    EXPECT_EQ(multi->GetDeviceKind(), 5);
    // A missing setting keeps the last value read.
    host.settingsAvailable = false;
    EXPECT_TRUE(impl->OnDeviceInitializeEvent(NOTIFY_PHASE_END, 0));
    // Without the setting service the reload gives an empty name and does not keep K7070.
    EXPECT_EQ(Access::DeviceName(*impl), "");
    host.settingsAvailable = true;
    host.settings.Put(L"system", L"devicename", L"");
    EXPECT_TRUE(impl->OnDeviceInitializeEvent(NOTIFY_PHASE_END, 0));
    // The service is back but the stored value is empty, and K7070 returns although the name was
    // empty a moment ago. The last value read is therefore kept apart from the current name.
    EXPECT_EQ(Access::DeviceName(*impl), "K7070");
    EXPECT_TRUE(impl->OnDeviceInitializeEvent(99, 0));
}

// A null list is answered with false and does not count as received, whereas a list with no
// devices in it does.
TEST_F(MultiTest, ANullDeviceListChangesNothing)
{
    EXPECT_FALSE(impl->OnDeviceInitializeEvent(NOTIFY_DEVICE_LIST, 0));
    EXPECT_FALSE(Access::DeviceListReady(*impl));
}

TEST_F(MultiTest, AnEmptyDeviceListChoosesNothing)
{
    RaiseList({});
    EXPECT_TRUE(Activated().empty());
    EXPECT_EQ(LocalFile(), "");
    EXPECT_TRUE(Access::DeviceListReady(*impl));
}

TEST_F(MultiTest, GetDeviceNameReadsTheSettingWhenNoDeviceIsKnown)
{
    EXPECT_EQ(multi->GetDeviceKind(), 0); // no device chosen, no name read yet
    host.settings.Put(L"system", L"devicename", L"a1010");
    // The setting holds a1010 and the catalogue A1010, so the lookup of the display name does not
    // depend on case. The name field keeps the spelling of the setting.
    EXPECT_STREQ(multi->GetDeviceName(), "ACME A1010");
    EXPECT_EQ(Access::DeviceName(*impl), "a1010");
    EXPECT_EQ(multi->GetDeviceKind(), 5);
    host.settings.Put(L"system", L"devicename", L"K7070");
    EXPECT_STREQ(multi->GetDeviceName(), "ACME A1010"); // a known device is not read again
}

TEST_F(MultiTest, SubscribersAreKeptOnceAndRemovedOnce)
{
    // The fixture has registered this subscriber already, so a second registration must leave one
    // entry, and one removal then empties the list.
    multi->RegisterMultiDeviceCallback(&subscriber);
    EXPECT_EQ(Access::Subscribers(*impl), 1u);
    MultiSubscriber unknown;
    multi->UnRegisterMultiDeviceCallback(&unknown);
    EXPECT_EQ(Access::Subscribers(*impl), 1u);
    multi->UnRegisterMultiDeviceCallback(&subscriber);
    EXPECT_EQ(Access::Subscribers(*impl), 0u);
    // Once the manager is exiting, a registration is ignored.
    Access::SetExiting(*impl);
    multi->RegisterMultiDeviceCallback(&subscriber);
    EXPECT_EQ(Access::Subscribers(*impl), 0u);
}

TEST_F(MultiTest, ASubscriberThatThrowsEndsTheChangeNotice)
{
    MultiSubscriber after;
    subscriber.answer = [](int event) -> int {
        if (event == 1)
            throw std::runtime_error("subscriber");
        return 0;
    };
    // This one stands behind the thrower in the list, so the exception keeps the notice from it.
    // The manager catches the exception and logs it.
    multi->RegisterMultiDeviceCallback(&after);
    RaiseList({Product("A1010", 3)});
    EXPECT_EQ(subscriber.Count(1), 1);
    EXPECT_EQ(after.Count(1), 0);
    EXPECT_EQ(LogCount(2, "SendChangedDeviceNotify Exception!"), 1);
}

TEST_F(MultiTest, TheViewFollowsTheManager)
{
    IMultiDeviceInfo* view = nullptr;
    subscriber.answer = [&](int) { return 0; };
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    multi->SetCurrentDevice("A1010", "Op", 3);
    Settle();
    struct Grab : IMultiDeviceEvent {
        IMultiDeviceInfo* info = nullptr;
        int OnMultiDeviceEvent(int, IMultiDeviceInfo* i) override
        {
            info = i;
            return 0;
        }
    } grab;
    multi->RegisterMultiDeviceCallback(&grab);
    multi->SetCurrentDevice("K7070", "Op", 5);
    Settle();
    // The pointer is taken once and kept. The next switch is read through this same pointer, which
    // shows that the view asks the manager at the call and holds no copy.
    view = grab.info;
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetDeviceName(), "QUUXCOM K7070");
    EXPECT_EQ(view->GetDeviceKind(), 5);
    EXPECT_STREQ(view->GetOperatorName(), "Op One");
    multi->SetCurrentDevice("A1010", "Op", 3);
    Settle();
    EXPECT_STREQ(view->GetDeviceName(), "ACME A1010");
}

TEST(MultiConstruction, NeedsADeviceManagerAndAnOwner)
{
    EXPECT_THROW(CMultiDeviceMgrImpl(nullptr), std::invalid_argument);
    EXPECT_THROW(CMultiDeviceInfo(nullptr), std::invalid_argument);
}

TEST(MultiConstruction, WithoutAHostNothingIsLoggedOrStored)
{
    platform::ScopedVirtualClock clock;
    FakeInstallDir dir(false);
    dir.WriteFile("userdata/.keep", "");
    CDeviceMgrImpl deviceMgr;
    CMultiDeviceMgrImpl mgr(&deviceMgr);
    mgr.Init();
    CDeviceInfo list;
    list.AddDevice("A", 3, 0);
    list.AddDevice("B", 4, 0);
    EXPECT_TRUE(mgr.OnDeviceInitializeEvent(NOTIFY_DEVICE_LIST, reinterpret_cast<intptr_t>(&list)));
    mgr.SetCurrentDevice("A", "Op", 3);
    EXPECT_STREQ(mgr.GetDeviceName(), "A");
    // The local file needs no host. This test writes no catalogue, so the names are the ids in
    // lower case.
    EXPECT_EQ(dir.ReadFile(kLocalFile), kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
}

TEST(MultiPlugin, InterfaceTwoHandsOutOneManagerOnTheDeviceManager)
{
    platform::ScopedVirtualClock clock;
    FakeInstallDir dir(false);
    FakeHost host;
    CDeviceMgrPluginImpl* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&host);
    IBaseInterface* first = nullptr;
    IBaseInterface* second = nullptr;
    IBaseInterface* deviceMgr = nullptr;
    ASSERT_TRUE(plugin->GetInterface(2, &first));
    ASSERT_TRUE(plugin->GetInterface(2, &second));
    ASSERT_TRUE(plugin->GetInterface(1, &deviceMgr));
    EXPECT_EQ(first, second);
    // The cast goes by way of IMultiDeviceMgr so that the address compared is the base object of
    // that interface, the one GetInterface hands out.
    EXPECT_EQ(first, static_cast<IBaseInterface*>(static_cast<IMultiDeviceMgr*>(plugin->MultiDeviceMgr())));
    EXPECT_EQ(deviceMgr, static_cast<IBaseInterface*>(static_cast<IDeviceMgr*>(plugin->DeviceMgr())));
    EXPECT_EQ(first->GetLastErrorCode(), 0);
    first->Release(); // does nothing: the plug-in owns the manager
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    plugin->Release();
}

TEST(MultiConstruction, DestructionUnsubscribesFromTheDeviceManager)
{
    platform::ScopedVirtualClock clock;
    FakeInstallDir dir(false);
    CDeviceMgrImpl deviceMgr;
    testsupport::NoticeRecorder notices;
    deviceMgr.RegisterInitCallback(&notices);
    {
        CMultiDeviceMgrImpl mgr(&deviceMgr);
        mgr.Init();
        // If one of the two entries stayed behind, the calls after this block would reach a
        // destroyed manager.
        mgr.Init(); // registered twice: both entries go at destruction
    }
    // The manager is gone: the device manager must not call it any more.
    deviceMgr.DevInitEvent(NOTIFY_PHASE_END, 0);
    deviceMgr.EventCallback(EVT_INIT_COMPLETE, nullptr);
    // The recorder did get the notice, so it was really sent round after the manager had gone.
    EXPECT_EQ(notices.Codes(), std::vector<int>{NOTIFY_PHASE_END});
}
