// The agent's state, lifetime, registry settings and modem connection.
// Registry cases run against HKLM "Software\Velmora Inc\QDL" in both views; the
// fixture keeps whatever was there and puts it back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/HiddenAgent.h"
#include "agent/QdlSettingsKey.h"
#include "modem/ToviApiWrapper.h"
#include "support/PauseRecorder.h"
#include "support/SimModem.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "support/TraceCapture.h"

namespace
{
const wchar_t kKey[] = L"Software\\Velmora Inc\\QDL";
const wchar_t kAuto[] = L"AutoImageDownloadbySIM";
// Loops over this array visit the 32-bit view first, so trace lines for both views are expected in
// 32-bit then 64-bit order.
const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

const wchar_t* ViewName(REGSAM view)
{
    return view == KEY_WOW64_32KEY ? L"32-bit" : L"64-bit";
}

// Builds the trace text expected for one view; for example "Set CarrierIndex - 13" with
// KEY_WOW64_64KEY becomes "Set CarrierIndex - 13 in 64-bit registry view".
std::wstring InView(const std::wstring& text, REGSAM view)
{
    return text + L" in " + ViewName(view) + L" registry view";
}

// The exact lines traced when the key cannot be opened in a view; tests count them to learn how
// many times each view was opened.
const std::wstring kOpen32Failed = L"Failed to open Software\\Velmora Inc\\QDL in 32-bit registry view - 2";
const std::wstring kOpen64Failed = L"Failed to open Software\\Velmora Inc\\QDL in 64-bit registry view - 2";

class AgentSettingsTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on
    // running after the fatal failure is recorded.
    void CreateKey(REGSAM view) { ASSERT_TRUE(TestRegistry::CreateKey(HKEY_LOCAL_MACHINE, kKey, view)); }
    void CreateKeyInBothViews()
    {
        for (REGSAM view : kViews)
            CreateKey(view);
    }
    void SetDword(REGSAM view, const wchar_t* name, DWORD value)
    {
        ASSERT_TRUE(TestRegistry::SetDword(HKEY_LOCAL_MACHINE, kKey, view, name, value));
    }
    void SetDwordInBothViews(const wchar_t* name, DWORD value)
    {
        for (REGSAM view : kViews)
            SetDword(view, name, value);
    }
    // The value in that view, or -1 when it is missing.
    static long long Dword(REGSAM view, const wchar_t* name)
    {
        // Returning long long keeps -1 apart from every DWORD; a stored 0xFFFFFFFF reads back as
        // 4294967295, not as missing.
        DWORD value = 0;
        return TestRegistry::GetDword(HKEY_LOCAL_MACHINE, kKey, view, name, value) ? static_cast<long long>(value) : -1LL;
    }
    static bool KeyExists(REGSAM view) { return TestRegistry::KeyExists(HKEY_LOCAL_MACHINE, kKey, view); }

    // As members, the snapshots are taken when the fixture is built, before the test body touches
    // the key, and restored when it is destroyed, after every agent local to the test has gone out
    // of scope.
    CRegistrySnapshot m_snapshot32{HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY};
    CRegistrySnapshot m_snapshot64{HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY};
    // Collects what the code under test traces; tests read the whole list, the lists at levels 1
    // and 3, counts of one text, or each message's format beside its text.
    CTraceCapture m_trace;
};

// ---- construction and destruction --------------------------------------

