// The manual page and the bash completion name every command of the table
// and every option of --help, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "CommandTable.h"
#include "E2eInstall.h"

using namespace e2e;

namespace {

using Names = std::set<std::string>;

std::string ReadShared(const char* name)
{
    std::ifstream in(std::string(DMP_E2E_HOST_SHARE) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of the manual page under a section heading (.SH NAME).
std::string Section(const std::string& page, const std::string& heading)
{
    const size_t start = page.find(".SH " + heading + "\n");
    if (start == std::string::npos)
        return std::string();
    const size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first word of each entry (the line after .TP) of a section, its
// groff escapes undone.
Names EntryNames(const std::string& section)
{
    Names names;
    const std::regex entry("\\.TP\n\\.B[IR]? ([^ \n]+)");
    for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it)
        names.insert(std::regex_replace((*it)[1].str(), std::regex("\\\\-"), "-"));
    return names;
}

// The options (-x, --name) in the text, groff escapes undone.
Names Options(const std::string& text)
{
    const std::string plain = std::regex_replace(text, std::regex("\\\\-"), "-");
    Names names;
    const std::regex option("(^|[\\s,\"])(--?[a-zA-Z][a-z-]*)");
    for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it)
        names.insert((*it)[2].str());
    return names;
}

Names HelpOptions()
{
    CInstall install;
    const RunResult run = install.Run({"--help"}, std::string(), false);
    EXPECT_EQ(run.nExit, 0);
    // Windows' text-mode output ends its lines with "\r\n".
    const std::string out = std::regex_replace(run.strOut, std::regex("\r"), "");
    // The option lines of --help: between "Options:" and the first blank line.
    const size_t start = out.find("Options:\n");
    EXPECT_NE(start, std::string::npos) << out;
    if (start == std::string::npos)
        return Names();
    const size_t end = out.find("\n\n", start);
    std::string lines;
    std::istringstream in(out.substr(start, end - start));
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 3, "  -") == 0)
            lines += line.substr(0, line.find("  ", 2)) + "\n"; // the names, not the description
    }
    return Options(lines);
}

} // namespace

TEST(ManualInStep, ManualPageListsEveryCommand)
{
    const std::string page = ReadShared("devmgr-host.1");
    ASSERT_FALSE(page.empty()) << DMP_E2E_HOST_SHARE;
    Names table;
    for (const emuscenario::CommandInfo& info : emuscenario::CommandTable())
        table.insert(info.pszName);
    EXPECT_EQ(EntryNames(Section(page, "COMMANDS")), table);
}

TEST(ManualInStep, ManualPageAndCompletionListEveryOption)
{
    const Names help = HelpOptions();
    for (const char* option : {"--help", "-h", "--json", "-J", "--key-value", "-K", "--interactive", "-i"})
        EXPECT_EQ(help.count(option), 1u) << option;
    const std::string page = ReadShared("devmgr-host.1");
    std::string entries;
    const std::string options = Section(page, "OPTIONS");
    const std::regex entry("\\.TP\n([^\n]+)");
    for (std::sregex_iterator it(options.begin(), options.end(), entry), end; it != end; ++it)
        entries += " " + (*it)[1].str();
    EXPECT_EQ(Options(entries), help);
    // The words the bash completion offers for "-".
    const std::string completion = ReadShared("devmgr-host.bash");
    std::smatch words;
    ASSERT_TRUE(std::regex_search(completion, words, std::regex("options=\"([^\"]*)\"")));
    EXPECT_EQ(Options(" " + words[1].str()), help);
}

#ifndef _WIN32
// The completion function as bash calls it: the options, and scenario files.
TEST(ManualInStep, BashCompletesOptionsAndScenarios)
{
    CInstall install;
    install.Write("one.json", "{}");
    install.Write("notes.txt", "");
    const struct {
        const char* pszWords;
        const char* pszReply;
    } cases[] = {
        {"devmgr-host --ke", "--key-value --keep"}, // in the order of --help
        {"devmgr-host -K on", "one.json"},
        {"devmgr-host --script no", "notes.txt"},
        {"devmgr-host --timeout ", ""},
    };
    for (const auto& c : cases) {
        const std::string command = "cd '" + install.Dir() + "' && bash -c 'source \"" + DMP_E2E_HOST_SHARE +
                                    "/devmgr-host.bash\"; COMP_WORDS=(" + c.pszWords +
                                    (c.pszWords[strlen(c.pszWords) - 1] == ' ' ? "\"\"" : "") +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _devmgr_host; echo \"${COMPREPLY[*]}\"'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512] = {};
        const size_t n = fread(buffer, 1, sizeof(buffer) - 1, pipe);
        pclose(pipe);
        EXPECT_EQ(std::string(buffer, n), std::string(c.pszReply) + "\n") << c.pszWords;
    }
}
#endif
