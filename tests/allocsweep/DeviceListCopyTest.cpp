// The multi-device manager's copy of the device list while memory runs out:
// a copy that cannot be completed keeps the previous one whole, so a later
// choice never saves the local device file with devices missing.
#include <string>

#include "../multi/MultiFixture.h"
#include "AllocFailure.h"

namespace {

using multitest::Product;

// One fixture per try of the sweep below.
class DeviceListRun : public multitest::MultiTest {
public:
    void TestBody() override {}

    // Two modems, one chosen; a third arrives while allocation n fails; then
    // another choice writes the list the manager holds. Answers how many
    // items the file lists then (-1 when the start went wrong) and sets
    // failed to the allocations that failed.
    int Try(uint64_t n, uint64_t& failed)
    {
        SetUp();
        RaiseList({Product("A1010", 1), Product("K7070", 2)});
        multi->SetCurrentDevice("A1010", "Op One", 1);
        Settle();
        int items = Items() == 2 ? 0 : -1;
        std::vector<PRODUCT_INFO> three = {Product("A1010", 1), Product("K7070", 2), Product("GEN", 3)};
        PRODUCT_LIST list{3, three.data()};
        {
            testsupport::AllocFaultPlan plan;
            plan.nFailAt = n;
            testsupport::ScopedAllocFault fault(plan);
            fake.Raise(EVT_DEVICE_LIST, &list);
            Settle();
            failed = fault.Failed();
        }
        multi->SetCurrentDevice("K7070", "Op One", 2);
        Settle();
        if (items == 0)
            items = Items();
        TearDown();
        return items;
    }

private:
    int Items()
    {
        const std::string file = LocalFile();
        int n = 0;
        for (size_t at = file.find("<item "); at != std::string::npos; at = file.find("<item ", at + 1))
            ++n;
        return n;
    }
};

TEST(DeviceListCopyWithoutMemory, TheFileListsTheOldListOrTheNewOneWhole)
{
    for (uint64_t n = 1;; ++n) {
        uint64_t failed = 0;
        const int items = DeviceListRun().Try(n, failed);
        ASSERT_TRUE(items == 2 || items == 3) << "allocation " << n << ": " << items << " items";
        if (failed == 0)
            break; // a whole run without a failed allocation: every one was tried
    }
}

} // namespace
