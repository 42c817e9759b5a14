// tovilog's verdict on runs of the real ToviImgMgr.exe against the simulated
// modem, one run per situation a notebook can be in: the outcome and reason
// the summary gives, the exit code of check, and the folder the summary says
// the modem was left on, held against the simulated modem's own state as
// "tovisim show" prints it.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "support/ProgramRun.h"
#include "support/RegistrySnapshot.h"
#include "support/SimModem.h"
#include "support/ToolRun.h"
#include "support/TraceTestSupport.h"

using nlohmann::json;

namespace
{
const wchar_t* const SETTINGS_KEY = L"Software\\Velmora Inc\\QDL";
const wchar_t* const ENCRYPT_KEY = L"Software\\Velmora Inc";
const wchar_t* const PROGRAM_KEY = L"Software\\DiroDuzUvevo\\ToviImgMgr";
const REGSAM VIEWS[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
const DWORD RUN_TIMEOUT_MS = 90000;

std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

// The folder whose images the simulated modem runs, from "tovisim show"
// (the sample store's build IDs carry their folder: "UQCN-C102-F03-3");
// empty when there is no modem or it runs no PRI image.
std::string RunningFolder()
{
    ToolResult show = RunTool(L"tovisim.exe", L"show");
    EXPECT_EQ(0, show.nExit) << show.err;
    std::smatch match;
    if (!std::regex_search(show.out, match, std::regex("Running:   [^\\r\\n]* \\+ UQCN-C\\d+-F(\\d+)-")))
        return std::string();
    return std::to_string(std::stoi(match[1].str()));
}

void Modem6(CSimModem& sim)
{
    ASSERT_EQ(0u, sim.Create(L"6"));
    ASSERT_EQ(0u, sim.SetResetDelay(0));
}

void Newer6(CSimModem& sim)
{
    Modem6(sim);
    SampleStoreOptions newer;
    newer.modemVersion = 1576;
    newer.folders = {6};
    ASSERT_TRUE(sim.WriteStore(newer));
}

void StoreFull(CSimModem& sim)
{
    ASSERT_EQ(0u, sim.Create(L"6", 1));
    ASSERT_EQ(0u, sim.SetResetDelay(0));
}

void NoModem(CSimModem&) {}

// A reset that the modem takes a minute to come back from, just before the run.
void AwayAfterAReset(CSimModem& sim)
{
    Modem6(sim);
    ASSERT_EQ(0u, sim.StoreFolder(L"3"));
    ASSERT_EQ(0u, sim.SetResetDelay(60000));
    ToolResult prefer = RunTool(L"tovisim.exe", L"prefer 3");
    ASSERT_EQ(0, prefer.nExit) << prefer.err;
}

void UnknownCarrier(CSimModem& sim)
{
    Modem6(sim);
    ASSERT_EQ(0u, sim.OverrideFirmwareInfo(1, 999, 5, 3));
}

// Carrier 2 maps to folder -1, which no store has.
void CarrierWithoutFolder(CSimModem& sim)
{
    Modem6(sim);
    ASSERT_EQ(0u, sim.OverrideFirmwareInfo(1, 2, 5, 3));
}

void Stored3(CSimModem& sim)
{
    Modem6(sim);
    ASSERT_EQ(0u, sim.StoreFolder(L"3"));
}

struct Scenario
{
    const char* name;
    std::vector<int> folders;  // of the host image store; empty: all
    void (*prepare)(CSimModem&);
    const wchar_t* arguments;
    bool bWithoutLibrary;      // the program runs from a folder without ToviApi.dll
    bool bCutShort;            // the run is ended after its first upgrade
    const char* outcome;
    const char* reason;        // the reason starts with it
    const char* leftOn;        // "" where the log cannot prove the folder
    long nCheck;               // tovilog check's exit code
};

// The twelve notebooks of a trial run by hand, and a run without switches.
const Scenario kScenarios[] = {
    {"forced default image", {}, Modem6, L"-FWUPDATE FORCE -DEFAULTIMAGE 3", false, false, "done",
     "the modem was upgraded from folder 3", "3", 0},
    {"AUTO, host not newer", {}, Modem6, L"-FWUPDATE AUTO", false, false, "nothing to do",
     "the host firmware is not newer", "6", 0},
    {"AUTO, host newer", {}, Newer6, L"-FWUPDATE AUTO", false, false, "done", "the modem was upgraded from folder 6",
     "6", 0},
    {"download-all", {6}, Newer6, L"-DOWNLOADALL", false, false, "done", "the modem was upgraded from folder 6", "6", 0},
    {"store full", {}, StoreFull, L"-FWUPDATE FORCE -DEFAULTIMAGE 3", false, false, "failed",
     "UpgradeFirmware3k from folder 3 failed with 112: the modem's image store is full", "", 1},
    {"no modem", {}, NoModem, L"-FWUPDATE AUTO", false, false, "failed",
     "the connection to the modem (QCWWANConnect 11 tries) failed with 6", "", 3},
    {"modem away after a reset", {}, AwayAfterAReset, L"-FWUPDATE FORCE -DEFAULTIMAGE 3", false, false, "failed",
     "the connection to the modem (QCWWANConnect 11 tries) failed with 6", "", 3},
    {"library missing", {}, Modem6, L"-FWUPDATE FORCE -DEFAULTIMAGE 3", true, false, "failed",
     "the modem library ToviApi.dll did not load", "", 1},
    {"unknown carrier", {}, UnknownCarrier, L"-FWUPDATE AUTO", false, false, "nothing to do",
     "the host firmware is not newer", "6", 0},
    {"carrier without a folder", {}, CarrierWithoutFolder, L"-AUTOUPDATE", false, false, "failed",
     "the modem's carrier has no folder", "", 1},
    {"download-all cut short", {}, Modem6, L"-DOWNLOADALL", false, true, "incomplete", "the log has no footer", "*", 4},
    {"OFF, folder stored", {}, Stored3, L"-FWUPDATE OFF -DEFAULTIMAGE 3", false, false, "done",
     "the modem was reset to folder 3", "", 0},
    {"no switches", {}, Modem6, L"hello", false, false, "no agent run", "the command line has no switch", "", 1},
};

// The settings key fresh in both views, the download service's event held,
// no trace overrides, no log of another run.
class TovilogOutcomesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (REGSAM view : VIEWS)
            ASSERT_TRUE(TestRegistry::CreateKey(HKEY_LOCAL_MACHINE, SETTINGS_KEY, view));
        m_hServiceEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, L"Global\\QDL_STATUS_CHANGE_EVENT"));
        ASSERT_TRUE(m_hServiceEvent.valid());
        m_encrypt.Delete();
        m_maxLogSize.Delete();
        m_log = ProgramLogPath();
        ASSERT_FALSE(m_log.empty());
    }

    // Runs the program to its end, or ends it once its log shows the first
    // finished upgrade.
    void Run(const Scenario& scenario)
    {
        ::DeleteFileW(m_log.c_str());
        std::wstring folder = TestProgramFolder();
        if (scenario.bWithoutLibrary)
        {
            folder = TestTempPath(L"nolib");
            ::CreateDirectoryW(folder.c_str(), nullptr);
            ASSERT_TRUE(::CopyFileW((TestProgramFolder() + L"\\ToviImgMgr.exe").c_str(),
                                    (folder + L"\\ToviImgMgr.exe").c_str(), FALSE));
        }
        {
            CProgramRun run(folder + L"\\ToviImgMgr.exe", L" " + std::wstring(scenario.arguments), folder);
            ASSERT_TRUE(run.Started());
            if (scenario.bCutShort)
            {
                const DWORD dwStart = ::GetTickCount();
                while (ReadFileBytes(m_log).find("UpgradeFirmware3k succeed for") == std::string::npos &&
                       ::GetTickCount() - dwStart < RUN_TIMEOUT_MS)
                    ::Sleep(50);
                CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, run.ProcessId()));
                ASSERT_TRUE(process.valid());
                ASSERT_TRUE(::TerminateProcess(process.get(), 9));
            }
            ASSERT_NE(-1, run.WaitForExit(RUN_TIMEOUT_MS)) << "the program did not end";
        }
        if (scenario.bWithoutLibrary)
        {
            ::DeleteFileW((folder + L"\\ToviImgMgr.exe").c_str());
            ::RemoveDirectoryW(folder.c_str());
        }
    }

    CRegistrySnapshot m_settings32{HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_WOW64_32KEY};
    CRegistrySnapshot m_settings64{HKEY_LOCAL_MACHINE, SETTINGS_KEY, KEY_WOW64_64KEY};
    CRegValueGuard m_encrypt{HKEY_CURRENT_USER, ENCRYPT_KEY, L"enable encrypt"};
    CRegValueGuard m_maxLogSize{HKEY_CURRENT_USER, PROGRAM_KEY, L"MaxLogSize"};
    CHandle m_hServiceEvent;
    std::wstring m_log;
};

