// The simulated modem (ToviApi.dll, tovisim.exe, the sample store) driven
// through its exports, the way the program and the tests of other components
// use it.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "QdlStatus.h"
#include "SampleStore.h"
#include "agent/CarrierTable.h"
#include "agent/FirmwareVersion.h"
#include "modem/ToviApi.h"
#include "platform/Handles.h"
#include "support/SimModem.h"

namespace
{
// Resolves one export of the loaded simulator by name and casts it to the function pointer type T.
// It goes through void* because a direct cast from a procedure address to an arbitrary function
// type draws warnings. CApi::Complete later tests every result for null.
template <typename T>
T Bind(const CSimModem& sim, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(sim.Proc(name)));
}

// The modem API entry points of the loaded simulator.
struct CApi
{
    // Binds all fifteen entry points when the object is built, so the simulator must already be
    // loaded. In the fixture, m_api is declared after m_sim, so member order makes this hold.
    explicit CApi(const CSimModem& sim)
        : Connect(Bind<PFN_QCWWANConnect>(sim, "QCWWANConnect")),
          Disconnect(Bind<PFN_QCWWANDisconnect>(sim, "QCWWANDisconnect")),
          GetImagesPreference(Bind<PFN_GetImagesPreference>(sim, "GetImagesPreference")),
          GetStoredImages(Bind<PFN_GetStoredImages>(sim, "GetStoredImages")),
          SetImagesPreference(Bind<PFN_SetImagesPreference>(sim, "SetImagesPreference")),
          ResetDevice(Bind<PFN_ResetDevice>(sim, "ResetDevice")),
          DeleteStoredImage(Bind<PFN_DeleteStoredImage>(sim, "DeleteStoredImage")),
          SetDeviceRemovalCallback(Bind<PFN_SetDeviceRemovalCallback>(sim, "SetDeviceRemovalCallback")),
          GetImageStoreW(Bind<PFN_GetImageStoreW>(sim, "GetImageStoreW")),
          GetImageIDs(Bind<PFN_GetImageIDs>(sim, "GetImageIDs")),
          GetImageInfo3KW(Bind<PFN_GetImageInfo3KW>(sim, "GetImageInfo3KW")),
          GetFirmwareInfo(Bind<PFN_GetFirmwareInfo>(sim, "GetFirmwareInfo")),
          GetFirmwareRevision(Bind<PFN_GetFirmwareRevision>(sim, "GetFirmwareRevision")),
          SetPortAutomaticTracking(Bind<PFN_SetPortAutomaticTracking>(sim, "SetPortAutomaticTracking")),
          UpgradeFirmware3k(Bind<PFN_UpgradeFirmware3k>(sim, "UpgradeFirmware3k"))
    {
    }

    // SetUp asserts this, so a test body never calls through an entry point that failed to bind.
    bool Complete() const
    {
        return Connect && Disconnect && GetImagesPreference && GetStoredImages && SetImagesPreference &&
               ResetDevice && DeleteStoredImage && SetDeviceRemovalCallback && GetImageStoreW && GetImageIDs &&
               GetImageInfo3KW && GetFirmwareInfo && GetFirmwareRevision && SetPortAutomaticTracking &&
               UpgradeFirmware3k;
    }

    // Each member is called exactly like the real modem API and returns its ULONG result, with 0
    // meaning success throughout these tests.
    PFN_QCWWANConnect Connect;
    PFN_QCWWANDisconnect Disconnect;
    PFN_GetImagesPreference GetImagesPreference;
    PFN_GetStoredImages GetStoredImages;
    PFN_SetImagesPreference SetImagesPreference;
    PFN_ResetDevice ResetDevice;
    PFN_DeleteStoredImage DeleteStoredImage;
    PFN_SetDeviceRemovalCallback SetDeviceRemovalCallback;
    PFN_GetImageStoreW GetImageStoreW;
    PFN_GetImageIDs GetImageIDs;
    PFN_GetImageInfo3KW GetImageInfo3KW;
    PFN_GetFirmwareInfo GetFirmwareInfo;
    PFN_GetFirmwareRevision GetFirmwareRevision;
    PFN_SetPortAutomaticTracking SetPortAutomaticTracking;
    PFN_UpgradeFirmware3k UpgradeFirmware3k;
};

// The result starts at 0xFFFFFFFF, so an info whose call never stored a result cannot pass for a
// success of 0.
struct FirmwareInfo
{
    ULONG result = 0xFFFFFFFF, firmwareId = 0, technology = 0, carrier = 0, region = 0, gps = 0;
};

// The zeroed 64-byte buffer keeps the returned string terminated even if the call writes nothing.
// EXPECT is used instead of ASSERT because gtest's ASSERT needs a function returning void.
std::string Revision(const CApi& api)
{
    char text[64] = {};
    EXPECT_EQ(0u, api.GetFirmwareRevision(sizeof(text), text));
    return text;
}

// The call's result is kept beside the fields, so callers can test the error code and the values
// from one object.
FirmwareInfo ReadFirmwareInfo(const CApi& api)
{
    FirmwareInfo info;
    info.result = api.GetFirmwareInfo(&info.firmwareId, &info.technology, &info.carrier, &info.region, &info.gps);
    return info;
}

// Builds one image record as the list calls use it: a type byte, the 16-byte image ID, a length
// byte, then the build ID without a terminator. The record is therefore 18 plus the build ID's
// length, which is why the delete call further down passes 18 + size.
std::vector<BYTE> Record(const SampleImage& image)
{
    std::vector<BYTE> record(1, image.type);
    record.insert(record.end(), image.imageId, image.imageId + 16);
    record.push_back((BYTE)image.buildId.size());
    record.insert(record.end(), image.buildId.begin(), image.buildId.end());
    return record;
}

// A preference list is a count byte followed by the records. For folder 3, "AMSS-STAUSH-F03-1575"
// gives 18 + 20 = 38 bytes and "UQCN-C102-F03-3" gives 18 + 15 = 33, so the list is 1 + 38 + 33 =
// 72 bytes, as the journal test records.
std::vector<BYTE> PreferenceList(const std::vector<SampleImage>& images)
{
    std::vector<BYTE> list(1, (BYTE)images.size());
    for (const SampleImage& image : images)
    {
        std::vector<BYTE> record = Record(image);
        list.insert(list.end(), record.begin(), record.end());
    }
    return list;
}

// Each char becomes one wchar_t. This matches the ASCII build IDs and entry point names it is used
// for.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Tests compare the whole vector, so the order in which StoredImages returns the images is part of
// what they check.
std::vector<std::string> StoredBuildIds(const CSimModem& sim, BYTE type)
{
    std::vector<std::string> ids;
    for (const SimStoredImage& image : sim.StoredImages(type))
        ids.push_back(image.buildId);
    return ids;
}

