// A notify lookup of the multi-device manager that answers a service of
// another type: no notice, and the reference taken is given back once.
#include "MultiFixture.h"

using namespace multitest;
namespace boundary = testsupport::boundary;

TEST_F(MultiTest, RefusedDeviceGivesBackANotifyServiceOfTheWrongTypeOnce)
{
    RaiseList({Product("A1010", 3)});
    subscriber.answer = [](int event) {
        return event == boundary::kMultiEventBeforeApply ? boundary::kMultiAnswerRefuse : 0;
    };
    host.notifyAnswersWrongType = true;
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(host.wrongService.Acquired(), 1);
    EXPECT_EQ(host.wrongService.Released(), 1);
    EXPECT_TRUE(NotifyCodes().empty());
    EXPECT_EQ(LogCount(2, "Not found NotifyServicePlugin"), 1);
    EXPECT_EQ(Activated(), std::vector<std::string>{"A1010"});
}

TEST_F(MultiTest, ChoiceNeededGivesBackANotifyServiceOfTheWrongTypeOnce)
{
    host.notifyAnswersWrongType = true;
    RaiseList({Product("A1010", 3), Product("K7070", 5)});
    EXPECT_EQ(host.wrongService.Acquired(), 1);
    EXPECT_EQ(host.wrongService.Released(), 1);
    EXPECT_TRUE(NotifyCodes().empty());
    EXPECT_EQ(LogCount(2, "Not found NotifyServicePlugin"), 0); // silent on this path
    EXPECT_TRUE(Activated().empty());
}
