// tovilog's verdict on runs of the real ToviImgMgr.exe against the simulated
// modem, one run per situation a notebook can be in: the outcome and reason
// the summary gives, the exit code of check, and the folder the summary says
// the modem was left on, held against the simulated modem's own state as
// "tovisim show" prints it. Then the fleet report over those logs: its
// counts in the console, the CSV and the JSON lines. The HTML report stays
// in the build tree for the browser test (tovilog_fleet_html).
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/SimModem.h"
#include "support/ToolRun.h"
#include "support/TestRegistry.h"

using nlohmann::json;

namespace
{
const wchar_t* const SETTINGS_KEY = L"Software\\Velmora Inc\\QDL";
const wchar_t* const ENCRYPT_KEY = L"Software\\Velmora Inc";
const wchar_t* const PROGRAM_KEY = L"Software\\DiroDuzUvevo\\ToviImgMgr";
const REGSAM VIEWS[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
const DWORD RUN_TIMEOUT_MS = 90000;

bool WriteText(const std::wstring& path, const std::string& text)
{
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD dwWritten = 0;
    return file && ::WriteFile(file.get(), text.data(), (DWORD)text.size(), &dwWritten, nullptr) &&
           dwWritten == text.size();
}

// Removes a folder with everything in it; nothing when it is not there.
void DeleteTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data = {};
    CFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find)
    {
        do
        {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(folder + L"\\" + name);
            else
                ::DeleteFileW((folder + L"\\" + name).c_str());
        } while (::FindNextFileW(find.get(), &data));
    }
    find.reset();
    ::RemoveDirectoryW(folder.c_str());
}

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

// RFC 4180: rows of fields; quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool bQuoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        std::string& field = rows.back().back();
        if (bQuoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            field += '"', ++i;
        else if (c == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && c == ',')
            rows.back().emplace_back();
        else if (!bQuoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            ++i;
            if (i + 1 < text.size())
                rows.emplace_back(1);
        }
        else
            field += c;
    }
    return rows;
}

// The fleet of the scenarios' logs, one notebook folder each, with a second
// copy of one run (as the next run's "_Saved" copy) and a file that is no log.
TEST_F(TovilogOutcomesTest, VerdictOfEachSituationAndTheirFleet)
{
    const std::wstring fleet = TOVI_FLEET_FOLDER L"\\notebooks";
    DeleteTree(TOVI_FLEET_FOLDER);
    ASSERT_TRUE(::CreateDirectoryW(TOVI_FLEET_FOLDER, nullptr));
    ASSERT_TRUE(::CreateDirectoryW(fleet.c_str(), nullptr));
    std::map<std::string, int> outcomes;
    int nNotebook = 0;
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

        wchar_t szLabel[16];
        _snwprintf(szLabel, 16, L"NB%02d", ++nNotebook);
        const std::wstring notebook = fleet + L"\\" + szLabel;
        ASSERT_TRUE(::CreateDirectoryW(notebook.c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW(m_log.c_str(), (notebook + L"\\ToviImgMgr.txt").c_str(), FALSE));
        ++outcomes[scenario.outcome];
    }
    ASSERT_TRUE(::CopyFileW((fleet + L"\\NB01\\ToviImgMgr.txt").c_str(), (fleet + L"\\NB01\\ToviImgMgr.txt_Saved").c_str(),
                            FALSE));
    ASSERT_TRUE(WriteText(fleet + L"\\NB02\\notes.txt", "not a log\r\n"));

    const std::wstring out = TOVI_FLEET_FOLDER;
    ToolResult report = RunTool(L"tovilog.exe", L"fleet " + Quoted(fleet) + L" --csv " + Quoted(out + L"\\fleet.csv") +
                                                    L" --jsonl " + Quoted(out + L"\\fleet.jsonl") + L" --html " +
                                                    Quoted(out + L"\\fleet.html"));
    ASSERT_EQ(0, report.nExit) << report.err;
    EXPECT_NE(std::string::npos, report.out.find("Runs: 14 from 13 notebook(s), 1 found twice and counted once"))
        << report.out;
    // The counts by outcome, as the console, the CSV and the JSON lines give them.
    const std::string csv = ReadFileBytes(out + L"\\fleet.csv");
    const std::string jsonl = ReadFileBytes(out + L"\\fleet.jsonl");
    ASSERT_EQ(0u, csv.find("\xEF\xBB\xBF"));
    const std::vector<std::vector<std::string>> rows = ParseCsv(csv.substr(3));
    const std::vector<std::string> header = rows[0];
    ASSERT_EQ(15u, header.size());
    EXPECT_EQ("outcome", header[6]);
    EXPECT_EQ(15u, rows.size()) << "a header row and a row per run";
    std::string expected;
    outcomes["not a log"] = 1;
    for (const auto& outcome : outcomes)
    {
        SCOPED_TRACE(outcome.first);
        const std::string count = std::to_string(outcome.second);
        EXPECT_TRUE(std::regex_search(report.out, std::regex("\r\n  " + count + " +" + outcome.first + "\r\n")))
            << report.out;
        size_t nCsv = 0, nJson = 0;
        for (const std::vector<std::string>& row : rows)
            nCsv += row.size() == header.size() && row[6] == outcome.first;
        const std::string key = "\"outcome\":\"" + outcome.first + "\"";
        for (size_t at = jsonl.find(key); at != std::string::npos; at = jsonl.find(key, at + 1))
            ++nJson;
        EXPECT_EQ((size_t)outcome.second, nCsv) << csv;
        EXPECT_EQ((size_t)outcome.second, nJson) << jsonl;
        expected += outcome.first + "=" + count + "\n";
    }
    EXPECT_EQ(14, std::count(jsonl.begin(), jsonl.end(), '\n'));
    for (size_t start = 0, end; (end = jsonl.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_TRUE(json::parse(jsonl.substr(start, end - start)).is_object());
    // The notebooks that need attention, worst first.
    const std::string attention = report.out.substr(report.out.find("Need attention"));
    EXPECT_LT(attention.find(" failed "), attention.find(" incomplete ")) << attention;
    EXPECT_LT(attention.find(" incomplete "), attention.find(" no agent run ")) << attention;
    // What the browser test reads back from the rendered page.
    ASSERT_TRUE(WriteText(out + L"\\expected-outcomes.txt", expected));
}
}  // namespace