TEST_F(AgentSettingsTest, ConstructionGivesInitialStateAndAnUnsignaledAutoResetEvent)
{
    {
        CHiddenAgent agent;
        // Construction registers the agent as the instance, and the check after the block shows
        // destruction removes it again.
        EXPECT_EQ(&agent, CHiddenAgent::Instance());
        EXPECT_EQ(0xFFFFu, agent.m_dwQdlStatus);
        EXPECT_FALSE(agent.m_hWorkerThread.valid());
        EXPECT_EQ(0u, agent.m_dwWorkerThreadId);
        EXPECT_EQ(0, agent.m_bAllImagesDownloaded);
        EXPECT_EQ(0, agent.m_bStopWorker);
        EXPECT_EQ(0, agent.m_FwImageStore.m_bInitialized);
        EXPECT_TRUE(agent.m_csImageFolder.empty());
        EXPECT_TRUE(agent.m_csHostModemVersion.empty());
        EXPECT_TRUE(agent.m_csHostPriVersion.empty());
        EXPECT_EQ(0u, agent.m_ulHostPriVersionID);
        EXPECT_EQ(0u, agent.m_ulDeviceFwRevisionID);
        // The switch starts at 1, which is the value Initialize keeps when the registry holds
        // none.
        EXPECT_EQ(1u, agent.m_dwAutoImageDownloadBySim);

        ASSERT_TRUE(agent.m_hQdlStatusEvent.valid());
        HANDLE hEvent = agent.m_hQdlStatusEvent.get();
        // A zero-timeout wait shows the event starts unsignaled; after one SetEvent, the first
        // wait succeeds and consumes the signal, so the second wait times out.
        EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(hEvent, 0));
        ::SetEvent(hEvent);
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hEvent, 0));
        EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(hEvent, 0)) << "the event must reset itself";
    }
    EXPECT_EQ(nullptr, CHiddenAgent::Instance());
    // Destroying the agent also leaves the wrapper's loaded flag false.
    EXPECT_FALSE(CToviApiWrapper::m_bLoaded);
}

// Sets the flag only after 200 ms; if the agent's destructor did not wait for its worker, the flag
// would still read 0 at the check after the block.
DWORD WINAPI FinishSoon(void* pFlag)
{
    ::Sleep(200);
    *static_cast<volatile LONG*>(pFlag) = 1;
    return 0;
}

// Cannot return, so this thread ends only if something terminates it.
DWORD WINAPI NeverFinish(void*)
{
    ::Sleep(INFINITE);
    return 0;
}

TEST_F(AgentSettingsTest, DestructionWaitsForARunningWorker)
{
    // volatile so the check after the block reads what the worker thread wrote rather than a value
    // held earlier.
    volatile LONG lFinished = 0;
    {
        CHiddenAgent agent;
        // The thread handle and id are put straight into the agent, so the destructor finds a
        // running worker without the agent having started one.
        agent.m_hWorkerThread.reset(::CreateThread(nullptr, 0, FinishSoon, (void*)&lFinished, 0,
                                                   &agent.m_dwWorkerThreadId));
        ASSERT_TRUE(agent.m_hWorkerThread.valid());
    }
    EXPECT_EQ(1, lFinished);
}

TEST_F(AgentSettingsTest, DestructionTerminatesAWorkerStillRunningAfterTenSeconds)
{
    HANDLE hWatch = nullptr;
    DWORD dwStart = 0;
    {
        CHiddenAgent agent;
        agent.m_hWorkerThread.reset(::CreateThread(nullptr, 0, NeverFinish, nullptr, 0, &agent.m_dwWorkerThreadId));
        // A duplicate handle lets the test wait on the thread and read its exit code after the
        // agent has let go of its own handle.
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), agent.m_hWorkerThread.get(), ::GetCurrentProcess(),
                                      &hWatch, 0, FALSE, DUPLICATE_SAME_ACCESS));
        dwStart = ::GetTickCount();
    }
    // Unsigned DWORD subtraction gives the right span even if the tick count wraps between the two
    // reads.
    DWORD dwElapsed = ::GetTickCount() - dwStart;
    CHandle watch(hWatch);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hWatch, 5000));
    DWORD dwExitCode = 0;
    ASSERT_TRUE(::GetExitCodeThread(hWatch, &dwExitCode));
    // NeverFinish never returns, so an exit code of 1 can only have come from the thread being
    // terminated.
    EXPECT_EQ(1u, dwExitCode);
    // The window of 9.5 to 20 seconds leaves room for timer granularity and scheduling around the
    // ten-second wait in the test name.
    EXPECT_GE(dwElapsed, 9500u);
    EXPECT_LT(dwElapsed, 20000u);
}

// ---- "AutoImageDownloadbySIM" through Initialize and RestoreQdlSettings ----

struct AutoDownloadCase
{
    const char* pszName;
    // Whether the switch value is written before the agent starts; when false, dwValue is ignored.
    bool bPresent;
    DWORD dwValue;
    bool bMarked;  // the agent's mark beside the value, as a run that did not finish leaves it
};

// A separate value beside the switch that records the switch's 0 as written by the agent.
const wchar_t kMark[] = L"AutoImageDownloadbySIMByToviImgMgr";