TEST_F(TovilogOutcomesTest, VerdictOfEachSituation)
{
    for (const Scenario& scenario : kScenarios)
    {
        SCOPED_TRACE(scenario.name);
        SampleStoreOptions options;
        options.folders = scenario.folders;
        CSimModem sim(options);
        ASSERT_TRUE(sim.Loaded());
        scenario.prepare(sim);
        Run(scenario);
        if (HasFatalFailure())
            return;

        ToolResult summary = RunTool(L"tovilog.exe", L"summary " + Quoted(m_log) + L" --json");
        ASSERT_EQ(0, summary.nExit) << summary.err;
        const json verdict = json::parse(summary.out, nullptr, false);
        ASSERT_FALSE(verdict.is_discarded()) << summary.out;
        EXPECT_EQ(scenario.outcome, verdict["outcome"]);
        const std::string reason = verdict["reason"].get<std::string>();
        EXPECT_EQ(0u, reason.find(scenario.reason)) << reason;
        EXPECT_FALSE(verdict["advice"].get<std::string>().empty());

        // The folder the modem was left on is the simulated modem's, or unknown.
        const std::string running = RunningFolder();
        const std::string leftOn = verdict["leftOn"].is_null() ? "" : verdict["leftOn"].get<std::string>();
        if (!leftOn.empty())
        {
            EXPECT_EQ(running, leftOn) << verdict["leftOnWhy"];
        }
        if (std::string(scenario.leftOn) != "*")
        {
            EXPECT_EQ(scenario.leftOn, leftOn) << verdict["leftOnWhy"];
        }
        else
        {
            EXPECT_FALSE(leftOn.empty()) << "the last folder upgraded before the end";
        }

        ToolResult check = RunTool(L"tovilog.exe", L"check " + Quoted(m_log));
        EXPECT_EQ(scenario.nCheck, check.nExit) << check.out << check.err;
        EXPECT_EQ(0u, check.out.find(scenario.outcome)) << check.out;
    }
}
}  // namespace