// Returns the test executable's folder with its trailing backslash; tovisim.exe, ToviApi.dll and
// sim_removal_listener.exe are looked for there. If the path held no backslash, npos + 1 wraps to
// 0 and the result is empty.
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A child process of tovisim.exe whose output is collected through a pipe.
class CTovisimRun
{
public:
    // withErrors false: standard error goes nowhere, only standard output is read.
    explicit CTovisimRun(const std::wstring& arguments, bool withErrors = true)
    {
        // Inheritable, so the pipe's write end and the NUL handle can be passed to the child as
        // its standard handles.
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        // On failure no process is started: Started() answers false and Finish() answers -1.
        if (!::CreatePipe(&read, &write, &inherit, 0))
            return;
        // The parent keeps only the read end. writeEnd closes the parent's copy of the write end
        // when the constructor returns. Without that, ReadFile in Finish would never reach end of
        // file, because this process would still hold a writer.
        m_read.reset(read);
        CHandle writeEnd(write);
        ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        // Opened even when standard error goes to the pipe. Its handle in this process closes with
        // the constructor, and the child keeps its own inherited copy.
        CFileHandle nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr));
        startup.hStdOutput = write;
        startup.hStdError = withErrors ? write : nowhere.get();
        // The path is quoted because the program folder may contain spaces. CreateProcessW may
        // modify its command line, so it gets the string's writable buffer rather than c_str().
        std::wstring commandLine = L"\"" + ProgramFolder() + L"tovisim.exe\" " + arguments;
        PROCESS_INFORMATION process = {};
        // bInheritHandles must be TRUE, or the standard handles set in startup would not reach the
        // child.
        if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process))
        {
            m_process.reset(process.hProcess);
            // Only the process handle is kept; the thread handle is closed at once.
            CHandle thread(process.hThread);
        }
    }

    bool Started() const { return m_process.valid(); }
    HANDLE Process() const { return m_process.get(); }

    // Waits for the end and reads all output; the exit code, or -1.
    int Finish(DWORD timeoutMs = 60000)
    {
        // A run that never started reports -1, the same as a timeout.
        if (!m_process)
            return -1;
        char chunk[4096];
        DWORD read = 0;
        // Reading until end of file comes before the wait, so a child that writes more than the
        // pipe holds is never left blocked. The timeout covers only the wait after the child has
        // closed its output.
        while (::ReadFile(m_read.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0)
            m_output.append(chunk, read);
        if (::WaitForSingleObject(m_process.get(), timeoutMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.get(), &code);
        return (int)code;
    }
    const std::string& Output() const { return m_output; }

private:
    CHandle m_process;
    CHandle m_read;
    std::string m_output;
};

class SimulatorTest : public ::testing::Test
{
protected:
    // Every test starts with a modem created from store folder "6" and this process connected to
    // it. A failed step ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Loaded());
        ASSERT_TRUE(m_api.Complete());
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        ASSERT_EQ(0u, m_api.Connect());
    }

    // Passes an in-length of 0, which GetImageIDs takes as its 256-byte buffer, then trims the
    // list to the size the call reports.
    std::vector<BYTE> ImageIds(int folder)
    {
        std::vector<BYTE> list(256, 0);
        ULONG size = 0;
        EXPECT_EQ(0u, m_api.GetImageIDs(m_sim.FolderPath(folder).c_str(), &size, &list[0]));
        list.resize(size);
        return list;
    }

    // m_sim must come before m_api: members are built in declaration order, and CApi binds its
    // entry points from the loaded simulator.
    CSimModem m_sim;
    CApi m_api{m_sim};
    // Expected contents of folders 6 and 3 at modem version 1575 and PRI version 3. These must
    // agree with the store the default CSimModem builds, just as the first test passes 1580 and 7
    // both to the options and to DescribeSampleFolder.
    const SampleFolder m_six = DescribeSampleFolder(6, 1575, 3);
    const SampleFolder m_three = DescribeSampleFolder(3, 1575, 3);
};

TEST(SampleStoreTest, EveryFolderDecodesToItsCarrierAndTheModemReportsIt)
{
    // Non-default versions show that the store is generated from the options rather than fixed.
    SampleStoreOptions options;
    options.modemVersion = 1580;
    options.priVersion = 7;
    CSimModem sim(options);
    ASSERT_TRUE(sim.Loaded());
    CApi api(sim);
    // Folders 0 to 16, inclusive; the generate command refuses 17.
    for (int folder = 0; folder <= 16; ++folder)
    {
        SCOPED_TRACE(folder);
        const SampleFolder sample = DescribeSampleFolder(folder, 1580, 7);
        SampleImage modem, pri;
        ASSERT_TRUE(ReadImageFile(sim.FolderPath(folder) + L"\\AMSS.mbn", modem));
        ASSERT_TRUE(ReadImageFile(sim.FolderPath(folder) + L"\\" + sample.pri.fileName, pri));
        EXPECT_EQ(0, modem.type);
        EXPECT_EQ(1, pri.type);
        EXPECT_EQ(sample.pri.versionId, pri.versionId);
        EXPECT_EQ(0, std::memcmp(sample.pri.imageId, pri.imageId, 16));
        const std::wstring modemBuildId(modem.buildId.begin(), modem.buildId.end());
        const std::wstring priBuildId(pri.buildId.begin(), pri.buildId.end());
        // GetVersionNumber pulls the version out of a build ID, so both images must carry the
        // versions given in the options.
        EXPECT_EQ(1580, GetVersionNumber(modemBuildId.c_str()));
        EXPECT_EQ(7, GetVersionNumber(priBuildId.c_str()));

        // Both images decode by the program's own tables.
        int32_t technology = -1, carrier = -1, region = -1, gps = -1;
        EXPECT_TRUE(ParseAMSSVersion(modemBuildId.c_str(), &technology, &carrier, &region));
        EXPECT_EQ((int32_t)sample.technology, technology) << "modem image and PRI image share the technology";
        ASSERT_TRUE(ParseUQCNVersion(pri.versionId, &technology, &carrier, &region, &gps));
        EXPECT_EQ((int32_t)sample.technology, technology);
        EXPECT_EQ((int32_t)sample.gps, gps);
        // Carriers 103-107 and 176 have no code in the program's table: the
        // program sees an unknown carrier there, the modem reports it anyway.
        if (carrier != -1)
        {
            EXPECT_EQ((int32_t)sample.carrierId, carrier);
        }
        else
        {
            // An unknown carrier is allowed only from folder 10 upward, the folders of the
            // carriers named above.
            EXPECT_GE(folder, 10);
        }

        // The modem running the folder reports a carrier that maps back to it;
        // folders 5 and 15 are reached by no carrier and report one of the default.
        ASSERT_EQ(0u, sim.Create(std::to_wstring(folder), 4));
        ASSERT_EQ(0u, api.Connect()) << "a new modem keeps the connection; connecting again answers 0";
        const FirmwareInfo info = ReadFirmwareInfo(api);
        ASSERT_EQ(0u, info.result);
        EXPECT_EQ(sample.carrierId, info.carrier);
        EXPECT_EQ(sample.technology, info.technology);
        EXPECT_EQ(sample.region, info.region);
        EXPECT_EQ(1580u, info.firmwareId);
        // FolderForCarrier must send the reported carrier back to the folder, except for 5 and 15,
        // which map to folder 6.
        EXPECT_EQ(folder == 5 || folder == 15 ? 6 : folder, FolderForCarrier(info.carrier));
        EXPECT_EQ(pri.versionId, ParseRevisionNumber(Revision(api).c_str()));
    }
}