// Lets gtest name a failing case by pszName instead of dumping the struct's bytes.
void PrintTo(const AutoDownloadCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class AutoDownloadBySimTest : public AgentSettingsTest, public ::testing::WithParamInterface<AutoDownloadCase>
{
};

TEST_P(AutoDownloadBySimTest, IsSwitchedOffWhileTheAgentWorksAndClearedAfterwards)
{
    const AutoDownloadCase& c = GetParam();
    CreateKeyInBothViews();
    if (c.bPresent)
        SetDwordInBothViews(kAuto, c.dwValue);
    if (c.bMarked)
        SetDwordInBothViews(kMark, 1);
    // ForceDownload and ImageManagerParam are seeded so RestoreQdlSettings has a value to delete
    // and a string to clear.
    SetDwordInBothViews(L"ForceDownload", 1);
    for (REGSAM view : kViews)
        ASSERT_TRUE(TestRegistry::SetString(HKEY_LOCAL_MACHINE, kKey, view, L"ImageManagerParam", L"3"));

    CHiddenAgent agent;
    EXPECT_EQ(0u, agent.Initialize());
    // Traced cases: "Zero" gives bFoundZero and bWasDisabled, so no mark and no Set line are
    // expected, and the 0 survives the restore. "ZeroLeftByAnUnfinishedRun" gives bFoundZero but
    // not bWasDisabled, so the agent treats the 0 as its own and later removes it.
    const bool bFoundZero = c.bPresent && c.dwValue == 0;
    // Disabled by the notebook's owner, not by an agent run.
    const bool bWasDisabled = bFoundZero && !c.bMarked;
    // For "MarkLeftWithoutItsZero" the value is absent, so the switch stays 1 and the stray mark
    // alone triggers neither the "left disabled" line nor the restore line.
    EXPECT_EQ(c.bPresent ? c.dwValue : 1u, agent.m_dwAutoImageDownloadBySim);
    for (REGSAM view : kViews)
    {
        EXPECT_EQ(0, Dword(view, kAuto)) << ViewName(view);
        // The mark is expected to read 1 afterwards in every case except one: a 0 that the agent
        // did not write.
        EXPECT_EQ(bWasDisabled ? -1 : 1, Dword(view, kMark)) << ViewName(view) << ": the 0 is marked as the agent's";
    }
    EXPECT_EQ(bFoundZero && c.bMarked ? 1 : 0,
              m_trace.Count(L"AutoImageDownloadbySIM was left disabled by an earlier run that did not finish; "
                            L"this run restores it"));

    if (c.bPresent)
    {
        // Only the 32-bit "Got" line is checked because the value sits in both views and the
        // 32-bit view is read first.
        EXPECT_TRUE(m_trace.Contains(L"Got AutoImageDownloadbySIM - " + std::to_wstring(c.dwValue) +
                                     L" in 32-bit registry view"));
    }
    else
    {
        EXPECT_TRUE(m_trace.Contains(L"Failed to query AutoImageDownloadbySIM in 32-bit registry view - 2"));
        EXPECT_TRUE(m_trace.Contains(L"Failed to query AutoImageDownloadbySIM in 64-bit registry view - 2"));
    }
    EXPECT_EQ(bWasDisabled ? 1 : 0, m_trace.Count(L"AutoImageDownloadbySIM already disabled"));
    for (REGSAM view : kViews)
        EXPECT_EQ(bFoundZero ? 0 : 1, m_trace.Count(InView(L"Set AutoImageDownloadbySIM - 0", view)));

    EXPECT_TRUE(agent.RestoreQdlSettings());
    for (REGSAM view : kViews)
    {
        // Starting from "unread" means a read that leaves the string untouched cannot pass for the
        // cleared empty value.
        std::wstring param = L"unread";
        EXPECT_TRUE(TestRegistry::GetString(HKEY_LOCAL_MACHINE, kKey, view, L"ImageManagerParam", param));
        EXPECT_EQ(L"", param);
        EXPECT_EQ(-1, Dword(view, L"ForceDownload")) << ViewName(view);
        // The restore deletes the switch instead of writing the old value back; "Five" ends with
        // no value, not with 5.
        EXPECT_EQ(bWasDisabled ? 0 : -1, Dword(view, kAuto)) << ViewName(view);
        EXPECT_EQ(-1, Dword(view, kMark)) << ViewName(view);
        EXPECT_TRUE(m_trace.Contains(InView(L"Set ImageManagerParam - ", view)));
        EXPECT_TRUE(m_trace.Contains(InView(L"Registry value deleted: ForceDownload", view)));
    }
    // The carrier-index line appears once even though no CarrierIndex was seeded.
    EXPECT_EQ(1, m_trace.Count(L"Carrier index cleared"));
    EXPECT_EQ(bWasDisabled ? 0 : 1, m_trace.Count(L"Auto downloading by SIM cleared"));
    EXPECT_EQ(bFoundZero && c.bMarked ? 1 : 0,
              m_trace.Count(L"Restoring AutoImageDownloadbySIM as the earlier run that left it disabled would have"));
    EXPECT_EQ(bWasDisabled ? 1 : 0,
              m_trace.Count(L"AutoImageDownloadbySIM orignally disabled, no need for recovery"));
}

// The lambda turns pszName into the instance name, so each run is reported as, for example,
// StartValues/AutoDownloadBySimTest.IsSwitchedOffWhileTheAgentWorksAndClearedAfterwards/Zero.
INSTANTIATE_TEST_SUITE_P(StartValues, AutoDownloadBySimTest,
                         ::testing::Values(AutoDownloadCase{"Absent", false, 0, false},
                                           AutoDownloadCase{"Zero", true, 0, false},
                                           AutoDownloadCase{"Five", true, 5, false},
                                           AutoDownloadCase{"ZeroLeftByAnUnfinishedRun", true, 0, true},
                                           AutoDownloadCase{"MarkLeftWithoutItsZero", false, 0, true}),
                         [](const ::testing::TestParamInfo<AutoDownloadCase>& info) { return info.param.pszName; });

TEST_F(AgentSettingsTest, AValueInThe32BitViewIsReadFromThereAlone)
{
    CreateKeyInBothViews();
    SetDword(KEY_WOW64_32KEY, kAuto, 9);

    CHiddenAgent agent;
    agent.Initialize();
    EXPECT_EQ(9u, agent.m_dwAutoImageDownloadBySim);
    EXPECT_TRUE(m_trace.Contains(L"Got AutoImageDownloadbySIM - 9 in 32-bit registry view"));
    // No 64-bit query-failure line means the 64-bit view is not queried once the 32-bit view
    // answers, yet the 0 is still written to both views.
    EXPECT_EQ(-1, m_trace.IndexOf(L"Failed to query AutoImageDownloadbySIM in 64-bit registry view - 2"));
    EXPECT_EQ(0, Dword(KEY_WOW64_32KEY, kAuto));
    EXPECT_EQ(0, Dword(KEY_WOW64_64KEY, kAuto));
}

TEST_F(AgentSettingsTest, AValueOnlyInThe64BitViewIsFoundThere)
{
    CreateKeyInBothViews();
    SetDword(KEY_WOW64_64KEY, kAuto, 0);

    CHiddenAgent agent;
    agent.Initialize();
    EXPECT_EQ(0u, agent.m_dwAutoImageDownloadBySim);
    // The info lines must be exactly these three, in order: the 32-bit miss, the 64-bit hit, and
    // the already-disabled note with no Set lines after it.
    std::vector<std::wstring> info = m_trace.TextsAtLevel(1);
    std::vector<std::wstring> expected = {L"Failed to query AutoImageDownloadbySIM in 32-bit registry view - 2",
                                          L"Got AutoImageDownloadbySIM - 0 in 64-bit registry view",
                                          L"AutoImageDownloadbySIM already disabled"};
    EXPECT_EQ(expected, info);
    EXPECT_EQ(-1, Dword(KEY_WOW64_32KEY, kAuto)) << "a disabled switch is not written";
}

// ---- SaveCarrierIndex ---------------------------------------------------

TEST_F(AgentSettingsTest, SaveCarrierIndexWritesForceDownloadOnlyWhenForced)
{
    for (DWORD dwForce : {0u, 1u})
    {
        SCOPED_TRACE(dwForce);
        CreateKeyInBothViews();
        // Seeding 7 makes an untouched value distinguishable from a written 1 on the unforced
        // pass.
        SetDwordInBothViews(L"ForceDownload", 7);
        CHiddenAgent agent;
        EXPECT_TRUE(agent.SaveCarrierIndex(13, dwForce));
        for (REGSAM view : kViews)
        {
            EXPECT_EQ(13, Dword(view, L"CarrierIndex")) << ViewName(view);
            EXPECT_EQ(dwForce ? 1 : 7, Dword(view, L"ForceDownload")) << ViewName(view);
            EXPECT_TRUE(m_trace.Contains(InView(L"Set CarrierIndex - 13", view)));
        }
    }
}

TEST_F(AgentSettingsTest, OnlyThe64BitViewOpenTakesEveryChangeThere)
{
    CreateKey(KEY_WOW64_64KEY);
    SetDword(KEY_WOW64_64KEY, L"ForceDownload", 1);
    CHiddenAgent agent;

    EXPECT_TRUE(agent.SaveCarrierIndex(4, 1));
    // With the key only in the 64-bit view, the 32-bit open fails once per operation and
    // everything else goes through the 64-bit view.
    EXPECT_EQ(1, m_trace.Count(kOpen32Failed));
    EXPECT_EQ(0, m_trace.Count(kOpen64Failed));
    EXPECT_EQ(4, Dword(KEY_WOW64_64KEY, L"CarrierIndex"));
    EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY));

    agent.Initialize();
    EXPECT_EQ(0, Dword(KEY_WOW64_64KEY, kAuto));
    EXPECT_TRUE(agent.RestoreQdlSettings());
    EXPECT_EQ(-1, Dword(KEY_WOW64_64KEY, L"ForceDownload"));
    EXPECT_EQ(-1, Dword(KEY_WOW64_64KEY, kAuto));
    EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY));
    // Across SaveCarrierIndex, Initialize and RestoreQdlSettings, the only lines naming the 32-bit
    // view are open failures, so no read or write is attempted there and the key is never created
    // in that view.
    for (const std::wstring& text : m_trace.Texts())
    {
        if (text.find(L"32-bit") != std::wstring::npos)
        {
            EXPECT_EQ(kOpen32Failed, text);
        }
    }
}

