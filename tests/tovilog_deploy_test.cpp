// "tovilog run", as a deployment tool starts it: the program beside tovilog
// runs with the given switches against the simulated modem, and the run's
// log, verdict and exit code come back.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "DeploymentRun.h"
#include "platform/Handles.h"
#include "support/ProgramRun.h"
#include "support/SimModem.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "support/ToolRun.h"

using nlohmann::json;

namespace
{
const wchar_t* const SETTINGS_KEY = L"Software\\Velmora Inc\\QDL";
const wchar_t* const GENERAL_KEY = L"Software\\DiroDuzUvevo";
const wchar_t* const PROGRAM_KEY = L"Software\\DiroDuzUvevo\\ToviImgMgr";
// The settings key is prepared and kept in both registry views.
const REGSAM VIEWS[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
// The runs here pass "--timeout 60": tovilog ends a run that hangs itself,
// well before the tool's own limit, so a hang shows in its output.
const DWORD TOOL_TIMEOUT_MS = 90000;

std::wstring Quoted(const std::wstring& path)
{
    // Keeps a path with spaces as one argument on the tool's command line.
    return L"\"" + path + L"\"";
}

std::string Ansi(const std::wstring& text)
{
    // Narrows each character on its own, so it is right only for ASCII text.
    return std::string(text.begin(), text.end());
}

std::wstring MachineName()
{
    wchar_t sz[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    EXPECT_TRUE(::GetComputerNameW(sz, &n));
    // GetComputerNameW takes the buffer size in n and leaves the name's length there.
    return std::wstring(sz, n);
}

// A modem running folder 6, the settings key fresh in both views, the
// download service's event held, the log written to its default place, and
// no log left from another run.
class TovilogDeployTest : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the snapshots have already removed the settings
    // key and CreateKey makes it anew, empty, in each view.
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Loaded());
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        ASSERT_EQ(0u, m_sim.SetResetDelay(0));
        for (REGSAM view : VIEWS)
            ASSERT_TRUE(TestRegistry::CreateKey(HKEY_LOCAL_MACHINE, SETTINGS_KEY, view));
        // The auto-reset event starts unsignaled and stays open in m_hServiceEvent for the whole
        // test.
        m_hServiceEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, L"Global\\QDL_STATUS_CHANGE_EVENT"));
        ASSERT_TRUE(m_hServiceEvent.valid());
        // The guards recorded these values when constructed; deleting them now leaves them unset
        // for the test, and the guards put the old values back afterwards.
        m_outputGeneral.Delete();
        m_outputProgram.Delete();
        m_encrypt.Delete();
        // Deleted before each test, so a log found afterwards was written during this test.
        m_log = ProgramLogPath();
        ASSERT_FALSE(m_log.empty());
        ::DeleteFileW(m_log.c_str());
    }

    ToolResult RunTovilog(const std::wstring& arguments) { return RunTool(L"tovilog.exe", arguments, TOOL_TIMEOUT_MS); }

    CSimModem m_sim;
    // Members are destroyed in reverse order: the value guards restore first, then these two
    // snapshots, then the simulated modem.
    CRegistrySnapshot m_settings32{HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_WOW64_32KEY};
    CRegistrySnapshot m_settings64{HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_WOW64_64KEY};
    CRegValueGuard m_outputGeneral{HKEY_CURRENT_USER, GENERAL_KEY, L"OutputToFile"};
    CRegValueGuard m_outputProgram{HKEY_CURRENT_USER, PROGRAM_KEY, L"OutputToFile"};
    CRegValueGuard m_encrypt{HKEY_CURRENT_USER, L"Software\\Velmora Inc", L"enable encrypt"};
    CHandle m_hServiceEvent;
    std::wstring m_log;
};
}