TEST_F(SimulatorTest, APreferenceChangeSurvivesAResetAndTheFirmwareInfoFollows)
{
    // StoreFolder only copies folder 3's pair into the modem's store; nothing runs it or prefers
    // it yet.
    ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
    std::vector<BYTE> list = ImageIds(3);
    EXPECT_EQ(PreferenceList({m_three.modem, m_three.pri}), list);

    BYTE answer[256] = {};
    // count goes in as 2 and must come back 0 when the pair being preferred is already stored.
    ULONG count = 2;
    ASSERT_EQ(0u, m_api.SetImagesPreference((ULONG)list.size(), list.data(), 0, 0xFF, &count, answer));
    EXPECT_EQ(0u, count);

    // Preferred now, running after the reset.
    std::vector<BYTE> preference(2560);
    ULONG size = 2560;
    ASSERT_EQ(0u, m_api.GetImagesPreference(&size, &preference[0]));
    preference.resize(size);
    EXPECT_EQ(list, preference);
    // The carrier is still folder 6's: a new preference takes effect only at a reset.
    EXPECT_EQ(m_six.carrierId, ReadFirmwareInfo(m_api).carrier);

    ASSERT_EQ(0u, m_api.ResetDevice());
    EXPECT_EQ(m_three.modem.buildId, m_sim.RunningBuildId(0));
    EXPECT_EQ(m_three.pri.buildId, m_sim.RunningBuildId(1));
    const FirmwareInfo info = ReadFirmwareInfo(m_api);
    EXPECT_EQ(0u, info.result);
    // Folder 3's values are spelled as literals here, checking the firmware info independently of
    // m_three.
    EXPECT_EQ(102u, info.carrier);
    EXPECT_EQ(0u, info.technology);
    EXPECT_EQ(3u, info.gps);
    char expected[16];
    // The revision must begin with the PRI version ID as eight uppercase hex digits and a space.
    // find returning 0 means the match is at the start.
    snprintf(expected, sizeof(expected), "%08lX ", m_three.pri.versionId);
    EXPECT_EQ(0u, Revision(m_api).find(expected)) << Revision(m_api);

    // The stored list says which slot runs: folder 3's images went into slot 1.
    std::vector<BYTE> stored(2560);
    size = 2560;
    ASSERT_EQ(0u, m_api.GetStoredImages(&size, &stored[0]));
    ASSERT_GE(size, 5u);
    EXPECT_EQ(2, stored[0]);
    EXPECT_EQ((std::vector<BYTE>{0, 8, 1, 2}), std::vector<BYTE>(stored.begin() + 1, stored.begin() + 5));

    // A pair that is not stored is refused, and so is a forced one: this modem
    // downloads nothing by itself, so it accepts only what it can run.
    list = ImageIds(1);
    count = 2;
    // Folder 1 was never stored, so its pair is refused with 1168, which tovisim reports as "no
    // such stored image".
    EXPECT_EQ(1168u, m_api.SetImagesPreference((ULONG)list.size(), list.data(), 0, 0xFF, &count, answer));
    list = ImageIds(6);
    EXPECT_EQ(50u, m_api.SetImagesPreference((ULONG)list.size(), list.data(), 1, 0xFF, &count, answer));
    // Neither refusal touched the preference set before the reset.
    EXPECT_EQ(m_three.modem.buildId, m_sim.PreferredBuildId(0));
    EXPECT_EQ(m_three.pri.buildId, m_sim.PreferredBuildId(1));
    // One image of the pair stored is not enough.
    ASSERT_EQ(0u, m_api.DeleteStoredImage(18 + (ULONG)m_six.pri.buildId.size(), Record(m_six.pri).data()));
    EXPECT_EQ(1168u, m_api.SetImagesPreference((ULONG)list.size(), list.data(), 0, 0xFF, &count, answer));
    EXPECT_EQ(m_three.modem.buildId, m_sim.PreferredBuildId(0));
}

// State shared by the removal callback and the tests. Each test that registers OnRemoval sets
// g_hRemoval first and clears it at the end.
DWORD g_dwRemovalThread = 0;
HANDLE g_hRemoval = nullptr;
// Records the thread it runs on, so a test can tell whether the library called it on a thread of
// its own, then signals the test's event.
void WINAPI OnRemoval()
{
    g_dwRemovalThread = ::GetCurrentThreadId();
    ::SetEvent(g_hRemoval);
}

TEST_F(SimulatorTest, ACallWhoseChangeCannotBeSavedFailsAndChangesNothing)
{
    // Disconnected first, so the Connect below has to record a new connection in the state.
    ASSERT_EQ(0u, m_api.Disconnect());
    ASSERT_EQ(0u, m_sim.SetResetDelay(0));
    CHandle removal(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    g_hRemoval = removal.get();
    ASSERT_EQ(0u, m_api.SetDeviceRemovalCallback(&OnRemoval));
    const std::wstring before = m_sim.Describe();
    // A folder where the new state file would be written: every save fails.
    const std::wstring blocker = m_sim.StatePath() + L".tmp";
    ASSERT_TRUE(::CreateDirectoryW(blocker.c_str(), nullptr));

    EXPECT_NE(0u, m_api.Connect());
    EXPECT_NE(0u, m_sim.SimulateRemoval());
    // Describe gives the full state, so an equal text shows that the failed calls left no trace,
    // journal included.
    EXPECT_EQ(before, m_sim.Describe()) << "no connection, no journal line";
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, ::WaitForSingleObject(removal.get(), 300)) << "a removal that did not happen";

    ASSERT_TRUE(::RemoveDirectoryW(blocker.c_str()));
    ULONG size = 2560;
    std::vector<BYTE> list(size);
    // With the blocker gone, the state is readable again. The call answers 2250 because the failed
    // Connect left this process unconnected.
    EXPECT_EQ(2250u, m_api.GetStoredImages(&size, &list[0])) << "the connection was never recorded";
    ASSERT_EQ(0u, m_api.SetDeviceRemovalCallback(nullptr));
    g_hRemoval = nullptr;
}

// Device calls in one table, each made with harmless arguments.
struct DeviceCall
{
    const char* name;
    std::function<ULONG(const CApi&)> call;
};

// One entry per device call the API has. The buffers are static so the lambdas need no captures
// but folder; size and count are reset before each use that reads them.
std::vector<DeviceCall> DeviceCalls(const std::wstring& folder)
{
    static BYTE buffer[2560];
    static ULONG size, value, count;
    return {
        {"GetImagesPreference", [](const CApi& api) { size = 2560; return api.GetImagesPreference(&size, buffer); }},
        {"GetStoredImages", [](const CApi& api) { size = 2560; return api.GetStoredImages(&size, buffer); }},
        {"SetImagesPreference",
         [](const CApi& api) {
             // A list whose count byte is 0: a well-formed preference of no images.
             BYTE list[] = {0};
             count = 2;
             return api.SetImagesPreference(sizeof(list), list, 0, 0xFF, &count, buffer);
         }},
        {"ResetDevice", [](const CApi& api) { return api.ResetDevice(); }},
        {"DeleteStoredImage", [](const CApi& api) { return api.DeleteStoredImage(18, buffer); }},
        {"GetFirmwareInfo", [](const CApi& api) { return api.GetFirmwareInfo(&value, &value, &value, &value, &value); }},
        {"GetFirmwareRevision",
         [](const CApi& api) { return api.GetFirmwareRevision(64, reinterpret_cast<CHAR*>(buffer)); }},
        {"SetPortAutomaticTracking", [](const CApi& api) { return api.SetPortAutomaticTracking(1); }},
        {"UpgradeFirmware3k", [folder](const CApi& api) { return api.UpgradeFirmware3k(folder.c_str(), 0); }},
    };
}

