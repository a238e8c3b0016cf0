// Numbers of physical devices from device instance ids.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DeviceArrivalReset.h"
#include "DeviceLookup.h"
#include "DeviceMgrImpl.h"

namespace {

class PhysicalDeviceNumber : public ::testing::Test {
protected:
    void SetUp() override { ResetDeviceArrivalStateForTest(); }
    void TearDown() override { ResetDeviceArrivalStateForTest(); }
    static int Number(const std::wstring& id) { return GetPhysicalDeviceNumber(id.c_str()); }
};

// One row of the table. Rows run in order on one shared key list, so adding, removing or moving a
// row that brings in a new key changes the numbers expected further down.
struct IdCase {
    const char* name;
    std::wstring id;
    int expected; // on a fresh key list, after the ids of the earlier cases
};

} // namespace

// The key is the text between the last backslash and the last & of the id: "A\key&1" gives "key".
// A new key takes the next free number and a known one gets its old number. Ids without a key give
// 0 and use up no number, so the one-character key gets 5 although several zero rows stand between
// it and number 4.
TEST_F(PhysicalDeviceNumber, TableOfIds)
{
    const std::vector<IdCase> cases = {
        // Functions of one composite device share the parent prefix.
        {"port function", L"USB\\VID_ACE5&PID_1001&MI_00\\6&2A3B4C&0&0000", 1},
        {"network function", L"USB\\VID_ACE5&PID_1001&MI_02\\6&2A3B4C&0&0002", 1},
        {"same key, other class", L"ROOT\\NET\\6&2A3B4C&0&0005", 1},
        {"differs only after the last &", L"X\\6&2A3B4C&0&", 1},
        {"a new key", L"USB\\VID_ACE5&PID_1001&MI_00\\6&11111&0&0000", 2},
        {"keys compare with letter case", L"USB\\VID_ACE5&PID_1001&MI_00\\6&2a3b4c&0&0000", 3},
        {"the first key again", L"USB\\X\\6&2A3B4C&0&9", 1},
        {"a key without its own &", L"A\\key&1", 4},
        {"no backslash", L"6&2A3B4C&0&0000", 0},
        {"no &", L"USB\\VID_ACE5\\5", 0},
        {"& only before the backslash", L"USB\\VID&PID\\0000", 0},
        {"nothing between", L"USB\\VID_1\\&0000", 0},
        {"nothing at all", L"", 0},
        {"only the separators", L"\\&", 0},
        {"& then backslash", L"&\\", 0},
        {"trailing backslash", L"A&B\\", 0},
        {"backslash right before the last &", L"A\\B\\&", 0},
        {"one-character key", L"\\k&", 5},
        {"a code point with no narrow form", std::wstring(L"USB\\") + wchar_t(0x110000) + L"&0", 0},
        {"a non-ASCII key", L"USB\\\u00e9t\u00e9&0", 6},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Number(c.id), c.expected);
    }
}

TEST_F(PhysicalDeviceNumber, NullIdHasNoNumber)
{
    EXPECT_EQ(GetPhysicalDeviceNumber(nullptr), 0);
}

// Length must neither cut nor merge keys: the two long keys differ in their final x alone and
// still get 1 and 2. The ids made of one repeated separator have no key, so the last id, with key
// "a", gets 3.
TEST_F(PhysicalDeviceNumber, VeryLongIds)
{
    const std::wstring longKey(100000, L'k');
    EXPECT_EQ(Number(L"USB\\" + longKey + L"&0"), 1);
    EXPECT_EQ(Number(L"ROOT\\" + longKey + L"&1"), 1);
    EXPECT_EQ(Number(L"ROOT\\" + longKey + L"x&1"), 2);
    EXPECT_EQ(Number(std::wstring(200000, L'\\')), 0);
    EXPECT_EQ(Number(std::wstring(200000, L'&')), 0);
    EXPECT_EQ(Number(std::wstring(200000, L'&') + L"\\a&"), 3);
}

TEST_F(PhysicalDeviceNumber, NumbersStayValidAsTheListGrows)
{
    std::vector<int> first;
    for (int i = 0; i < 300; ++i)
        first.push_back(Number(L"USB\\VID\\key" + std::to_wstring(i) + L"&0"));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(first[static_cast<size_t>(i)], i + 1);
        // Another prefix and another tail around the same key must find the number given in the
        // first pass, so growth to 300 keys has moved nothing.
        EXPECT_EQ(Number(L"NET\\key" + std::to_wstring(i) + L"&7"), i + 1);
    }
}

TEST_F(PhysicalDeviceNumber, ThreadsSeeOneNumberPerKey)
{
    constexpr int kThreads = 6;
    constexpr int kKeys = 50;
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kKeys));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Each thread walks the keys in its own order.
                const int key = (k + t * 7) % kKeys;
                const std::wstring id = L"USB\\X\\" + std::to_wstring(key) + L"&" + std::to_wstring(t);
                seen[static_cast<size_t>(t)][static_cast<size_t>(key)] = GetPhysicalDeviceNumber(id.c_str());
            }
        });
    for (std::thread& th : threads)
        th.join();
    std::vector<bool> used(kKeys + 1, false);
    for (int k = 0; k < kKeys; ++k) {
        const int n = seen[0][static_cast<size_t>(k)];
        ASSERT_GE(n, 1);
        ASSERT_LE(n, kKeys);
        EXPECT_FALSE(used[static_cast<size_t>(n)]);
        used[static_cast<size_t>(n)] = true;
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(k)], n);
    }
}
