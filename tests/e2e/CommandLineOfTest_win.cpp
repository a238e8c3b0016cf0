// The command line a shared installation's host gives the user's copy of
// it: the system splits it back into the very arguments.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "HostChildProcess.h"

namespace {

// When the system cannot split the line, argv is null, the loop is skipped and the empty result
// fails the comparison. The strings are copied before LocalFree, which releases the pointer array
// and its strings as one block.
std::vector<std::wstring> SplitBack(const std::wstring& line)
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> args;
    for (int i = 0; argv && i < count; ++i)
        args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::wstring> args;
};

void PrintTo(const ArgumentsCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineOf : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineOf, SplitsBackIntoTheSameArguments)
{
    // Windows splits the first word by simpler rules than the rest, without backslash escapes, so
    // a program path containing a blank stands in front as in a real command line.
    std::vector<std::wstring> args = {L"C:\\Users\\ACME User\\AppData\\Local\\devmgr-host\\devmgr-host.exe"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const std::wstring line = platform::CommandLineOf(args);
    EXPECT_EQ(SplitBack(line), args) << std::string(line.begin(), line.end());
}

// Backslashes matter only ahead of a quote: "C:\dir with space\" needs its last one doubled, or it
// would escape the closing quote and swallow the next argument. An empty argument survives only
// when quoted.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineOf,
    ::testing::Values(ArgumentsCase{"None", {}}, ArgumentsCase{"Plain", {L"--check", L"C:\\acme\\one-modem.json"}},
                      ArgumentsCase{"Blanks", {L"", L"two  spaces", L"tab\there", L" lead", L"trail "}},
                      ArgumentsCase{"Quotes", {L"say \"hi\"", L"\"", L"\"\"", L"a\\\"b", L"a\\\\\"b"}},
                      ArgumentsCase{"Backslashes",
                                    {L"C:\\dir with space\\", L"C:\\dir\\\\", L"\\\\server\\share\\", L"end\\"}},
                      ArgumentsCase{"Unicode", {L"--settings=C:\\ACME K300\\s.ini", L"caf\u00e9 \u4e2d\u6587", L"-J"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

} // namespace
#endif
