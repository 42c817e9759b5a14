// The agent operations that change what the modem runs, against the simulated
// modem and host image stores made for each case.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/HiddenAgent.h"
#include "modem/ToviApiWrapper.h"
#include "platform/Handles.h"
#include "platform/Pause.h"
#include "support/SimModem.h"
#include "support/TraceCapture.h"

namespace
{
// A pause that records its duration and runs the test's hook, so a case can
// change the modem between two folders of DownloadAllImages.
std::vector<DWORD> g_pauses;
// Cleared in SetUp and TearDown, so a hook set by one case never runs in another.
std::function<void()> g_onPause;

// The duration is recorded before the hook runs, so a hook sees the current pause already counted:
// during the first pause g_pauses.size() is 1.
void HookedPause(DWORD dwMilliseconds)
{
    g_pauses.push_back(dwMilliseconds);
    if (g_onPause)
        g_onPause();
}

// Matches the simulator export looked up by name in UseRootWithFolders and in the unlistable-root
// case; a zero return means the modem was created.
typedef ULONG(WINAPI* PFN_SimCreateEmptyModem)(LPCWSTR, ULONG);

class AgentImageOpsTest : public ::testing::Test
{
protected:
    // The pause function is swapped first, so no pause taken while the wrapper or agent starts can
    // reach the real one. The simulated modem is made from sample "6" before the wrapper
    // initialises and the agent is built. The journal is cleared last, so each case sees only its
    // own calls.
    void SetUp() override
    {
        g_pauses.clear();
        g_onPause = nullptr;
        m_pfnPreviousPause = ToviSetPauseFunction(HookedPause);
        ASSERT_TRUE(m_sim.Loaded());
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        ASSERT_TRUE(CToviApiWrapper::Initialize());
        m_pAgent.reset(new CHiddenAgent);
        m_sim.ClearJournal();
    }

    // The agent goes before the hook is cleared and the previous pause function comes back, so
    // anything it does on destruction still pauses through HookedPause.
    void TearDown() override
    {
        m_pAgent.reset();
        g_onPause = nullptr;
        ToviSetPauseFunction(m_pfnPreviousPause);
    }

    // A modem whose image store root is a folder of the test's own, holding
    // sample folders with the given names and a plain file.
    std::wstring UseRootWithFolders(const std::vector<std::wstring>& names, const std::wstring& rootSuffix = L"")
    {
        const std::wstring root = m_sim.MakeTempFolder(L"root");
        for (const std::wstring& name : names)
        {
            const std::wstring folder = root + L"\\" + name;
            EXPECT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
            // The sample is picked from the folder name's number modulo 17: "7" gives 7 and "12"
            // gives 12. Names that _wtoi cannot read, such as "a", "B" and "_", all give 0.
            const SampleFolder sample = DescribeSampleFolder(_wtoi(name.c_str()) % 17, 1575, 3);
            EXPECT_TRUE(::CopyFileW((m_sim.FolderPath(sample.folder) + L"\\AMSS.mbn").c_str(),
                                    (folder + L"\\AMSS.mbn").c_str(), FALSE));
            EXPECT_TRUE(::CopyFileW((m_sim.FolderPath(sample.folder) + L"\\" + sample.pri.fileName).c_str(),
                                    (folder + L"\\" + sample.pri.fileName).c_str(), FALSE));
        }
        // A plain file beside the folders lets the count traced by DownloadAllImages show that
        // only folders are counted.
        EXPECT_TRUE(WriteRawFile(root + L"\\readme.txt", {'h', 'i'}));
        auto pfnCreate = reinterpret_cast<PFN_SimCreateEmptyModem>(m_sim.Proc("SimCreateEmptyModem"));
        EXPECT_NE(nullptr, pfnCreate);
        // rootSuffix is added only to the root the modem reports; the returned root lacks it, so
        // cases compare against paths with single separators.
        EXPECT_EQ(0u, pfnCreate((root + rootSuffix).c_str(), 8));
        // Back at once after each upgrade: the only pauses are the operation's own.
        EXPECT_EQ(0u, m_sim.SetResetDelay(0));
        // Hides the setup's own calls, such as the reset-delay change, from UpgradedFolders and
        // the journal checks.
        m_sim.ClearJournal();
        return root;
    }