// ---- the key missing in both views --------------------------------------

TEST_F(AgentSettingsTest, AMissingKeyIsReportedAndNothingIsWritten)
{
    CHiddenAgent agent;
    const std::vector<std::wstring> openFailures = {kOpen32Failed, kOpen64Failed};

    // Initialize returns 0 even when both opens fail and the image store fails to initialize, and
    // the switch keeps its starting value of 1.
    EXPECT_EQ(0u, agent.Initialize());
    EXPECT_EQ(openFailures, m_trace.TextsAtLevel(1));
    EXPECT_EQ(std::vector<std::wstring>{L"Failed to initialize ImageStore"}, m_trace.TextsAtLevel(3));
    EXPECT_EQ(1u, agent.m_dwAutoImageDownloadBySim);

    EXPECT_FALSE(agent.RestoreQdlSettings());
    EXPECT_FALSE(agent.SaveCarrierIndex(3, 1));
    std::vector<std::wstring> expected;
    // Initialize, RestoreQdlSettings and SaveCarrierIndex each try both views once, so the pair of
    // open failures appears three times, 32-bit before 64-bit.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), openFailures.begin(), openFailures.end());
    EXPECT_EQ(expected, m_trace.TextsAtLevel(1));
    EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY));
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY));
}

TEST_F(AgentSettingsTest, AnUnopenedKeyRefusesEveryOperation)
{
    CQdlSettingsKey key;
    DWORD dwValue = 42;
    // A key that was never opened rejects each of the four calls with its own error line and
    // leaves the output argument at 42.
    EXPECT_FALSE(key.QueryAutoImageDownloadBySim(dwValue));
    EXPECT_FALSE(key.SetDwordValue(L"CarrierIndex", 1));
    EXPECT_FALSE(key.SetImageManagerParam(L""));
    EXPECT_FALSE(key.DeleteValue(L"ForceDownload"));
    EXPECT_EQ(42u, dwValue);
    EXPECT_EQ(std::vector<std::wstring>(4, L"Registry key not opened"), m_trace.TextsAtLevel(3));
}