TEST_F(SimulatorTest, DeviceCallsNeedAConnectionOfTheirOwnProcessUntilItDisconnects)
{
    ASSERT_EQ(0u, m_api.Disconnect());
    // Disconnecting without a connection still answers 0.
    EXPECT_EQ(0u, m_api.Disconnect()) << "also without a connection";
    // Without a modem the answer is the same: the call goes nowhere. With
    // one, a fault set for the call is not used up by a call that never
    // reaches the modem.
    for (bool present : {false, true})
    {
        SCOPED_TRACE(present ? "modem" : "no modem");
        if (present)
        {
            ASSERT_EQ(0u, m_sim.Create(L"6"));
            ASSERT_EQ(0u, m_sim.SetFault("GetFirmwareRevision", 31, 1));
        }
        else
            ASSERT_TRUE(::DeleteFileW(m_sim.StatePath().c_str()));
        for (const DeviceCall& device : DeviceCalls(m_sim.FolderPath(3)))
        {
            SCOPED_TRACE(device.name);
            // Even with the state file gone, each refused call must still add a journal line of
            // the form "Name(...) = 2250".
            EXPECT_EQ((ULONG)ERROR_NOT_CONNECTED, device.call(m_api));
            const std::vector<std::wstring> journal = m_sim.Journal();
            ASSERT_FALSE(journal.empty());
            EXPECT_EQ(0u, journal.back().find(Wide(device.name) + L"(")) << journal.back();
            EXPECT_NE(std::wstring::npos, journal.back().find(L") = 2250")) << journal.back();
        }
    }
    // Host calls need none.
    wchar_t root[265] = {};
    // Capacity 260 in a 265-element buffer, so a terminator written at the limit stays inside the
    // array.
    EXPECT_EQ(0u, m_api.GetImageStoreW(260, root));
    EXPECT_FALSE(ImageIds(3).empty());
    // The PRI running is still folder 6's, so neither the reset nor the upgrade in the table
    // reached the modem.
    EXPECT_EQ(m_six.pri.buildId, m_sim.RunningBuildId(1)) << "nothing reached the modem";

    // Connected, every call reaches the modem; the fault was not used up before.
    ASSERT_EQ(0u, m_api.Connect());
    EXPECT_EQ(0u, m_api.Connect()) << "already connected";
    char revision[64] = {};
    // The fault set in the modem pass, with a count of 1, is used up here, by the first call that
    // reaches the modem.
    EXPECT_EQ(31u, m_api.GetFirmwareRevision(sizeof(revision), revision));
    EXPECT_EQ(0u, ReadFirmwareInfo(m_api).result);
    // Describe names every connected process as "process <id>".
    EXPECT_NE(std::wstring::npos, m_sim.Describe().find(L"process " + std::to_wstring(::GetCurrentProcessId())))
        << m_sim.Describe();

    // The connection is this process's: another one has none of its own
    // until it connects, and its disconnect leaves this one connected.
    CTovisimRun other(L"gps 9");
    ASSERT_TRUE(other.Started());
    EXPECT_EQ(0, other.Finish()) << other.Output();
    EXPECT_EQ(9u, m_sim.GpsTrackingValue());
    EXPECT_EQ(0u, ReadFirmwareInfo(m_api).result);

    // After a disconnect, refused again.
    ASSERT_EQ(0u, m_api.Disconnect());
    EXPECT_EQ((ULONG)ERROR_NOT_CONNECTED, ReadFirmwareInfo(m_api).result);
    EXPECT_EQ(std::wstring::npos, m_sim.Describe().find(L"process " + std::to_wstring(::GetCurrentProcessId())));
    EXPECT_NE(std::wstring::npos, m_sim.Describe().find(L"Connected processes:\n  (none)"))
        << m_sim.Describe();
}

TEST_F(SimulatorTest, AResetByAnotherProcessTakesTheModemAwayButKeepsTheConnection)
{
    ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
    // Long enough for the other process to end before the modem is back.
    ASSERT_EQ(0u, m_sim.SetResetDelay(5000));
    // Cleared, so the connect count below includes only calls made from here on.
    ASSERT_EQ(0u, m_sim.ClearJournal());
    CTovisimRun prefer(L"prefer 3");
    ASSERT_TRUE(prefer.Started());
    ASSERT_EQ(0, prefer.Finish()) << prefer.Output();

    // Away: the connected process's device calls answer 6, connecting too.
    EXPECT_EQ(6u, ReadFirmwareInfo(m_api).result);
    EXPECT_EQ(6u, m_api.Connect());
    ULONG result = 6;
    // Polls every 50 ms, up to 200 times, about ten seconds, until the modem answers something
    // other than 6.
    for (int i = 0; i < 200 && result == 6; ++i)
    {
        ::Sleep(50);
        result = ReadFirmwareInfo(m_api).result;
    }
    // Back, on the same connection: no connect of this process succeeded in between.
    EXPECT_EQ(0u, result);
    EXPECT_EQ(102u, ReadFirmwareInfo(m_api).carrier) << "running its preferred pair";
    const std::vector<std::wstring> connects = m_sim.JournalCalls(L"QCWWANConnect(");
    EXPECT_EQ(2u, connects.size()) << "tovisim's own connect, then this process's refused one";
    // The refused Connect was the last connect in the journal, so the success seen afterwards came
    // through the connection this process already had.
    EXPECT_EQ(L"QCWWANConnect() = 6", connects.back());
}

TEST_F(SimulatorTest, AResetCallsTheRemovalCallbacksOfEveryProcessOnAThreadOfTheLibrary)
{
    // An auto-reset event: each wait consumes one signal, so the second wait below needs a new
    // removal.
    CHandle removal(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    g_hRemoval = removal.get();
    ASSERT_EQ(0u, m_api.SetDeviceRemovalCallback(&OnRemoval));
    ASSERT_EQ(0u, m_api.ResetDevice());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(removal.get(), 5000));
    // The callback ran on a thread other than the test's own, which is blocked in the wait.
    EXPECT_NE(::GetCurrentThreadId(), g_dwRemovalThread);

    // Another process removing the modem reaches this process's callback too.
    CTovisimRun run(L"removal");
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(0, run.Finish()) << run.Output();
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(removal.get(), 5000));

    // A null callback delivers nothing further.
    ASSERT_EQ(0u, m_api.SetDeviceRemovalCallback(nullptr));
    // With no callback registered, a removal must leave the event unsignalled for the whole 300
    // ms.
    ASSERT_EQ(0u, m_sim.SimulateRemoval());
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, ::WaitForSingleObject(removal.get(), 300));
    g_hRemoval = nullptr;
}

std::string FileText(const std::wstring& path)
{
    std::string text;
    // Opened with full sharing, so the state file can be read while the library has it open. A
    // file that cannot be opened yields an empty string, and callers searching it find nothing.
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    char chunk[4096];
    DWORD read = 0;
    while (file && ::ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0)
        text.append(chunk, read);
    return text;
}

// A copy of the library under another name is a module of its own, which this
// process can free while the test keeps its own load of the library.
TEST_F(SimulatorTest, ACallbackNeverUnregisteredIsNotCalledOnceTheProcessFreedTheLibrary)
{
    // Loaded under another name, the copy is a module of its own, with its own connection and
    // listener.
    const std::wstring copy = m_sim.MakeTempFolder(L"copy") + L"\\ToviApiCopy.dll";
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"ToviApi.dll").c_str(), copy.c_str(), FALSE));
    // This load disconnects first, so any connection line left in the state at the end could only
    // be the copy's.
    ASSERT_EQ(0u, m_api.Disconnect());
    CHandle removal(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    g_hRemoval = removal.get();
    HMODULE hCopy = ::LoadLibraryW(copy.c_str());
    ASSERT_NE(nullptr, hCopy);
    ASSERT_NE(m_sim.Module(), hCopy);
    auto pfnConnect = reinterpret_cast<PFN_QCWWANConnect>(reinterpret_cast<void*>(::GetProcAddress(hCopy, "QCWWANConnect")));
    auto pfnRegister = reinterpret_cast<PFN_SetDeviceRemovalCallback>(
        reinterpret_cast<void*>(::GetProcAddress(hCopy, "SetDeviceRemovalCallback")));
    ASSERT_TRUE(pfnConnect && pfnRegister);
    ASSERT_EQ(0u, pfnConnect());
    ASSERT_EQ(0u, pfnRegister(&OnRemoval));
    ASSERT_EQ(0u, m_sim.SimulateRemoval());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(removal.get(), 5000)) << "registered through the copy";
    // The copy's connection does not count for this load, which was disconnected above.
    EXPECT_EQ((ULONG)ERROR_NOT_CONNECTED, ReadFirmwareInfo(m_api).result) << "each load has its own connection";

    // Freed without unregistering: the library goes at once, nothing holds it.
    ASSERT_TRUE(::FreeLibrary(hCopy));
    // GetModuleHandleW returns null only once the copy is fully unloaded.
    EXPECT_EQ(nullptr, ::GetModuleHandleW(copy.c_str()));
    ASSERT_EQ(0u, m_sim.SimulateRemoval());
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, ::WaitForSingleObject(removal.get(), 500));
    const std::string state = FileText(m_sim.StatePath());
    // Neither line may remain. This load has no connection and no listener, so any such line would
    // be the copy's.
    EXPECT_EQ(std::string::npos, state.find("\nconnection ")) << "its connection ended with it\n" << state;
    EXPECT_EQ(std::string::npos, state.find("\nlistener ")) << state;
    g_hRemoval = nullptr;
}