    // Each journal entry looks like "UpgradeFirmware3k(<folder>, <n>)…". The folder is the text
    // between the first '(' and the last ", " before the first ')'. For example
    // "UpgradeFirmware3k(R\3, 1) = 0" yields "R\3".
    std::vector<std::wstring> UpgradedFolders() const
    {
        std::vector<std::wstring> folders;
        for (const std::wstring& call : m_sim.JournalCalls(L"UpgradeFirmware3k("))
        {
            const size_t open = call.find(L'(');
            const size_t comma = call.rfind(L", ", call.find(L')'));
            folders.push_back(call.substr(open + 1, comma - open - 1));
        }
        return folders;
    }

    // Reads the store's own connection flag, not the simulator's state.
    bool Connected() const { return m_pAgent->m_FwImageStore.m_bConnectedToDevice; }

    TOVI_PAUSE_FUNCTION m_pfnPreviousPause = nullptr;
    CSimModem m_sim;
    CTraceCapture m_trace;
    std::unique_ptr<CHiddenAgent> m_pAgent;
};

TEST_F(AgentImageOpsTest, DownloadAllUpgradesEveryFolderAndPausesAfterEach)
{
    const std::wstring root = UseRootWithFolders({L"1", L"3", L"7"});
    // The modem restarts during each pause: it must already be let go.
    std::vector<std::wstring> lastCallBeforePause;
    // Runs during each of the operation's pauses. It records the last modem call made before that
    // pause and checks that the agent has already let the modem go.
    g_onPause = [&] {
        const std::vector<std::wstring> journal = m_sim.Journal();
        lastCallBeforePause.push_back(journal.empty() ? L"" : journal.back());
        EXPECT_FALSE(Connected());
    };

    EXPECT_EQ(0, m_pAgent->DownloadAllImages());

    // Three pauses, each one preceded directly by a disconnect.
    EXPECT_EQ(std::vector<std::wstring>(3, L"QCWWANDisconnect() = 0"), lastCallBeforePause);

    EXPECT_TRUE(m_trace.Contains(L"Number of folders found: 3"));
    std::vector<std::wstring> folders = UpgradedFolders();
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ((std::vector<std::wstring>{root + L"\\1", root + L"\\3", root + L"\\7"}), folders);
    // A 30000 ms pause follows every folder, the last one included.
    EXPECT_EQ((std::vector<DWORD>{30000, 30000, 30000}), g_pauses);
    for (const std::wstring& folder : folders)
        EXPECT_EQ(1, m_trace.Count(L"UpgradeFirmware3k succeed for " + folder));
    EXPECT_FALSE(Connected());
}

// The folders go in the order the system lists them. Wine lists names in
// upper-case order ("a", "B", "_"), which is neither their ordinal order nor
// the lower-case one, so a listing sorted either way is told apart.
TEST_F(AgentImageOpsTest, DownloadAllKeepsTheOrderOfTheListing)
{
    // Mixed case, punctuation and numbers ("12" before "3" only in ordinal order) make the listing
    // order distinguishable from either sort.
    const std::wstring root = UseRootWithFolders({L"a", L"B", L"_", L"12", L"3"});
    std::vector<std::wstring> listed;
    WIN32_FIND_DATAW data = {};
    // The listing is read the same way the agent is expected to read it, skipping "." and ".." and
    // anything that is not a folder.
    CFindHandle hFind(::FindFirstFileW((root + L"\\*").c_str(), &data));
    ASSERT_TRUE(hFind.valid());
    do
    {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && wcscmp(data.cFileName, L".") != 0 &&
            wcscmp(data.cFileName, L"..") != 0)
            listed.push_back(root + L"\\" + data.cFileName);
    } while (::FindNextFileW(hFind.get(), &data));
    std::vector<std::wstring> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // These two asserts are preconditions on the platform: if its listing matches either sort, the
    // case cannot tell the orders apart and stops here.
    ASSERT_NE(sorted, listed) << "a listing that differs from the ordinal order";
    std::sort(sorted.begin(), sorted.end(),
              [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    ASSERT_NE(sorted, listed) << "a listing that differs from the lower-case order";

    EXPECT_EQ(0, m_pAgent->DownloadAllImages());

    EXPECT_EQ(listed, UpgradedFolders());
}

TEST_F(AgentImageOpsTest, DownloadAllWithTrailingBackslashGivesSingleSeparators)
{
    // The root is reported with two trailing backslashes, yet the folder path must carry a single
    // separator.
    const std::wstring root = UseRootWithFolders({L"2"}, L"\\\\");

    EXPECT_EQ(0, m_pAgent->DownloadAllImages());

    EXPECT_EQ(std::vector<std::wstring>{root + L"\\2"}, UpgradedFolders());
    EXPECT_TRUE(m_trace.Contains(L"Updating: " + root + L"\\2"));
}

TEST_F(AgentImageOpsTest, DownloadAllWithoutFoldersReturns18)
{
    UseRootWithFolders({});

    // With no folders nothing is upgraded and nothing pauses, and 18 comes back.
    EXPECT_EQ(18, m_pAgent->DownloadAllImages());

    EXPECT_TRUE(m_trace.Contains(L"Number of folders found: 0"));
    EXPECT_TRUE(UpgradedFolders().empty());
    EXPECT_TRUE(g_pauses.empty());
}

TEST_F(AgentImageOpsTest, DownloadAllOfARootThatCannotBeListedReturns18)
{
    // The folder is removed before the modem is created on it, so listing that root fails with
    // ERROR_PATH_NOT_FOUND.
    const std::wstring root = m_sim.MakeTempFolder(L"gone");
    ASSERT_TRUE(::RemoveDirectoryW(root.c_str()));
    auto pfnCreate = reinterpret_cast<PFN_SimCreateEmptyModem>(m_sim.Proc("SimCreateEmptyModem"));
    ASSERT_NE(nullptr, pfnCreate);
    ASSERT_EQ(0u, pfnCreate(root.c_str(), 8));
    m_sim.ClearJournal();

    EXPECT_EQ(18, m_pAgent->DownloadAllImages());

    EXPECT_EQ(std::vector<std::wstring>{L"FindFirstFileEx failed: " + std::to_wstring(ERROR_PATH_NOT_FOUND)},
              m_trace.TextsAtLevel(3));
    // Both this case and the empty root return 18; the missing count line is what separates a
    // failed listing from an empty one.
    EXPECT_FALSE(m_trace.Contains(L"Number of folders found: 0"));
    // Listed while disconnected, and the modem is not touched again.
    EXPECT_EQ(L"QCWWANDisconnect() = 0", m_sim.Journal().back());
    EXPECT_TRUE(UpgradedFolders().empty());
    EXPECT_TRUE(g_pauses.empty());
}

TEST_F(AgentImageOpsTest, DownloadAllGoesOnAfterAFailedUpgrade)
{
    const std::wstring root = UseRootWithFolders({L"1", L"3", L"7"});
    // The upgrade after the first pause, that is of the second folder, fails.
    g_onPause = [this] {
        if (g_pauses.size() == 1)
            m_sim.SetFault("UpgradeFirmware3k", 1117, 1);
    };

    EXPECT_EQ(0, m_pAgent->DownloadAllImages()) << "the last disconnect decides";

    const std::vector<std::wstring> folders = UpgradedFolders();
    ASSERT_EQ(3u, folders.size());
    EXPECT_TRUE(m_trace.Contains(L"UpgradeFirmware3k failed: 1117 for " + folders[1]));
    EXPECT_TRUE(m_trace.Contains(L"UpgradeFirmware3k succeed for " + folders[2]));
    EXPECT_EQ(3u, g_pauses.size());
}

TEST_F(AgentImageOpsTest, DownloadAllStopsWhenTheModemCannotBeConnected)
{
    UseRootWithFolders({L"1", L"3", L"7"});
    // From the first pause on, every connect fails: the first folder is upgraded, and the
    // reconnect before the second one ends the run with 21.
    g_onPause = [this] { m_sim.SetFault("QCWWANConnect", 21, TOVISIM_ALWAYS); };

    EXPECT_EQ(21, m_pAgent->DownloadAllImages());

    EXPECT_EQ(1u, UpgradedFolders().size());
    // One line from the store, one from the operation.
    EXPECT_EQ(2, m_trace.Count(L"QCWWANConnect error: 21"));
    EXPECT_EQ(1u, g_pauses.size());
}

TEST_F(AgentImageOpsTest, DownloadAllKeepsTheConnectionWhenTheRootIsUnknown)
{
    // A root that cannot be read ends the run with that error and leaves the connection open,
    // unlike the image operations below.
    m_sim.SetFault("GetImageStoreW", 3, 1);

    EXPECT_EQ(3, m_pAgent->DownloadAllImages());

    EXPECT_TRUE(Connected());
    EXPECT_TRUE(m_trace.Contains(L"GetImageStoreW failed: 3"));
}

TEST_F(AgentImageOpsTest, ConnectionErrorEndsEveryOperationAtOnce)
{
    // Connect fails once for each operation in turn; the journal must hold that single call and
    // nothing after it.
    const std::vector<std::function<int()>> operations = {
        [this] { return m_pAgent->SetDownloadedDefaultImage(L"3"); },
        [this] { return m_pAgent->SetUserDefaultImage(L"3", 0); },
        [this] { return m_pAgent->UpdateCurrentImage(0); },
        [this] { return m_pAgent->DownloadAllImages(); },
        [this] { return m_pAgent->EnableGpsAuto(L"1"); },
    };
    for (size_t i = 0; i < operations.size(); ++i)
    {
        SCOPED_TRACE(i);
        m_sim.SetFault("QCWWANConnect", 21, 1);
        m_sim.ClearJournal();
        EXPECT_EQ(21, operations[i]());
        EXPECT_EQ(std::vector<std::wstring>{L"QCWWANConnect() = 21"}, m_sim.Journal());
    }
    // Each failure is traced by the store and again by the operation.
    EXPECT_EQ(2 * (int)operations.size(), m_trace.Count(L"QCWWANConnect error: 21"));
}

// Without the image store root there is nothing to activate or upgrade, but
// the connection the operation opened is still closed.
TEST_F(AgentImageOpsTest, UnknownRootEndsTheImageOperationsWithTheDisconnect)
{
    const std::vector<std::function<int()>> operations = {
        [this] { return m_pAgent->SetDownloadedDefaultImage(L"3"); },
        [this] { return m_pAgent->SetUserDefaultImage(L"3", 0); },
        [this] { return m_pAgent->UpdateCurrentImage(0); },
    };
    for (size_t i = 0; i < operations.size(); ++i)
    {
        SCOPED_TRACE(i);
        m_sim.SetFault("GetImageStoreW", 3, 1);
        m_sim.ClearJournal();
        // 0 is the disconnect's result, not the root lookup's.
        EXPECT_EQ(0, operations[i]());
        EXPECT_FALSE(Connected());
        const std::vector<std::wstring> journal = m_sim.Journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(L"QCWWANDisconnect() = 0", journal.back());
        EXPECT_TRUE(m_sim.JournalCalls(L"GetImageIDs(").empty());
        EXPECT_TRUE(m_sim.JournalCalls(L"UpgradeFirmware3k(").empty());
    }
    EXPECT_EQ((int)operations.size(), m_trace.Count(L"GetImageStoreW failed: 3"));
}

// Root and folder that do not fit a folder path name no folder: the operation
// disconnects and fails instead of reporting the disconnect's success.
TEST_F(AgentImageOpsTest, FolderTooLongForAPathFailsAfterDisconnecting)
{
    // A 300-character folder name joined to the root cannot fit a path.
    const std::wstring folder(300, L'7');
    const std::vector<std::function<int()>> operations = {
        [&] { return m_pAgent->SetDownloadedDefaultImage(folder); },
        [&] { return m_pAgent->SetUserDefaultImage(folder, 0); },
    };
    for (size_t i = 0; i < operations.size(); ++i)
    {
        SCOPED_TRACE(i);
        m_sim.ClearJournal();
        EXPECT_EQ(206, operations[i]());  // ERROR_FILENAME_EXCED_RANGE
        EXPECT_FALSE(Connected());
        const std::vector<std::wstring> journal = m_sim.Journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(L"QCWWANDisconnect() = 0", journal.back());
        EXPECT_TRUE(m_sim.JournalCalls(L"GetImageIDs(").empty());
        EXPECT_TRUE(m_sim.JournalCalls(L"UpgradeFirmware3k(").empty());
    }
    EXPECT_EQ((int)operations.size(), m_trace.Count(L"Invalid file path"));
}

TEST_F(AgentImageOpsTest, SetDownloadedDefaultImageMakesAStoredFolderPreferred)
{
    // Folder 3 is placed on the modem, so its modem and PRI images can be made the preference.
    ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
    const SampleFolder three = DescribeSampleFolder(3, 1575, 3);

    EXPECT_EQ(0, m_pAgent->SetDownloadedDefaultImage(L"3"));

    // Slot 0 holds the modem image preference and slot 1 the PRI one.
    EXPECT_EQ(three.modem.buildId, m_sim.PreferredBuildId(0));
    EXPECT_EQ(three.pri.buildId, m_sim.PreferredBuildId(1));
    EXPECT_EQ(1u, m_sim.JournalCalls(L"ResetDevice(").size());
    EXPECT_TRUE(m_trace.Contains(L"Set Image preference to: " + m_sim.FolderPath(3)));
    const std::vector<std::wstring> detail = m_trace.TextsAtLevel(0);
    // These texts are matched exactly, spelling included, at trace level 0.
    EXPECT_NE(detail.end(), std::find(detail.begin(), detail.end(),
                                      L"Set images to be Prefered images from " + m_sim.FolderPath(3) + L"."));
    EXPECT_NE(detail.end(),
              std::find(detail.begin(), detail.end(), L"Result: 0  Number of images need to be downloaded: 0"));
    EXPECT_FALSE(Connected());
}

TEST_F(AgentImageOpsTest, SetDownloadedDefaultImageReturnsTheListErrorAndStaysConnected)
{
    // Unlike the root lookup failure, a failed list returns its own error and never disconnects.
    m_sim.SetFault("GetImageIDs", 31, 1);

    EXPECT_EQ(31, m_pAgent->SetDownloadedDefaultImage(L"3"));

    EXPECT_TRUE(m_trace.Contains(L"GetImageIDs Failed."));
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(m_sim.JournalCalls(L"QCWWANDisconnect(").empty());
    EXPECT_TRUE(m_sim.JournalCalls(L"SetImagesPreference(").empty());
}

TEST_F(AgentImageOpsTest, SetDownloadedDefaultImageRefusesAListLongerThanItsBuffer)
{
    // The library claims more bytes than the 256-byte list it was given.
    std::vector<BYTE> list(300, 0);
    m_sim.SetRawList("GetImageIDs", list, 1);

    // Only a non-zero result is required; the particular error is left open.
    EXPECT_NE(0, m_pAgent->SetDownloadedDefaultImage(L"3"));

    EXPECT_TRUE(m_trace.Contains(L"GetImageIDs Failed."));
    EXPECT_TRUE(m_sim.JournalCalls(L"SetImagesPreference(").empty());
}

TEST_F(AgentImageOpsTest, SetDownloadedDefaultImageOfImagesNotStoredIsRefusedAndDoesNotReset)
{
    // Folder 3's images are not on the modem, which refuses to prefer them.
    EXPECT_EQ(0, m_pAgent->SetDownloadedDefaultImage(L"3"));

    EXPECT_TRUE(m_trace.Contains(L"SetImagesPreference Failed with 1168."));
    EXPECT_TRUE(m_sim.JournalCalls(L"ResetDevice(").empty());
    // The PRI preference stays that of sample 6, the one SetUp built the modem from.
    EXPECT_EQ(DescribeSampleFolder(6, 1575, 3).pri.buildId, m_sim.PreferredBuildId(1));
    EXPECT_FALSE(Connected());
}

TEST_F(AgentImageOpsTest, SetDownloadedDefaultImageWhosePreferenceFailsDoesNotReset)
{
    m_sim.SetFault("SetImagesPreference", 87, 1);

    EXPECT_EQ(0, m_pAgent->SetDownloadedDefaultImage(L"3"));

    EXPECT_TRUE(m_trace.Contains(L"SetImagesPreference Failed with 87."));
    EXPECT_TRUE(m_sim.JournalCalls(L"ResetDevice(").empty());
    EXPECT_FALSE(Connected());
}

TEST_F(AgentImageOpsTest, SetUserDefaultImageUpgradesFromTheNamedFolder)
{
    // The second argument is handed on unchanged as the upgrade's last argument, which shows as ",
    // 1" in the journal.
    EXPECT_EQ(0, m_pAgent->SetUserDefaultImage(L"3", 1));

    EXPECT_EQ(std::vector<std::wstring>{m_sim.FolderPath(3)}, UpgradedFolders());
    EXPECT_EQ(1u, m_sim.JournalCalls(L"UpgradeFirmware3k(" + m_sim.FolderPath(3) + L", 1)").size());
    EXPECT_TRUE(m_trace.Contains(L"Updating to: " + m_sim.FolderPath(3)));
    EXPECT_TRUE(m_trace.Contains(L"UpgradeFirmware3k succeed for " + m_sim.FolderPath(3)));
    EXPECT_EQ(DescribeSampleFolder(3, 1575, 3).modem.buildId, m_sim.PreferredBuildId(0));
}

TEST_F(AgentImageOpsTest, SetUserDefaultImageWhoseUpgradeFailsStillReturnsTheDisconnect)
{
    m_sim.SetFault("UpgradeFirmware3k", 1117, 1);

    // A failed upgrade is only traced; the returned value is the later disconnect's.
    EXPECT_EQ(0, m_pAgent->SetUserDefaultImage(L"3", 0));

    EXPECT_TRUE(m_trace.Contains(L"UpgradeFirmware3k failed: 1117"));
    EXPECT_FALSE(Connected());
}

TEST_F(AgentImageOpsTest, UpdateCurrentImageFollowsTheRunningCarrier)
{
    // Carrier 102 maps to folder "3". A force of 7 reaches the upgrade as 1 and a force of 0 as 0,
    // so any non-zero force is passed as 1.
    const struct
    {
        ULONG ulCarrier;
        const wchar_t* pszFolder;
        ULONG ulForce, ulPassed;
    } cases[] = {
        {102, L"3", 0, 0},
        {2, L"-1", 7, 1},  // a carrier without a folder asks for folder -1, which the API refuses
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ulCarrier);
        m_sim.ClearJournal();
        // The trace checked below shows the first argument as Tech and the last as nGps.
        ASSERT_EQ(0u, m_sim.OverrideFirmwareInfo(1, c.ulCarrier, 0, 2));

        EXPECT_EQ(0, m_pAgent->UpdateCurrentImage(c.ulForce));

        const std::wstring folder = m_sim.StoreRoot() + L"\\" + c.pszFolder;
        EXPECT_EQ(std::vector<std::wstring>{folder}, UpgradedFolders());
        EXPECT_EQ(1u, m_sim.JournalCalls(L"UpgradeFirmware3k(" + folder + L", " + std::to_wstring(c.ulPassed) + L")")
                          .size());
        EXPECT_TRUE(m_trace.Contains(L"Updating: " + folder));
        EXPECT_TRUE(m_trace.Contains(L"Tech: 1, nCarrier: " + std::to_wstring(c.ulCarrier) + L", nGps: 2"));
    }
    // Only the upgrade from folder -1 failed.
    const std::vector<std::wstring> errors = m_trace.TextsAtLevel(3);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find(L"UpgradeFirmware3k failed: "));
}

