// The companion tools as a user meets them first: their version, and what
// they say to a command line they do not understand.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/FileVersion.h"
#include "support/ToolRun.h"

namespace
{
std::wstring BesideTest(const wchar_t* name)
{
    wchar_t sz[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring path = sz;
    // Keeps the folder with its trailing backslash, then appends the name.
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::string WithoutCarriageReturns(std::string text)
{
    // Output written with CRLF line ends then compares equal to an expected text using only \n.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

const wchar_t* const TOOLS[] = {L"tovilog.exe", L"tovisim.exe"};
}

TEST(ToolVersion, VersionResourceAndVersionSwitchAgree)
{
    for (const wchar_t* tool : TOOLS)
    {
        // Drops the four characters of ".exe": "tovilog.exe" gives "tovilog".
        const std::wstring name(tool, wcslen(tool) - 4);
        // Copying each wide character into a char is right only because these names are ASCII.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        WORD parts[4] = {};
        ASSERT_TRUE(ReadFileVersion(BesideTest(tool).c_str(), parts)) << "no version resource";
        EXPECT_EQ(1, parts[0]);
        EXPECT_EQ(0, parts[1]);
        EXPECT_EQ(1312, parts[2]);
        EXPECT_EQ(0, parts[3]);

        ToolResult result = RunTool(tool, L"--version");
        EXPECT_EQ(0, result.nExit);
        // The version the switch prints must match the version resource read just above.
        EXPECT_EQ(std::string(name.begin(), name.end()) + " 1.0.1312.0\n", WithoutCarriageReturns(result.out));
        EXPECT_EQ("", result.err);
    }
}

TEST(ToolVersion, BadArgumentsGetTheUsageOnTheErrorOutputOnly)
{
    struct Case
    {
        const wchar_t* tool;
        const wchar_t* arguments;
        const char* reason;  // in the error output, before the usage
    };
    const Case cases[] = {
        {L"tovilog.exe", L"", "no command given"},
        {L"tovilog.exe", L"frobnicate", "unknown command frobnicate"},
        {L"tovisim.exe", L"frobnicate", "unknown command frobnicate"},
        {L"tovisim.exe", L"--bogus 1 show", "unknown option --bogus"},
    };
    for (const Case& c : cases)
    {
        const std::wstring command = std::wstring(c.tool) + L" " + c.arguments;
        SCOPED_TRACE(std::string(command.begin(), command.end()));
        ToolResult result = RunTool(c.tool, c.arguments);
        // Every case expects exit code 2 and nothing at all on standard output.
        EXPECT_EQ(2, result.nExit);
        EXPECT_EQ("", result.out) << "a mistake must not put the usage where a result was expected";
        const size_t reason = result.err.find(c.reason);
        // "sage: " matches both "Usage: " and "usage: ".
        const size_t usage = result.err.find("sage: ");
        EXPECT_NE(std::string::npos, reason) << result.err;
        EXPECT_NE(std::string::npos, usage) << result.err;
        // The reason must come before the usage within the same error output.
        EXPECT_LT(reason, usage) << result.err;
    }

    // Asked for, the usage is the result.
    ToolResult help = RunTool(L"tovilog.exe", L"help");
    EXPECT_EQ(0, help.nExit);
    EXPECT_NE(std::string::npos, help.out.find("Usage: tovilog"));
    EXPECT_EQ("", help.err);
}