TEST_F(SimulatorTest, AProcessThatExitsWithItsCallbackRegisteredEndsAndIsDroppedAtTheNextReset)
{
    // The process ID in the name keeps concurrent test runs from sharing one event.
    const std::wstring readyName = L"ToviSimTest.Ready." + std::to_wstring(::GetCurrentProcessId());
    // Manual reset, so the listener's signal is still visible after it has exited.
    CHandle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    ASSERT_TRUE(ready.valid());
    std::wstring commandLine = L"\"" + ProgramFolder() + L"sim_removal_listener.exe\" " + readyName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &info));
    CHandle process(info.hProcess);
    CHandle thread(info.hThread);
    // It ends on its own: the registered callback keeps nothing alive.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 20000));
    // Starts at 99, so a failed GetExitCodeProcess cannot pass for an exit code of 0.
    DWORD exitCode = 99;
    ::GetExitCodeProcess(process.get(), &exitCode);
    ASSERT_EQ(0u, exitCode);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready.get(), 0));
    // Lines of the state file are matched with their leading newline and trailing separator, so
    // one process ID cannot match inside another.
    const std::string listener = "\nlistener " + std::to_string(info.dwProcessId) + "\n";
    const std::string connection = "\nconnection " + std::to_string(info.dwProcessId) + " ";
    ASSERT_NE(std::string::npos, FileText(m_sim.StatePath()).find(listener)) << "left as it was";
    EXPECT_EQ(std::wstring::npos, m_sim.Describe().find(L"process " + std::to_wstring(info.dwProcessId)))
        << "an ended process is not connected";

    // The reset drops the listener line of the process that has ended.
    ASSERT_EQ(0u, m_api.ResetDevice());
    const std::string state = FileText(m_sim.StatePath());
    EXPECT_EQ(std::string::npos, state.find(listener)) << state;
    // A connect drops any connection line left by the ended process.
    ASSERT_EQ(0u, m_api.Connect());
    EXPECT_EQ(std::string::npos, FileText(m_sim.StatePath()).find(connection)) << "dropped at a connect";
}

// Reads the download status DWORD. It answers 0xFFFFFFFF when the key or value is missing or the
// value is not REG_DWORD, so an absent value stays distinct from every status.
DWORD QdlStatus()
{
    DWORD value = 0, size = sizeof(value), type = 0;
    CRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, TOVISIM_QDL_KEY, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS ||
        ::RegQueryValueExW(key.get(), TOVISIM_QDL_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0xFFFFFFFF;
    return value;
}

TEST_F(SimulatorTest, AnUpgradeStoresMissingImagesEvictsWhenFullAndSignalsTheDownloadService)
{
    // Two slots per image type: after folder 3 is stored, the store is full.
    ASSERT_EQ(0u, m_sim.Create(L"6", 2));
    // Manual reset, so that the test sees that it was signalled at all.
    CHandle service(::CreateEventW(nullptr, TRUE, FALSE, TOVISIM_QDL_EVENT));
    ASSERT_TRUE(service.valid());

    ASSERT_EQ(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(3).c_str(), 0));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(service.get(), 0));
    EXPECT_EQ((DWORD)TOVISIM_QDL_COMPLETE, QdlStatus());
    EXPECT_EQ((std::vector<std::string>{m_six.modem.buildId, m_three.modem.buildId}), StoredBuildIds(m_sim, 0));
    EXPECT_EQ((std::vector<std::string>{m_six.pri.buildId, m_three.pri.buildId}), StoredBuildIds(m_sim, 1));
    EXPECT_EQ(m_three.pri.buildId, m_sim.RunningBuildId(1));
    EXPECT_EQ(m_three.pri.buildId, m_sim.PreferredBuildId(1));

    // Full: folder 6's images, neither running nor preferred, make room; the
    // new images take the freed slot.
    const SampleFolder one = DescribeSampleFolder(1, 1575, 3);
    ASSERT_EQ(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(1).c_str(), 0));
    EXPECT_EQ((std::vector<std::string>{one.modem.buildId, m_three.modem.buildId}), StoredBuildIds(m_sim, 0));
    EXPECT_EQ((std::vector<std::string>{one.pri.buildId, m_three.pri.buildId}), StoredBuildIds(m_sim, 1));
    // Folder 1's pair is now running, and so is its carrier.
    EXPECT_EQ(101u, ReadFirmwareInfo(m_api).carrier);

    // Already stored: no eviction, the modem switches back.
    ASSERT_EQ(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(3).c_str(), 1));
    EXPECT_EQ((std::vector<std::string>{one.modem.buildId, m_three.modem.buildId}), StoredBuildIds(m_sim, 0));
    EXPECT_EQ(m_three.modem.buildId, m_sim.RunningBuildId(0));

    // One slot per type, taken by the running images: nothing can be evicted.
    ASSERT_EQ(0u, m_sim.Create(L"6", 1));
    ::ResetEvent(service.get());
    EXPECT_NE(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(3).c_str(), 0));
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(service.get(), 0));
    EXPECT_EQ((DWORD)TOVISIM_QDL_FAILED, QdlStatus());
    EXPECT_EQ((std::vector<std::string>{m_six.modem.buildId}), StoredBuildIds(m_sim, 0));
    EXPECT_EQ(m_six.pri.buildId, m_sim.RunningBuildId(1));

    // Folders that do not exist or lack an image.
    const std::wstring noPri = m_sim.MakeTempFolder(L"nopri");
    ASSERT_TRUE(::CopyFileW((m_sim.FolderPath(3) + L"\\AMSS.mbn").c_str(), (noPri + L"\\AMSS.mbn").c_str(), FALSE));
    EXPECT_NE(0u, m_api.UpgradeFirmware3k(noPri.c_str(), 0));
    // "-1" names a folder that does not exist.
    EXPECT_NE(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(L"-1").c_str(), 0));
    EXPECT_EQ(m_six.modem.buildId, m_sim.RunningBuildId(0));
}

TEST(SimModemTest, LeavesTheDownloadStatusValueAsItFoundIt)
{
    // May be 0xFFFFFFFF when no value exists; it must be the same after the CSimModem is
    // destroyed.
    const DWORD before = QdlStatus();
    {
        CSimModem sim;
        ASSERT_EQ(0u, sim.Create(L"6"));
        CApi api(sim);
        ASSERT_EQ(0u, api.Connect());
        ASSERT_EQ(0u, api.UpgradeFirmware3k(sim.FolderPath(3).c_str(), 0));
        EXPECT_EQ((DWORD)TOVISIM_QDL_COMPLETE, QdlStatus());
    }
    // The inner block has ended, so the value is checked after the CSimModem's destructor has run.
    EXPECT_EQ(before, QdlStatus());
}

