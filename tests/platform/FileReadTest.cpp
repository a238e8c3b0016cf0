// Whole-file reads into a string the caller passes again and again: the
// bytes are the file's whatever the string held before, and an answer other
// than kRead leaves it empty.
#include <gtest/gtest.h>

#include <string>

#include "FakeInstallDir.h"
#include "Platform/FileRead.h"

namespace {

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7) % 26);
    return text;
}

} // namespace

TEST(FileRead, AReusedBufferHoldsExactlyTheFile)
{
    testsupport::FakeInstallDir dir(false);
    const std::string path = dir.Path() + "file.bin";
    // Sizes around the first read (the size plus one) and its growth (16 KiB),
    // one after another into the same string, larger and smaller by turns.
    const size_t sizes[] = {0, 1, 100000, 2, 16384, 16385, 0, 40000, 39999, 3 * 1024 * 1024, 17};
    std::string bytes = "left over from before";
    for (size_t size : sizes) {
        const std::string text = Pattern(size);
        dir.WriteFile("file.bin", text);
        ASSERT_EQ(platform::ReadRegularFile(path, bytes), platform::FileReadStatus::kRead) << size;
        EXPECT_EQ(bytes.size(), size);
        EXPECT_TRUE(bytes == text) << size;
    }
}

TEST(FileRead, AnswersOtherThanReadEmptyTheBuffer)
{
    testsupport::FakeInstallDir dir(false);
    dir.WriteFile("file.bin", "<plixadoc/>");
    dir.WriteFile("folder/inside", "x");
    dir.WriteFile("big.bin", std::string(4194305, 'x'));
    const struct {
        const char* name;
        platform::FileReadStatus status;
    } cases[] = {{"missing.bin", platform::FileReadStatus::kMissing},
                 {"folder", platform::FileReadStatus::kNotRegular},
                 {"big.bin", platform::FileReadStatus::kTooLarge},
                 {"", platform::FileReadStatus::kMissing}};
    for (const auto& c : cases) {
        std::string bytes;
        ASSERT_EQ(platform::ReadRegularFile(dir.Path() + "file.bin", bytes), platform::FileReadStatus::kRead);
        ASSERT_EQ(bytes, "<plixadoc/>");
        EXPECT_EQ(platform::ReadRegularFile(c.name[0] ? dir.Path() + c.name : std::string(), bytes), c.status)
            << c.name;
        EXPECT_EQ(bytes, "") << c.name;
    }
}

#ifndef _WIN32
// Files of /proc report a size of 0 and hold more: what is read until the
// end counts.
TEST(FileRead, AFileLongerThanItsReportedSizeIsReadToItsEnd)
{
    std::string bytes(100, 'x');
    ASSERT_EQ(platform::ReadRegularFile("/proc/self/status", bytes), platform::FileReadStatus::kRead);
    EXPECT_EQ(bytes.compare(0, 5, "Name:"), 0);
    EXPECT_NE(bytes.find("\nPid:"), std::string::npos);
    EXPECT_EQ(bytes.back(), '\n');
}
#endif
