/*
 * Tests the trace writer through a real file: records go in through the pointer that instance
 * returns, and the file is then read back line by line and cut into blank-separated fields. A
 * second test requires tracing to a path in a missing directory to return normally, and instance
 * to answer non-null for a null path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeDetectDev.h" // FakeInstallDir
#include "Platform/Trace.h"

namespace {
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(Trace, AppendsOneLinePerRecord)
{
    testsupport::FakeInstallDir dir(false);
    const std::string path = dir.Path() + "trace.log";
    CMorvekTrace* trace = CMorvekTrace::instance(path.c_str());
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(CMorvekTrace::instance(path.c_str()), trace);
    EXPECT_EQ(trace->FileName(), path);
    trace->Traceout(4, "OnDeviceEvent", "DeviceMgrPlugin\\DeviceMgrImpl", 120, "OnDeviceEvent enter");
    // Both the line feed and the carriage return must come out as a blank; otherwise this record
    // would spread over two lines and the count of 3 below would fail.
    trace->Traceout(1, "DeviceChang", "file", 7, "two\nlines\r");
    // Null texts still make a record, the third line.
    trace->Traceout(2, nullptr, nullptr, 0, nullptr);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    // time (date and clock), level, module, file, line, message
    std::istringstream first(lines[0]);
    std::string date, time, level, module, file, line, message;
    first >> date >> time >> level >> module >> file >> line;
    std::getline(first >> std::ws, message);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(time.size(), 8u);
    EXPECT_EQ(level, "4");
    EXPECT_EQ(module, "OnDeviceEvent");
    EXPECT_EQ(file, "DeviceMgrPlugin\\DeviceMgrImpl");
    EXPECT_EQ(line, "120");
    EXPECT_EQ(message, "OnDeviceEvent enter");
    EXPECT_NE(lines[1].find(" 1 DeviceChang file 7 two lines "), std::string::npos) << lines[1];
}

TEST(Trace, UnwritableFileIsIgnored)
{
    CMorvekTrace* trace = CMorvekTrace::instance("/nonexistent-dir/trace.log");
    trace->Traceout(1, "m", "f", 1, "lost");
    EXPECT_NE(CMorvekTrace::instance(nullptr), nullptr);
}