TEST_F(SimulatorTest, AnUpgradeWithoutTheServiceEventStillWorks)
{
    CHandle running(::OpenEventW(SYNCHRONIZE, FALSE, TOVISIM_QDL_EVENT));
    if (running)
        GTEST_SKIP() << "a download service (stand-in) runs";
    EXPECT_EQ(0u, m_api.UpgradeFirmware3k(m_sim.FolderPath(3).c_str(), 0));
    CHandle created(::OpenEventW(SYNCHRONIZE, FALSE, TOVISIM_QDL_EVENT));
    EXPECT_FALSE(created.valid()) << "the library never creates it";
    EXPECT_EQ(m_three.modem.buildId, m_sim.RunningBuildId(0));
}

TEST_F(SimulatorTest, AFaultAnswersForItsCountThenTheModemAnswersNormally)
{
    // A count of 3 gives exactly three failed connects. TOVISIM_ALWAYS keeps answering until the
    // faults are cleared.
    ASSERT_EQ(0u, m_sim.SetFault("QCWWANConnect", 6, 3));
    ASSERT_EQ(0u, m_sim.SetFault("GetFirmwareRevision", 31, TOVISIM_ALWAYS));
    EXPECT_EQ(6u, m_api.Connect());
    EXPECT_EQ(6u, m_api.Connect());
    EXPECT_EQ(6u, m_api.Connect());
    EXPECT_EQ(0u, m_api.Connect());
    char revision[64] = {};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(31u, m_api.GetFirmwareRevision(sizeof(revision), revision));

    ASSERT_EQ(0u, m_sim.ClearFaults());
    EXPECT_EQ(0u, m_api.GetFirmwareRevision(sizeof(revision), revision));

    // A count of 0 removes a fault; an entry point the API lacks is refused.
    ASSERT_EQ(0u, m_sim.SetFault("ResetDevice", 5, TOVISIM_ALWAYS));
    ASSERT_EQ(0u, m_sim.SetFault("ResetDevice", 5, 0));
    EXPECT_EQ(0u, m_api.ResetDevice());
    EXPECT_NE(0u, m_sim.SetFault("NoSuchEntry", 5, 1));
    // A null name is refused the same way as an unknown one.
    EXPECT_NE(0u, m_sim.SetFault(nullptr, 5, 1));
}

TEST_F(SimulatorTest, ARawListReplacesTheAnswerOfAListCall)
{
    // The raw list answers the next two GetStoredImages calls in place of the modem's own list.
    ASSERT_EQ(0u, m_sim.SetRawList("GetStoredImages", {3, 2, 1}, 2));
    for (int i = 0; i < 2; ++i)
    {
        std::vector<BYTE> buffer(2560, 0xEE);
        ULONG size = 2560;
        ASSERT_EQ(0u, m_api.GetStoredImages(&size, &buffer[0]));
        EXPECT_EQ(3u, size);
        // Only the three raw bytes are written; the fourth byte keeps its 0xEE fill.
        EXPECT_EQ((std::vector<BYTE>{3, 2, 1, 0xEE}), std::vector<BYTE>(buffer.begin(), buffer.begin() + 4));
    }
    std::vector<BYTE> buffer(2560);
    ULONG size = 2560;
    ASSERT_EQ(0u, m_api.GetStoredImages(&size, &buffer[0]));
    EXPECT_EQ(2, buffer[0]) << "back to the modem's own list";

    // Longer than the buffer: cut at the buffer, the count claims it all.
    // GetImageIDs' in-length of 0 stands for its 256-byte buffer.
    ASSERT_EQ(0u, m_sim.SetRawList("GetImageIDs", std::vector<BYTE>(300, 7), 1));
    std::vector<BYTE> ids(260, 0);
    size = 0;
    // An in-length of 0 gives a capacity of 256 bytes: bytes 0 to 255 are written, byte 256 keeps
    // its 0, and size reports all 300.
    ASSERT_EQ(0u, m_api.GetImageIDs(m_sim.FolderPath(6).c_str(), &size, &ids[0]));
    EXPECT_EQ(300u, size);
    EXPECT_EQ(7, ids[255]);
    EXPECT_EQ(0, ids[256]);

    EXPECT_NE(0u, m_sim.SetRawList("QCWWANConnect", {1}, 1)) << "only list calls answer lists";
}

TEST_F(SimulatorTest, AnswersThatDoNotFitTheCallersBufferAreRefusedNotOverrun)
{
    // Preference list: needs 1 + 38 + 33 bytes.
    std::vector<BYTE> buffer(100, 0xEE);
    // Too small for folder 6's 72-byte list. The call answers with the size needed and writes
    // nothing, so the first byte keeps its 0xEE fill.
    ULONG size = 10;
    EXPECT_EQ((ULONG)ERROR_INSUFFICIENT_BUFFER, m_api.GetImagesPreference(&size, &buffer[0]));
    EXPECT_EQ(PreferenceList({m_six.modem, m_six.pri}).size(), size);
    EXPECT_EQ(0xEE, buffer[0]);

    wchar_t root[8];
    std::fill(root, root + 8, L'#');
    // Capacity 4 is refused. Only a terminator is written at the start, and element 4, outside the
    // capacity, is untouched.
    EXPECT_EQ((ULONG)ERROR_INSUFFICIENT_BUFFER, m_api.GetImageStoreW(4, root));
    EXPECT_EQ(L'\0', root[0]);
    EXPECT_EQ(L'#', root[4]);
    wchar_t fullRoot[265] = {};
    ASSERT_EQ(0u, m_api.GetImageStoreW(260, fullRoot));
    EXPECT_EQ(m_sim.StoreRoot(), fullRoot);

    // A build ID of 32 characters is a valid identity: it fills the 32
    // characters without a terminator. Only one longer than the capacity is refused.
    const std::wstring odd = m_sim.MakeTempFolder(L"odd");
    BYTE id[16] = {1, 2, 3};
    ASSERT_TRUE(WriteImageFile(odd + L"\\AMSS.mbn", 0, id, 0x1234, std::string(32, 'B')));
    ASSERT_TRUE(WriteImageFile(odd + L"\\UQCN_X.mbn", 1, id, 0x02090000, std::string(31, 'P')));
    BYTE type = 0xFF, imageId[16] = {};
    ULONG versionId = 0;
    wchar_t buildId[33];
    std::fill(buildId, buildId + 33, L'#');
    // The 32-character build ID fills all 32 elements with no terminator; element 32 keeps its
    // '#'.
    ASSERT_EQ(0u, m_api.GetImageInfo3KW(0, 0, (odd + L"\\AMSS.mbn").c_str(), &type, imageId, &versionId, 32,
                                        buildId));
    EXPECT_EQ(0, type);
    EXPECT_EQ(0x1234u, versionId);
    EXPECT_EQ(std::wstring(32, L'B'), std::wstring(buildId, 32));
    EXPECT_EQ(L'#', buildId[32]);
    std::fill(buildId, buildId + 33, L'#');
    type = 0xFF;
    // One element short. The call refuses and writes nothing: the type keeps 0xFF and the buffer
    // keeps its '#' fill.
    EXPECT_EQ((ULONG)ERROR_INSUFFICIENT_BUFFER,
              m_api.GetImageInfo3KW(0, 0, (odd + L"\\AMSS.mbn").c_str(), &type, imageId, &versionId, 31, buildId));
    EXPECT_EQ(0xFF, type);
    EXPECT_EQ(L'#', buildId[0]);
    EXPECT_EQ(L'#', buildId[31]);
    // 31 characters fit with a terminator, so the buffer compares equal as a string.
    ASSERT_EQ(0u, m_api.GetImageInfo3KW(0, 0, (odd + L"\\UQCN_X.mbn").c_str(), &type, imageId, &versionId, 32,
                                        buildId));
    EXPECT_EQ(1, type);
    EXPECT_EQ(0x02090000u, versionId);
    EXPECT_EQ(0, std::memcmp(id, imageId, 16));
    EXPECT_EQ(std::wstring(31, L'P'), buildId);

    char revision[4];
    // A four-byte buffer is refused, but the result is still terminated at its first byte.
    EXPECT_EQ((ULONG)ERROR_INSUFFICIENT_BUFFER, m_api.GetFirmwareRevision(sizeof(revision), revision));
    EXPECT_EQ('\0', revision[0]);
}