TEST_F(AgentSettingsTest, DeletingAMissingValueReportsBothViews)
{
    CreateKeyInBothViews();
    CQdlSettingsKey key;
    ASSERT_TRUE(key.Open());
    // Open succeeds here, but deleting a value present in neither view traces a failure for each
    // view and returns false.
    EXPECT_FALSE(key.DeleteValue(L"ForceDownload"));
    EXPECT_TRUE(m_trace.Contains(L"Failed to delete ForceDownload in 32-bit registry view - 2"));
    EXPECT_TRUE(m_trace.Contains(L"Failed to delete ForceDownload in 64-bit registry view - 2"));
}

// A line of the log is found in the code by its text: each registry view has
// a format of its own that names the view, not one that is handed the name.
TEST_F(AgentSettingsTest, EveryRegistryViewLineHasALiteralFormatNamingItsView)
{
    // The first key opens with only the 64-bit view present, producing the 32-bit open-failure
    // line; once the 32-bit key exists, the second key opens in both views.
    CreateKey(KEY_WOW64_64KEY);
    {
        CQdlSettingsKey key;
        ASSERT_TRUE(key.Open());  // the 32-bit view fails to open
    }
    CreateKey(KEY_WOW64_32KEY);
    CQdlSettingsKey key;
    ASSERT_TRUE(key.Open());
    DWORD dwValue = 0;
    // The query fails before any value exists, succeeds after 0 is written, and the second delete
    // fails because the first one already removed the value.
    EXPECT_FALSE(key.QueryAutoImageDownloadBySim(dwValue));
    EXPECT_TRUE(key.SetDwordValue(kAuto, 0));
    EXPECT_TRUE(key.QueryAutoImageDownloadBySim(dwValue));
    EXPECT_TRUE(key.SetImageManagerParam(L"param"));
    EXPECT_TRUE(key.DeleteValue(kAuto));
    EXPECT_FALSE(key.DeleteValue(kAuto));

    int nViewLines = 0;
    for (const CTracedMessage& message : m_trace.Messages())
    {
        for (REGSAM view : kViews)
        {
            const std::wstring named = std::wstring(L"in ") + ViewName(view) + L" registry view";
            if (message.text.find(named) == std::wstring::npos)
                continue;
            ++nViewLines;
            // The view phrase must appear in the message's format string, not only in its expanded
            // text.
            EXPECT_NE(std::wstring::npos, message.format.find(named))
                << "\"" << AnsiBytes(message.format) << "\"";
        }
    }
    // Open, query, got, set, update, delete and its failure, in their views.
    EXPECT_EQ(12, nViewLines);
}