TEST_F(TovilogDeployTest, RunsTheProgramAndCopiesItsLogAndVerdictUnderTheMachineName)
{
    const std::wstring copies = m_sim.MakeTempFolder(L"collected");
    // Everything after -- goes to the program; --log-copy names the folder that receives the
    // copies.
    ToolResult result = RunTovilog(L"run --timeout 60 --log-copy " + Quoted(copies) +
                                   L" -- -FWUPDATE FORCE -DEFAULTIMAGE 3");
    // -1 is RunTool's mark for a tool it had to end after TOOL_TIMEOUT_MS.
    ASSERT_NE(-1, result.nExit) << "tovilog run did not end";
    EXPECT_NE(std::string::npos, result.out.find("ToviImgMgr.exe -FWUPDATE FORCE -DEFAULTIMAGE 3")) << result.out;
    ASSERT_NE(std::string::npos, result.out.find("Ended:    by itself, exit status 0")) << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("Log:      " + Ansi(m_log))) << result.out;

    // The program beside tovilog did the work, and its log is this run's.
    const std::string log = ReadFileBytes(m_log);
    EXPECT_NE(std::string::npos, log.find("Command line options: -FWUPDATE FORCE -DEFAULTIMAGE 3"));
    EXPECT_NE(std::string::npos, log.find("Log Ended"));

    // The copies go into a subfolder named for this machine.
    const std::wstring folder = copies + L"\\" + MachineName();
    // The copied log must match the log byte for byte.
    EXPECT_EQ(log, ReadFileBytes(folder + L"\\ToviImgMgr.txt"));
    const std::string verdictFile = ReadFileBytes(folder + L"\\ToviImgMgr.verdict.json");
    ASSERT_FALSE(verdictFile.empty());
    // The only newline is the last byte, so the verdict file is a single line ending in a newline;
    // no newline gives npos and fails.
    EXPECT_EQ(verdictFile.find('\n'), verdictFile.size() - 1) << "one JSON line";
    // With exceptions off, a parse error yields a discarded value instead of throwing, which the
    // next assertion catches.
    json verdict = json::parse(verdictFile, nullptr, false);
    ASSERT_FALSE(verdict.is_discarded()) << verdictFile;
    EXPECT_EQ(Ansi(MachineName()), verdict["machine"].get<std::string>());
    EXPECT_EQ("ToviImgMgr.txt", verdict["log"].get<std::string>());
    EXPECT_FALSE(verdict["timedOut"].get<bool>());
    EXPECT_EQ(CHECK_SUCCESS, result.nExit) << result.out;
    // The tool's exit code must equal the verdict's exitCode, and the printed verdict its verdict
    // field.
    EXPECT_EQ(result.nExit, verdict["exitCode"].get<long>()) << "the exit code is the verdict's";
    EXPECT_NE(std::string::npos, result.out.find("Verdict:  " + verdict["verdict"].get<std::string>())) << result.out;
}