TEST_F(SimulatorTest, HostImageCallsReadTheFilesAndRefuseWhatIsNotAnImage)
{
    BYTE type = 0xFF, imageId[16] = {};
    ULONG versionId = 0;
    wchar_t buildId[32] = {};
    const std::wstring priPath = m_sim.FolderPath(3) + L"\\" + m_three.pri.fileName;
    ASSERT_EQ(0u, m_api.GetImageInfo3KW(0, 0, priPath.c_str(), &type, imageId, &versionId, 32, buildId));
    EXPECT_EQ(1, type);
    EXPECT_EQ(m_three.pri.versionId, versionId);
    EXPECT_EQ(0, std::memcmp(m_three.pri.imageId, imageId, 16));
    EXPECT_EQ(std::wstring(m_three.pri.buildId.begin(), m_three.pri.buildId.end()), buildId);

    const std::wstring bad = m_sim.MakeTempFolder(L"bad");
    // Four bytes starting with "MZ", not an image, under an image's file name.
    ASSERT_TRUE(WriteRawFile(bad + L"\\AMSS.mbn", {'M', 'Z', 0, 0}));
    EXPECT_NE(0u, m_api.GetImageInfo3KW(0, 0, (bad + L"\\AMSS.mbn").c_str(), &type, imageId, &versionId, 32,
                                        buildId));
    EXPECT_NE(0u, m_api.GetImageInfo3KW(0, 0, (bad + L"\\missing.mbn").c_str(), &type, imageId, &versionId, 32,
                                        buildId));
    std::vector<BYTE> list(256);
    ULONG size = 0;
    // A folder without valid images is refused both by the host call and by the store.
    EXPECT_NE(0u, m_api.GetImageIDs(bad.c_str(), &size, &list[0]));
    EXPECT_NE(0u, m_sim.StoreFolder(bad));
}

TEST_F(SimulatorTest, DeleteRemovesAStoredImageAndRefusesUnknownAndRunningOnes)
{
    ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
    std::vector<BYTE> record = Record(m_three.pri);
    // Deleting needs a record whose length matches exactly; folder 3's PRI is stored but neither
    // running nor preferred.
    EXPECT_EQ(0u, m_api.DeleteStoredImage((ULONG)record.size(), record.data()));
    EXPECT_EQ((std::vector<std::string>{m_six.pri.buildId}), StoredBuildIds(m_sim, 1));
    EXPECT_EQ((std::vector<std::string>{m_six.modem.buildId, m_three.modem.buildId}), StoredBuildIds(m_sim, 0));

    EXPECT_NE(0u, m_api.DeleteStoredImage((ULONG)record.size(), record.data())) << "gone already";
    record = Record(m_six.modem);
    EXPECT_NE(0u, m_api.DeleteStoredImage((ULONG)record.size(), record.data())) << "it runs";
    EXPECT_NE(0u, m_api.DeleteStoredImage((ULONG)record.size() - 1, record.data())) << "length does not match";
    // The refused deletes left both modem images in the store.
    EXPECT_EQ(2u, m_sim.StoredImages(0).size());
}

TEST_F(SimulatorTest, TheJournalRecordsEachCallWithItsArgumentsAndResultAndKeepsTheLast500)
{
    ASSERT_EQ(0u, m_sim.ClearJournal());
    // A count of 1: only the first connect below fails.
    ASSERT_EQ(0u, m_sim.SetFault("QCWWANConnect", 6, 1));
    m_api.Connect();
    m_api.Connect();
    std::vector<BYTE> buffer(2560);
    ULONG size = 2560;
    m_api.GetImagesPreference(&size, &buffer[0]);
    m_api.SetPortAutomaticTracking(1);
    // Folder "-1" does not exist, so the upgrade answers 3, and the journal records that.
    m_api.UpgradeFirmware3k(m_sim.FolderPath(L"-1").c_str(), 1);
    std::vector<BYTE> list = PreferenceList({m_three.modem, m_three.pri});
    BYTE answer[256];
    ULONG count = 2;
    m_api.SetImagesPreference((ULONG)list.size(), list.data(), 0, 0xFF, &count, answer);

    EXPECT_EQ((std::vector<std::wstring>{
                  L"QCWWANConnect() = 6",
                  L"QCWWANConnect() = 0",
                  L"GetImagesPreference(2560) = 0",
                  L"SetPortAutomaticTracking(1) = 0",
                  L"UpgradeFirmware3k(" + m_sim.FolderPath(L"-1") + L", 1) = 3",
                  L"SetImagesPreference(72, {0:AMSS-STAUSH-F03-1575, 1:UQCN-C102-F03-3}, 0, 255, 2) = 1168",
              }),
              m_sim.Journal());
    // Tracking is stored as the modem's state, not only logged.
    EXPECT_EQ(1u, m_sim.GpsTrackingValue());

    // 6 lines plus 510 disconnects exceed the 500 kept, so the oldest are dropped and every line
    // left is a disconnect.
    for (int i = 0; i < 510; ++i)
        m_api.Disconnect();
    std::vector<std::wstring> journal = m_sim.Journal();
    EXPECT_EQ(500u, journal.size());
    EXPECT_EQ(L"QCWWANDisconnect() = 0", journal.front());
}

TEST_F(SimulatorTest, AnUnreadableStateIsRefusedUntilANewModemIsCreated)
{
    // A state cut short (no "end" line) counts as unreadable, like garbage.
    for (const char* text : {"garbage", "TOVISIM-STATE 1\nmodem present\n"})
    {
        SCOPED_TRACE(text);
        ASSERT_TRUE(WriteRawFile(m_sim.StatePath(), std::vector<BYTE>(text, text + strlen(text))));
        // The state file's own calls refuse too, with ERROR_FILE_CORRUPT, until Create writes a
        // new state.
        EXPECT_EQ((ULONG)ERROR_FILE_CORRUPT, m_api.Connect());
        EXPECT_EQ((ULONG)ERROR_FILE_CORRUPT, m_sim.SetFault("QCWWANConnect", 6, 1));
        EXPECT_FALSE(m_sim.Exists());
        ASSERT_EQ(0u, m_sim.Create(L"3"));
        EXPECT_EQ(0u, m_api.Connect());
        EXPECT_EQ(m_three.pri.buildId, m_sim.RunningBuildId(1));
    }
}