// ---- the modem connection -------------------------------------------------

class AgentDeviceTest : public AgentSettingsTest
{
protected:
    void SetUp() override
    {
        // Each device test needs the simulated modem library loaded and a device created with
        // result 0; clearing the journal makes later call counts cover only the test body.
        ASSERT_TRUE(m_sim.Loaded());
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        m_sim.ClearJournal();
    }

    CPauseRecorder m_pauses;
    CSimModem m_sim;
};

TEST_F(AgentDeviceTest, InitializeLoadsTheStoreAndLeavesTheModemConnectedUntilDestruction)
{
    {
        CHiddenAgent agent;
        // The wrapper must be initialized before the agent's Initialize can reach the modem.
        ASSERT_TRUE(CToviApiWrapper::Initialize());
        EXPECT_EQ(0u, agent.Initialize());
        EXPECT_EQ(1, agent.m_FwImageStore.m_bInitialized);
        EXPECT_TRUE(agent.m_FwImageStore.m_bConnectedToDevice);
        EXPECT_EQ(2u, agent.m_FwImageStore.m_lstSelectedImages.size());
        EXPECT_FALSE(agent.m_FwImageStore.m_lstModemImages.empty());
        EXPECT_FALSE(agent.m_FwImageStore.m_lstPriImages.empty());
        EXPECT_EQ(0, m_trace.Count(L"Failed to initialize ImageStore"));
        EXPECT_EQ(1, m_trace.Count(L"+ CHiddentAgent::Initialize"));
        // The modem stays connected while the agent lives: no disconnect during the block, and
        // exactly one after destruction.
        EXPECT_TRUE(m_sim.JournalCalls(L"QCWWANDisconnect(").empty());
    }
    EXPECT_EQ(1u, m_sim.JournalCalls(L"QCWWANDisconnect(").size());
    EXPECT_FALSE(CToviApiWrapper::m_bLoaded);
}