TEST_F(AgentImageOpsTest, UpdateCurrentImageWithoutFirmwareInfoOnlyDisconnects)
{
    m_sim.SetFault("GetFirmwareInfo", 31, 1);

    // Without firmware information there is no folder to upgrade from, so the disconnect alone
    // decides the result.
    EXPECT_EQ(0, m_pAgent->UpdateCurrentImage(0));

    EXPECT_TRUE(m_trace.Contains(L"GetFirmwareInfo failed: 31"));
    EXPECT_TRUE(UpgradedFolders().empty());
    EXPECT_FALSE(Connected());
}

TEST_F(AgentImageOpsTest, EnableGpsAutoPassesTheTextAsANumber)
{
    const struct
    {
        const wchar_t* pszValue;
        ULONG ulPassed;
    } cases[] = {{L"1", 1}, {L"", 0}, {L"  12abc", 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.pszValue)));
        EXPECT_EQ(0, m_pAgent->EnableGpsAuto(c.pszValue));
        EXPECT_EQ(c.ulPassed, m_sim.GpsTrackingValue());
        // The trace repeats the text as given, not the number that was passed.
        EXPECT_TRUE(m_trace.Contains(std::wstring(L"SetPortAutomaticTracking succeeded with ") + c.pszValue));
    }
    // A tracking fault is traced, yet the operation still returns 0.
    m_sim.SetFault("SetPortAutomaticTracking", 50, 1);
    EXPECT_EQ(0, m_pAgent->EnableGpsAuto(L"1"));
    EXPECT_TRUE(m_trace.Contains(L"SetPortAutomaticTracking error: 50"));
}
}  // namespace