TEST_F(SimulatorTest, ProcessesUsingTheModemAtOnceLoseNoUpdate)
{
    ASSERT_EQ(0u, m_sim.ClearJournal());
    // kRounds sets both the tracker's repeats and this process's loop, so each tracking value is
    // expected kRounds times.
    const int kRounds = 60;
    CTovisimRun tracker(L"--repeat " + std::to_wstring(kRounds) + L" gps 7");
    CTovisimRun storer(L"--repeat 20 store \"" + m_sim.FolderPath(1) + L"\" \"" + m_sim.FolderPath(2) + L"\"");
    CTovisimRun viewer(L"--repeat 20 show");
    ASSERT_TRUE(tracker.Started());
    ASSERT_TRUE(storer.Started());
    ASSERT_TRUE(viewer.Started());
    for (int i = 0; i < kRounds; ++i)
    {
        EXPECT_EQ(0u, m_api.SetPortAutomaticTracking(1));
        // Alternates folders 3 and 4 while the storer process stores folders 1 and 2.
        EXPECT_EQ(0u, m_sim.StoreFolder(i % 2 ? L"3" : L"4"));
        EXPECT_TRUE(m_sim.Exists());
    }
    EXPECT_EQ(0, tracker.Finish()) << tracker.Output();
    EXPECT_EQ(0, storer.Finish()) << storer.Output();
    EXPECT_EQ(0, viewer.Finish()) << viewer.Output();

    // Every call of both processes is in the journal: no write was lost.
    EXPECT_EQ((size_t)kRounds, m_sim.JournalCalls(L"SetPortAutomaticTracking(7) = 0").size());
    EXPECT_EQ((size_t)kRounds, m_sim.JournalCalls(L"SetPortAutomaticTracking(1) = 0").size());
    // Each folder stored by either process is there once, in a slot of its own.
    for (BYTE type = 0; type < 2; ++type)
    {
        std::vector<SimStoredImage> images = m_sim.StoredImages(type);
        // Folders 1, 2, 3, 4 and 6 give five images of each type, in slots 0 to 4 with none
        // repeated.
        ASSERT_EQ(5u, images.size());
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(i, images[i].slot);
    }
    std::vector<std::string> modemIds = StoredBuildIds(m_sim, 0);
    for (int folder : {1, 2, 3, 4, 6})
        EXPECT_NE(modemIds.end(), std::find(modemIds.begin(), modemIds.end(),
                                            DescribeSampleFolder(folder, 1575, 3).modem.buildId))
            << folder;
}

TEST_F(SimulatorTest, TovisimDrivesTheModemAndRefusesBadInputWithItsUsage)
{
    struct Case
    {
        std::wstring arguments;
        int exitCode;
        const char* output;
    };
    // The cases run in order against one state, so later ones depend on earlier ones: the create,
    // the delay and gps values, and the fault.
    const Case cases[] = {
        {L"", 2, "else %TOVISIM_STATE%,"},
        {L"frobnicate", 2, "unknown command frobnicate"},
        {L"fault QCWWANConnect", 2, "fault needs <entryPoint> <code>"},
        {L"fault NoSuchCall 6", 2, "no modem API entry point is called NoSuchCall"},
        {L"delay soon", 2, "delay needs <milliseconds>"},
        {L"--repeat 0 show", 2, "--repeat needs a number above 0"},
        {L"create \"" + m_sim.StoreRoot() + L"\" 6", 0, "a reset takes 1500 ms"},
        {L"show", 0, "Reset delay: 1500 ms"},
        // Decimal, whatever zeros lead.
        {L"delay 010", 0, ""},
        {L"gps 08", 0, ""},
        {L"show", 0, "Reset delay: 10 ms"},
        {L"show", 0, "GPS tracking: 8"},
        {L"fault GetFirmwareRevision 31 2", 0, ""},
        {L"prefer 1", 1, "SetImagesPreference failed: 1168 (no such stored image)"},
        {L"show", 0, "Fault: GetFirmwareRevision answers 31 for 2 more calls"},
        {L"delete AMSS-STSUGN-F06-1575", 1, "DeleteStoredImage failed: 170 (the image is running or preferred)"},
        {L"upgrade 3", 0, "Upgraded from"},
        {L"show", 0, "Running:   AMSS-STAUSH-F03-1575 + UQCN-C102-F03-3"},
        {L"journal", 0, "UpgradeFirmware3k("},
    };
    // Exit code 2 marks a usage error, which must also print the usage text.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.c_str());
        CTovisimRun run(c.arguments);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(c.exitCode, run.Finish());
        EXPECT_NE(std::string::npos, run.Output().find(c.output)) << run.Output();
        if (c.exitCode == 2)
        {
            EXPECT_NE(std::string::npos, run.Output().find("usage: tovisim")) << run.Output();
        }
    }
    char revision[64] = {};
    // Of the fault's two calls, none were used by the tovisim commands, so this call gets 31.
    EXPECT_EQ(31u, m_api.GetFirmwareRevision(sizeof(revision), revision)) << "the fault set by tovisim";
    // tovisim's commands disconnected when done: only this process is connected.
    const std::string state = FileText(m_sim.StatePath());
    const size_t first = state.find("\nconnection ");
    EXPECT_NE(std::string::npos, first) << state;
    // Exactly one connection line remains, this process's own.
    EXPECT_EQ(std::string::npos, state.find("\nconnection ", first + 1)) << state;

    // Asked for, the usage goes to standard output; an error's usage does not.
    for (const wchar_t* help : {L"help", L"-h", L"--help", L"--repeat 2 --help"})
    {
        SCOPED_TRACE(help);
        // Standard error is discarded, so the usage must come through standard output.
        CTovisimRun run(help, false);
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(0, run.Finish());
        EXPECT_NE(std::string::npos, run.Output().find("usage: tovisim")) << run.Output();
    }
    // A code of the system's own, here from a state path that names a folder,
    // comes with the system's words for it.
    CTovisimRun unreadable(L"--state \"" + m_sim.MakeTempFolder(L"stateisafolder") + L"\" show");
    ASSERT_TRUE(unreadable.Started());
    EXPECT_EQ(1, unreadable.Finish());
    // The code is decimal, followed by the system's message in parentheses.
    const std::regex described("tovisim: SimDescribe failed: [0-9]+ \\([^)]+\\)\r?\n");
    EXPECT_TRUE(std::regex_search(unreadable.Output(), described)) << unreadable.Output();

    CTovisimRun unknown(L"frobnicate", false);
    ASSERT_TRUE(unknown.Started());
    EXPECT_EQ(2, unknown.Finish());
    // A usage error prints to standard error, which is discarded here, so nothing is read.
    EXPECT_EQ("", unknown.Output());
}

TEST_F(SimulatorTest, TovisimGeneratesAStoreWithTheVersionsAsked)
{
    const std::wstring root = m_sim.MakeTempFolder(L"generated");
    CTovisimRun run(L"generate \"" + root + L"\" --version 1600 --pri-version 9 --folders 6,10");
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(0, run.Finish()) << run.Output();
    SampleImage modem, pri;
    ASSERT_TRUE(ReadImageFile(root + L"\\10\\AMSS.mbn", modem));
    EXPECT_EQ("AMSS-STAUVH-F10-1600", modem.buildId);
    ASSERT_TRUE(ReadImageFile(root + L"\\6\\UQCN_001.mbn", pri));
    EXPECT_EQ("UQCN-C001-F06-9", pri.buildId);
    // The PRI version is kept in the version ID's low seven bits.
    EXPECT_EQ(9u, pri.versionId & 0x7F);
    // Folder 0 was not asked for, so it must not exist.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((root + L"\\0").c_str())) << "only the folders asked";

    CTovisimRun bad(L"generate \"" + root + L"\" --folders 17");
    ASSERT_TRUE(bad.Started());
    EXPECT_EQ(2, bad.Finish()) << bad.Output();
}

TEST_F(SimulatorTest, TheServiceStandInHoldsTheEventUntilStopped)
{
    CTovisimRun service(L"service");
    ASSERT_TRUE(service.Started());
    CHandle event;
    for (int i = 0; i < 200 && !event; ++i)
    {
        event.reset(::OpenEventW(SYNCHRONIZE, FALSE, TOVISIM_QDL_EVENT));
        if (!event)
            ::Sleep(50);
    }
    ASSERT_TRUE(event.valid()) << "the stand-in creates the event";
    // A zero timeout only tests the process's state and does not wait.
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, ::WaitForSingleObject(service.Process(), 0)) << "and keeps running";

    CTovisimRun stop(L"service stop");
    ASSERT_TRUE(stop.Started());
    EXPECT_EQ(0, stop.Finish()) << stop.Output();
    EXPECT_EQ(0, service.Finish(10000));
    EXPECT_NE(std::string::npos, service.Output().find("holding Global\\QDL_STATUS_CHANGE_EVENT")) << service.Output();
}
}