TEST_F(AgentDeviceTest, AFailedStoreLoadIsReportedAndInitializeStillSucceeds)
{
    CreateKeyInBothViews();
    // The simulator fails GetStoredImages on every call, so the image store never initializes
    // while the registry step still writes its 0.
    m_sim.SetFault("GetStoredImages", 31, TOVISIM_ALWAYS);
    {
        CHiddenAgent agent;
        ASSERT_TRUE(CToviApiWrapper::Initialize());
        EXPECT_EQ(0u, agent.Initialize());
        EXPECT_EQ(0, agent.m_FwImageStore.m_bInitialized);
        EXPECT_EQ(1, m_trace.Count(L"Failed to initialize ImageStore"));
        EXPECT_EQ(0, Dword(KEY_WOW64_64KEY, kAuto)) << "the registry step runs regardless";
    }
    EXPECT_TRUE(m_sim.JournalCalls(L"QCWWANDisconnect(").empty()) << "an uninitialized store is not disconnected";
}

TEST_F(AgentDeviceTest, ConnectAndDisconnectPassTheModemResultThrough)
{
    CHiddenAgent agent;
    ASSERT_TRUE(CToviApiWrapper::Initialize());
    EXPECT_EQ(0u, agent.ConnectDevice());
    EXPECT_TRUE(agent.m_FwImageStore.m_bConnectedToDevice);
    // A failed disconnect returns the simulator's code and leaves the connected flag set, so the
    // next call tries again and succeeds.
    m_sim.SetFault("QCWWANDisconnect", 21);
    EXPECT_EQ(21u, agent.DisconnectDevice());
    EXPECT_TRUE(agent.m_FwImageStore.m_bConnectedToDevice);
    EXPECT_EQ(0u, agent.DisconnectDevice());
    EXPECT_FALSE(agent.m_FwImageStore.m_bConnectedToDevice);
    EXPECT_EQ(1, m_trace.Count(L"+ CHiddenAgent::ConnectDevice"));
    EXPECT_EQ(2, m_trace.Count(L"+ CHiddenAgent::DisconnectDevice"));
}

TEST_F(AgentDeviceTest, ResetModemDeviceAsksForAnUnforcedSwitchAndReportsOnlyItsResult)
{
    CHiddenAgent agent;
    ASSERT_TRUE(CToviApiWrapper::Initialize());
    ASSERT_EQ(0u, agent.Initialize());
    const std::wstring folder = m_sim.FolderPath(3);
    ASSERT_EQ(0u, m_sim.StoreFolder(folder));
    m_sim.ClearJournal();
    // Recording the info-line count first lets the test show that ResetModemDevice adds no info
    // lines, whether it succeeds or fails.
    const size_t nInfoBefore = m_trace.TextsAtLevel(1).size();

    EXPECT_TRUE(agent.ResetModemDevice(folder));
    std::vector<std::wstring> calls = m_sim.JournalCalls(L"UpgradeFirmware3k(");
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::wstring::npos, calls[0].find(folder)) << calls[0];
    // The journalled upgrade call must end with a 0 argument, the unforced switch the test name
    // refers to.
    EXPECT_NE(std::wstring::npos, calls[0].find(L", 0)")) << calls[0];

    m_sim.SetFault("UpgradeFirmware3k", 87);
    EXPECT_FALSE(agent.ResetModemDevice(folder));
    EXPECT_EQ(2, m_trace.Count(L"+ CHiddenAgent::ResetModemDevice"));
    EXPECT_EQ(nInfoBefore, m_trace.TextsAtLevel(1).size());
    // Resetting the modem neither connects nor disconnects it.
    EXPECT_TRUE(m_sim.JournalCalls(L"QCWWANConnect(").empty());
    EXPECT_TRUE(m_sim.JournalCalls(L"QCWWANDisconnect(").empty());
}

// The 64-bit view's outcome decides: a value found only in the 32-bit view is
// deleted there, but the deletion is not reported as done.
TEST_F(AgentSettingsTest, DeleteValueReportsTheOutcomeOfThe64BitView)
{
    CreateKeyInBothViews();
    const struct
    {
        REGSAM view;
        bool bReported;
    } cases[] = {{KEY_WOW64_32KEY, false}, {KEY_WOW64_64KEY, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ViewName(c.view));
        SetDword(c.view, L"ForceDownload", 1);
        CQdlSettingsKey key;
        ASSERT_TRUE(key.Open());
        EXPECT_EQ(c.bReported, key.DeleteValue(L"ForceDownload"));
        // In both cases the value is gone from the view it was placed in.
        EXPECT_EQ(-1, Dword(c.view, L"ForceDownload")) << "deleted where it was";
    }
}
}
