// The list of reported devices and its cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DeviceInfoList.h"

TEST(DeviceInfo, EmptyList)
{
    CDeviceInfo info;
    EXPECT_EQ(info.GetCount(), 0);
    EXPECT_FALSE(info.MoveFirst());
    // Readers off the list answer empty values and never read outside it.
    EXPECT_STREQ(info.GetDeviceId(), "");
    EXPECT_EQ(info.GetPort(), 0);
    EXPECT_EQ(info.GetExtra(), 0);
    EXPECT_FALSE(info.MoveNext());
    EXPECT_STREQ(info.GetDeviceId(), "");
}

TEST(DeviceInfo, WalkInInsertionOrder)
{
    CDeviceInfo info;
    info.AddDevice("one", 3, 30);
    info.AddDevice("two", 4, 40);
    info.AddDevice("three", 3, 50); // duplicates are kept
    ASSERT_EQ(info.GetCount(), 3);
    std::vector<std::string> ids;
    std::vector<int> ports, extras;
    // MoveFirst and MoveNext return whether the cursor stands on an entry, so the body runs 3
    // times and the loop stops on the false that follows "three".
    for (bool more = info.MoveFirst(); more; more = info.MoveNext()) {
        ids.push_back(info.GetDeviceId());
        ports.push_back(info.GetPort());
        extras.push_back(info.GetExtra());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(ports, (std::vector<int>{3, 4, 3}));
    EXPECT_EQ(extras, (std::vector<int>{30, 40, 50}));
    // Past the end the cursor stays past the end.
    EXPECT_FALSE(info.MoveNext());
    EXPECT_STREQ(info.GetDeviceId(), "");
    EXPECT_TRUE(info.MoveFirst());
    EXPECT_STREQ(info.GetDeviceId(), "one");
}

TEST(DeviceInfo, OneEntry)
{
    CDeviceInfo info;
    info.AddDevice("only", 1, 2);
    EXPECT_TRUE(info.MoveFirst());
    EXPECT_FALSE(info.MoveNext());
}

TEST(DeviceInfo, ClearKeepsTheCursor)
{
    CDeviceInfo info;
    info.AddDevice("a", 1, 0);
    info.AddDevice("b", 2, 0);
    ASSERT_TRUE(info.MoveFirst());
    ASSERT_TRUE(info.MoveNext()); // cursor 1
    // Clear drops the entries but not the position: cursor 1 lies outside the empty list and
    // becomes valid again once two new entries exist.
    info.Clear();
    EXPECT_EQ(info.GetCount(), 0);
    EXPECT_FALSE(info.MoveFirst()); // empty: cursor unchanged
    info.AddDevice("c", 5, 0);
    info.AddDevice("d", 6, 0);
    // Without MoveFirst the cursor still stands on entry 1.
    EXPECT_STREQ(info.GetDeviceId(), "d");
    EXPECT_TRUE(info.MoveFirst());
    EXPECT_STREQ(info.GetDeviceId(), "c");
}

TEST(DeviceInfo, IdentifiersAreCopied)
{
    CDeviceInfo info;
    char buffer[128];
    // 127 characters and the terminator fill the buffer. Overwriting it with 'y' after AddDevice
    // shows that the list keeps its own copy rather than the caller's pointer.
    std::memset(buffer, 'x', 127);
    buffer[127] = '\0';
    info.AddDevice(buffer, 1, 0);
    std::memset(buffer, 'y', 127);
    // A null identifier is stored as an empty string; the entry still counts and keeps its port.
    info.AddDevice(nullptr, 2, 0);
    ASSERT_TRUE(info.MoveFirst());
    EXPECT_EQ(std::string(info.GetDeviceId()), std::string(127, 'x'));
    ASSERT_TRUE(info.MoveNext());
    EXPECT_STREQ(info.GetDeviceId(), "");
    EXPECT_EQ(info.GetPort(), 2);
}

TEST(DeviceInfo, CursorCannotOverflow)
{
    CDeviceInfo info;
    info.AddDevice("a", 1, 0);
    // Even the first MoveNext leaves the one-entry list, and the nine that follow must not bring
    // the cursor back onto it, so the port read is the off-list 0 and not 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(info.MoveNext());
    EXPECT_EQ(info.GetPort(), 0);
}

TEST(DeviceInfo, EachOperationIsAtomic)
{
    CDeviceInfo info;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&info, t] {
            // The threads share one cursor, so what the readers return depends on timing and is
            // ignored; they are there to run against AddDevice.
            for (int i = 0; i < 200; ++i) {
                info.AddDevice("dev", t, i);
                info.MoveFirst();
                info.GetPort();
                info.GetExtra();
                info.MoveNext();
                info.GetCount();
            }
        });
    for (auto& w : workers)
        w.join();
    // 4 threads x 200 additions; a lost insertion would make the count smaller.
    EXPECT_EQ(info.GetCount(), 800);
}
