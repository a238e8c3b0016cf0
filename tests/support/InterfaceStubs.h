// Empty bodies for the placeholder entries of the boundary tables, so that
// a fake or a test double implements only the entries it means.
#pragma once

#include "DetectDev.h"
#include "PluginHost.h"

namespace testsupport {

// Leaves QueryPluginInterface without a body, so a derived class such as FakeHost still has to
// supply it.
class PluginHostStub : public IPluginHost {
public:
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
};

// Notify, Release and GetLastErrorCode stay open for the derived class; FakeNotifyService fills
// them in.
class NotifyServiceStub : public INotifyService {
public:
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
};

// FakeDetectDev overrides both entries again to record them; used directly, the stub swallows such
// calls without a trace.
class DetectDevStub : public IDetectDev {
public:
    void Reserved5() override {}
    void Reserved8() override {}
};

// FakeCommand records entries 3 and 4; calls to 8 and above do nothing there and don't appear in
// its log.
class CheckSimRequireStub : public ICheckSimRequire {
public:
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    void Reserved18() override {}
};

// The numbers skip 3 to 10, 35, 39 and 41, which get no body here. Entries 11 to 18 also exist in
// CheckSimRequireStub: in a class derived from both, such as FakeCommand, each body serves its own
// interface, and a call by plain name on the derived object is ambiguous, so go through one of the
// bases.
class UniCommStub : public IUniComm {
public:
    // Because of override, a changed name or signature in the interface stops the build here
    // instead of quietly adding an unrelated method.
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    void Reserved18() override {}
    void Reserved19() override {}
    void Reserved20() override {}
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    void Reserved26() override {}
    void Reserved27() override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void Reserved30() override {}
    void Reserved31() override {}
    void Reserved32() override {}
    void Reserved33() override {}
    void Reserved34() override {}
    void Reserved36() override {}
    void Reserved37() override {}
    void Reserved38() override {}
    void Reserved40() override {}
    void Reserved42() override {}
    void Reserved43() override {}
    void Reserved44() override {}
    void Reserved45() override {}
};

} // namespace testsupport