TEST_F(TovilogDeployTest, ExitCodesFollowTheVerdictOfTheRun)
{
    struct Case
    {
        const char* name;
        const char* entryPoint;  // answers with the code from the first call on
        ULONG ulCode;
        long nExit;
    };
    const Case cases[] = {
        {"a modem that cannot be reached", "QCWWANConnect", 6, CHECK_RETRY},
        {"an upgrade the modem refuses", "UpgradeFirmware3k", 112, CHECK_FAILED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case creates the modem again before setting its own fault.
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        ASSERT_EQ(0u, m_sim.SetResetDelay(0));
        ASSERT_EQ(0u, m_sim.SetFault(c.entryPoint, c.ulCode, 1000));
        ToolResult result = RunTovilog(L"run --timeout 60 -- -FWUPDATE FORCE -DEFAULTIMAGE 3");
        EXPECT_EQ(c.nExit, result.nExit) << result.out << result.err;
        // Both cases report a failed verdict; only the exit code tells a retry from a failure.
        EXPECT_NE(std::string::npos, result.out.find("Verdict:  failed")) << result.out;
    }
}

TEST_F(TovilogDeployTest, RunsWithoutALogToJudgeAreIncomplete)
{
    struct Case
    {
        const char* name;
        const wchar_t* arguments;
        bool bNoLogFile;      // the trace settings keep the program from writing its log
        const char* error;    // in the error output
        const char* verdict;  // in the output
    };
    const Case cases[] = {
        {"a run that does not end in time", L"run --timeout 2 -- -DOWNLOADALL", false,
         "ToviImgMgr did not end within 2 s (--timeout): ended it", "Verdict:  incomplete: the run was ended"},
        {"a run that writes no log", L"run --timeout 60 -- -FWUPDATE AUTO", true,
         "this run wrote no log where the program keeps it", "Verdict:  incomplete: this run wrote no log"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::DeleteFileW(m_log.c_str());
        // The second case sets OutputToFile to 0 under the general key; the first deletes the
        // value so the program writes its log as usual.
        if (c.bNoLogFile)
        {
            m_outputGeneral.SetDword(0);
            // An earlier run's log stays where it was: it is not this run's.
            CFileHandle earlier(::CreateFileW(m_log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD dwWritten = 0;
            // 9 is the byte length of the text written.
            ASSERT_TRUE(earlier && ::WriteFile(earlier.get(), "earlier\r\n", 9, &dwWritten, nullptr));
        }
        else
            m_outputGeneral.Delete();
        const DWORD dwStart = ::GetTickCount();
        ToolResult result = RunTovilog(c.arguments);
        EXPECT_EQ(DeploymentRun::kExitIncomplete, result.nExit) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.error)) << result.err;
        EXPECT_NE(std::string::npos, result.out.find(c.verdict)) << result.out;
        // Unsigned subtraction gives the elapsed ticks even if the counter wraps between the two
        // reads.
        EXPECT_LT(::GetTickCount() - dwStart, 30000u) << "the time limit did not end the run";
    }
    // Clears the value the last case set; the guard's destructor then restores the original.
    m_outputGeneral.Delete();
}

TEST_F(TovilogDeployTest, NothingRunsWithoutTheProgramOrWithBadArguments)
{
    // tovilog copied alone into a folder: no program beside it.
    const std::wstring lonely = m_sim.MakeTempFolder(L"lonely") + L"\\tovilog.exe";
    // FALSE lets the copy overwrite a file already at that path.
    ASSERT_TRUE(::CopyFileW((TestProgramFolder() + L"\\tovilog.exe").c_str(), lonely.c_str(), FALSE));
    ToolResult missing = RunTool(lonely, L"run -- -FWUPDATE AUTO", TOOL_TIMEOUT_MS);
    EXPECT_EQ(DeploymentRun::kExitProgramMissing, missing.nExit);
    EXPECT_NE(std::string::npos, missing.err.find("there is no ToviImgMgr.exe beside tovilog")) << missing.err;
    ::DeleteFileW(lonely.c_str());

    const wchar_t* const badArguments[] = {
        L"run",                 // no switches at all
        L"run --",              // none after --
        L"run -FWUPDATE AUTO",  // no --
        L"run --timeout 0 -- -FWUPDATE AUTO",
        L"run --timeout ten -- -FWUPDATE AUTO",
        L"run --log-copy -- -FWUPDATE AUTO",  // the folder is missing
        L"run --bogus -- -FWUPDATE AUTO",
    };
    // Each malformed command line must be refused with the bad-arguments code and the run usage on
    // the error output.
    for (const wchar_t* arguments : badArguments)
    {
        SCOPED_TRACE(Ansi(arguments));
        ToolResult result = RunTovilog(arguments);
        EXPECT_EQ(DeploymentRun::kExitBadArguments, result.nExit) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("usage: tovilog run")) << result.err;
    }
    // SetUp deleted the log, so finding it now would mean one of these runs started the program.
    EXPECT_FALSE(FileExists(m_log)) << "the program ran although nothing was to run";
}

// A plain test without the fixture, so it runs with no simulated modem and no registry setup.
TEST(TovilogPath, NamesTheSystemAccountsLog)
{
    ToolResult result = RunTool(L"tovilog.exe", L"path");
    EXPECT_EQ(0, result.nExit);
    EXPECT_NE(std::string::npos,
              result.out.find("\\config\\systemprofile\\AppData\\Roaming\\Velmora\\Logs\\ToviImgMgr.txt"))
        << result.out;
}
