/*
 * Checks that debug text reaches a sink only while one is set, and that a null string adds
 * nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/DebugOutput.h"

TEST(DebugOutput, SilentByDefaultAndReadableThroughASink)
{
    platform::OutputDebugStringW(L"nobody listens");
    std::vector<std::wstring> seen;
    platform::SetDebugOutputSink([&](const std::wstring& text) {
        seen.push_back(text);
        // Without this condition the nested write would call the sink again without end.
        if (seen.size() == 1)
            platform::OutputDebugStringW(L"again"); // a sink may write itself
    });
    platform::OutputDebugStringW(L"first");
    platform::OutputDebugStringW(nullptr);
    platform::SetDebugOutputSink(nullptr);
    platform::OutputDebugStringW(L"after");
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"first", L"again"}));
}
