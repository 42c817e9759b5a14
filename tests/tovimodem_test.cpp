// tovimodem run as a process against the simulated modem (its images, its
// faults, a modem that is away) and beside fake libraries: what it shows, what
// it changes on the modem, its exit codes, and that it leaves the program's
// log and registry values alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/SimModem.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "support/ToolRun.h"

namespace
{
using Json = nlohmann::json;

// Runs tovimodem.exe as a child process through RunTool and checks its exit code, stdout and
// stderr, then reads back from a CSimModem what changed: preferences, stored images and the
// journal of calls. Each fixture test starts with folder 6's images running and folder 3's images
// stored beside them, so the modem and PRI lists each hold two entries. The expected exit codes
// are 0 for success, 1 for a carrier-folder mismatch, 2 for bad arguments or images that are not
// stored, 3 for a failing modem call, 4 for an unusable library and 5 for a wait that times out.
// Tests outside the fixture build their own simulator with no modem, or run a copy of the tool
// from a separate folder.
const char kModem6[] = "AMSS-STSUGN-F06-1575";
const char kPri6[] = "UQCN-C001-F06-3";
const char kModem3[] = "AMSS-STAUSH-F03-1575";
const char kPri3[] = "UQCN-C102-F03-3";

// Every fixture test runs the tool through this helper; the result carries the exit code in nExit
// and the captured streams in out and err.
ToolResult Tovimodem(const std::wstring& arguments)
{
    return RunTool(L"tovimodem.exe", arguments);
}

bool Contains(const std::string& text, const std::string& part)
{
    // A substring test, so the expected texts are fragments and any wording around them is
    // accepted.
    return text.find(part) != std::string::npos;
}

// The stored image of that type with that build ID; an empty object when none.
Json FindImage(const Json& list, const std::string& buildId)
{
    // Walks the images array in order and returns the first entry whose build ID matches, so a
    // repeated build ID would hide the later entry.
    for (const Json& image : list["images"])
    {
        if (image["buildId"] == buildId)
            return image;
    }
    // Callers go on to compare fields of the result, and an empty object means the build ID was
    // not in the list.
    return Json::object();
}

// Reads the slot from the simulator's own store for a type, 0 for modem and 1 for PRI as the tests
// use them. Expectations therefore follow wherever the simulator placed an image instead of
// relying on fixed slot numbers. A result of -1 means no stored image has that build ID, which the
// delete test uses to confirm a removal.
int SlotOf(const CSimModem& sim, BYTE type, const std::string& buildId)
{
    for (const SimStoredImage& image : sim.StoredImages(type))
    {
        if (image.buildId == buildId)
            return image.slot;
    }
    return -1;
}

class TovimodemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A simulator that failed to load stops each test here, before the tool runs against
        // nothing.
        ASSERT_TRUE(m_sim.Loaded());
        // Folder 6's images run; folder 3's are stored beside them.
        ASSERT_EQ(0u, m_sim.Create(L"6"));
        ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
        // No reset delay here; the wait test sets its own delay of 1500 explicitly.
        ASSERT_EQ(0u, m_sim.SetResetDelay(0));
    }

    // Used to arrange the modem before the tool runs and to read back what the tool changed.
    CSimModem m_sim;
};

TEST_F(TovimodemTest, ListJsonMarksPreferredAndRunningImagesAndDecodesBuildIds)
{
    ToolResult run = Tovimodem(L"list --json");
    ASSERT_EQ(0, run.nExit) << run.err;
    Json json = Json::parse(run.out);

    // The preference holds two entries: the modem image at index 0 and the PRI image at index 1.
    ASSERT_EQ(2u, json["preference"].size());
    EXPECT_EQ("modem", json["preference"][0]["type"]);
    EXPECT_EQ(kModem6, json["preference"][0]["buildId"]);
    // The slot is compared with the slot the simulator reports, not with a fixed number.
    EXPECT_EQ(SlotOf(m_sim, 0, kModem6), json["preference"][0]["slot"]);
    EXPECT_EQ(kPri6, json["preference"][1]["buildId"]);

    const Json& modem = json["modemImages"];
    // Room for 8 modem images is reported even though only two are stored.
    EXPECT_EQ(8, modem["maxImages"]);
    EXPECT_EQ(SlotOf(m_sim, 0, kModem6), modem["runningSlot"]);
    ASSERT_EQ(2u, modem["images"].size());
    Json running = FindImage(modem, kModem6);
    EXPECT_EQ(true, running["preferred"]);
    EXPECT_EQ(true, running["running"]);
    EXPECT_EQ(0, running["failureCount"]);
    // Only the length of the image ID is checked: it must be a 32-character string.
    EXPECT_EQ(32u, running["imageId"].get<std::string>().size());
    EXPECT_EQ(1575, running["version"]);
    // These are the decoded fields expected for the running modem image's build ID; folder 3's
    // modem image is expected to decode to technology 0, carrier 102, region 0.
    EXPECT_EQ(Json({{"technology", 1}, {"carrier", 1}, {"region", 5}}), running["decoded"]);
    Json other = FindImage(modem, kModem3);
    EXPECT_EQ(false, other["preferred"]);
    EXPECT_EQ(false, other["running"]);
    EXPECT_EQ(SlotOf(m_sim, 0, kModem3), other["slot"]);
    EXPECT_EQ(Json({{"technology", 0}, {"carrier", 102}, {"region", 0}}), other["decoded"]);

    // A PRI build ID carries no modem token: nothing decoded, its number kept.
    Json pri = FindImage(json["priImages"], kPri3);
    EXPECT_TRUE(pri["decoded"].is_null());
    EXPECT_EQ(3, pri["version"]);
    EXPECT_EQ(true, FindImage(json["priImages"], kPri6)["running"]);
}

// The text form reports the same store as the JSON. The line with carrier 102 and version 1575
// belongs to folder 3's stored modem image, and a successful run writes nothing to stderr.
TEST_F(TovimodemTest, ListTextShowsThePreferenceAndBothStoredLists)
{
    ToolResult run = Tovimodem(L"list");
    ASSERT_EQ(0, run.nExit) << run.err;
    EXPECT_TRUE(Contains(run.out, "Preference (the pair the modem runs after a reset):")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Modem images: 2 stored, room for 8, slot 0 running")) << run.out;
    EXPECT_TRUE(Contains(run.out, "PRI images: 2 stored")) << run.out;
    EXPECT_TRUE(Contains(run.out, "technology 0, carrier 102, region 0, version 1575")) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

struct CarrierFolderCase
{
    // Folder whose images run; each case rebuilds the simulator from it, so state left by an
    // earlier case does not carry over.
    const wchar_t* runningFolder;
    const wchar_t* select;  // a pair made the preference first, or nullptr
    long overrideCarrier;   // -1: the carrier the running images give
    // Expected exit code: 0 when the preferred pair is the carrier's folder, 1 otherwise.
    long nExit;
    // Text that must appear in stdout, naming the folder the tool looked for or the reason it
    // found none.
    const char* verdict;
};

TEST_F(TovimodemTest, CheckCarrierFolderExitsZeroOnlyWhenThePreferenceIsTheCarriersFolder)
{
    // With folder 6 running and carrier 102 forced, the tool looks for folder 3's images and finds
    // them not preferred. Carrier 2 maps to no folder, and carrier 212 maps to folder 10. Each of
    // these cases exits 1.
    const CarrierFolderCase cases[] = {
        {L"6", nullptr, -1, 0, "the modem prefers folder 6's images"},  // carrier 1: the default folder
        {L"3", nullptr, -1, 0, "the modem prefers folder 3's images"},  // carrier 102
        {L"6", nullptr, 102, 1, "the modem does not prefer folder 3's images"},
        {L"6", nullptr, 2, 1, "carrier 2 has no image folder"},
        {L"6", nullptr, 212, 1, "the modem does not prefer folder 10's images"},
        // Folder 6's modem image with folder 3's PRI image: only half of it.
        {L"6", L"select AMSS-STSUGN-F06-1575 UQCN-C102-F03-3", 1, 1, "the modem does not prefer folder 6's images"},
    };
    for (const CarrierFolderCase& c : cases)
    {
        ASSERT_EQ(0u, m_sim.Create(c.runningFolder));
        ASSERT_EQ(0u, m_sim.SetResetDelay(0));
        // Folder 3's images are stored so that select can name its PRI image and prefer a pair
        // drawn from two different folders.
        if (c.select)
        {
            ASSERT_EQ(0u, m_sim.StoreFolder(L"3"));
            ASSERT_EQ(0, Tovimodem(c.select).nExit);
        }
        if (c.overrideCarrier >= 0)
        {
            // Only the reported carrier changes while the running images stay the same, so the
            // carrier and the preferred folder can disagree.
            ASSERT_EQ(0u, m_sim.OverrideFirmwareInfo(1, (ULONG)c.overrideCarrier, 0, 2));
        }
        ToolResult run = Tovimodem(L"info --check-carrier-folder");
        // The verdict is printed with a failing check, so a wrong exit code shows which case
        // broke.
        EXPECT_EQ(c.nExit, run.nExit) << c.verdict << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, c.verdict)) << run.out;
    }
}

TEST_F(TovimodemTest, InfoJsonHoldsFirmwareRevisionStoreFoldersAndTheVerdict)
{
    ToolResult run = Tovimodem(L"info --json");
    ASSERT_EQ(0, run.nExit) << run.err;
    Json json = Json::parse(run.out);
    // Folder 6 runs with carrier 1, so carrierFolder is 6 and onCarrierFolder comes out true.
    EXPECT_EQ(1, json["firmware"]["technology"]);
    EXPECT_EQ(1, json["firmware"]["carrier"]);
    EXPECT_EQ(5, json["firmware"]["region"]);
    EXPECT_EQ(3, json["firmware"]["gpsCapability"]);
    EXPECT_EQ(6, json["firmware"]["carrierFolder"]);
    // The revision starts with the running PRI image's version ID in hex.
    const std::string revision = json["revision"]["text"];
    EXPECT_TRUE(Contains(revision, kModem6)) << revision;
    // The first eight characters of the revision text are read as hex and must equal
    // revision.number.
    EXPECT_EQ(std::stoul(revision.substr(0, 8), nullptr, 16), json["revision"]["number"].get<unsigned long>());

    // The store root is compared with the ANSI bytes of the simulator's root path.
    EXPECT_EQ(AnsiBytes(m_sim.StoreRoot()), json["imageStore"]["root"]);
    const Json& folders = json["imageStore"]["folders"];
    // Seventeen folders named 0 to 16 in order, including folders without images; folder 3 carries
    // the build IDs stored in SetUp.
    ASSERT_EQ(17u, folders.size());
    EXPECT_EQ("0", folders[0]["name"]);
    EXPECT_EQ("16", folders[16]["name"]);
    EXPECT_EQ(kModem3, folders[3]["modemBuildId"]);
    EXPECT_EQ(kPri3, folders[3]["priBuildId"]);
    EXPECT_EQ(kPri6, json["preference"][1]["buildId"]);
    EXPECT_EQ(true, json["onCarrierFolder"]);
}

TEST_F(TovimodemTest, InfoReportsAFolderWithoutImagesAsNotTheCarriersFolder)
{
    // Folder 6 loses its PRI image: the verdict names why.
    ASSERT_TRUE(::DeleteFileW((m_sim.FolderPath(6) + L"\\UQCN_001.mbn").c_str()));
    // With both flags the JSON is still printed, while the failed check makes the exit code 1.
    ToolResult run = Tovimodem(L"info --json --check-carrier-folder");
    EXPECT_EQ(1, run.nExit) << run.err;
    Json json = Json::parse(run.out);
    // The folder stays in the list, and only its PRI build ID becomes null.
    EXPECT_TRUE(json["imageStore"]["folders"][6]["priBuildId"].is_null());
    EXPECT_EQ("folder 6 lacks a readable AMSS.mbn or UQCN*.mbn", json["carrierFolderVerdict"]);
}

TEST_F(TovimodemTest, SelectMakesTwoStoredImagesThePreferenceAndResets)
{
    // The modem image by build ID, the PRI image by its slot.
    const std::wstring priSlot = std::to_wstring(SlotOf(m_sim, 1, kPri3));
    ToolResult run = Tovimodem(L"select " + std::wstring(L"AMSS-STAUSH-F03-1575") + L" " + priSlot);
    ASSERT_EQ(0, run.nExit) << run.err;
    // The new preference is read back from the simulator, modem image at 0 and PRI image at 1.
    EXPECT_EQ(kModem3, m_sim.PreferredBuildId(0));
    EXPECT_EQ(kPri3, m_sim.PreferredBuildId(1));
    // A successful select is followed by exactly one reset.
    EXPECT_EQ(1u, m_sim.JournalCalls(L"ResetDevice(").size());
    EXPECT_TRUE(Contains(run.out, "Preferred the modem image in slot")) << run.out;
}

struct RefusedCase
{
    const wchar_t* arguments;
    const char* message;
};

TEST_F(TovimodemTest, SelectAndDeleteRefuseImagesThatAreNotStoredAndChangeNothing)
{
    // Each refusal is an argument error that exits 2 with its reason on stderr. The cases cover
    // unknown build IDs and slots, a PRI image where a modem image belongs, a PRI build ID given
    // as the modem image, a missing second image, a bare slot without a type, a slot that is not a
    // number and an empty modem slot. The type prefix is echoed in upper case, as in PRI:0 and
    // PRI:x.
    const RefusedCase cases[] = {
        {L"select AMSS-NOT-STORED 0", "no modem image with slot or build ID AMSS-NOT-STORED is stored on the modem"},
        {L"select 0 7", "no PRI image with slot or build ID 7 is stored on the modem"},
        {L"select pri:0 pri:0", "expected a modem image, not PRI:0"},
        {L"select UQCN-C001-F06-3 0", "no modem image with slot or build ID UQCN-C001-F06-3"},
        {L"select 0", "select takes two images"},
        {L"delete 1", "slot 1 needs its type: modem:1 or pri:1"},
        {L"delete pri:x", "a slot is a number: PRI:x"},
        {L"delete modem:5", "no modem image with slot or build ID 5 is stored"},
        {L"delete UQCN-NOT-STORED", "no image with slot or build ID UQCN-NOT-STORED is stored"},
    };
    for (const RefusedCase& c : cases)
    {
        ToolResult run = Tovimodem(c.arguments);
        EXPECT_EQ(2, run.nExit) << c.message;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
    // Checked after every case has run: no refusal reached the preference or delete calls, and
    // both stored lists still hold two images.
    EXPECT_TRUE(m_sim.JournalCalls(L"SetImagesPreference(").empty());
    EXPECT_TRUE(m_sim.JournalCalls(L"DeleteStoredImage(").empty());
    EXPECT_EQ(2u, m_sim.StoredImages(0).size());
    EXPECT_EQ(2u, m_sim.StoredImages(1).size());
}

TEST_F(TovimodemTest, DeleteRemovesOneStoredImageAndReportsTheLibrarysRefusal)
{
    // The slot is looked up in the simulator, so the command names the slot that actually holds
    // folder 3's PRI image.
    const std::wstring slot = std::to_wstring(SlotOf(m_sim, 1, kPri3));
    ToolResult run = Tovimodem(L"delete pri:" + slot);
    ASSERT_EQ(0, run.nExit) << run.err;
    // A result of -1 confirms the PRI image is gone, while the two modem images are untouched.
    EXPECT_EQ(-1, SlotOf(m_sim, 1, kPri3));
    EXPECT_EQ(2u, m_sim.StoredImages(0).size());

    // The running image: the modem refuses, the code is given in words and as its number.
    run = Tovimodem(L"delete AMSS-STSUGN-F06-1575");
    // A refusal by the modem counts as a failed call, exit 3, not an argument error, and the
    // running image keeps its slot.
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "DeleteStoredImage failed: 170 (")) << run.err;
    EXPECT_NE(-1, SlotOf(m_sim, 0, kModem6));
}

TEST_F(TovimodemTest, FaultsAndMalformedListsEndWithTheCallAndItsCode)
{
    // GetStoredImages is made to fail with 8. With --json the error is still written to stdout as
    // an object naming the call, its code and the exit code, alongside the message on stderr.
    ASSERT_EQ(0u, m_sim.SetFault("GetStoredImages", 8));
    ToolResult run = Tovimodem(L"list --json");
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "GetStoredImages failed: 8 (")) << run.err;
    Json json = Json::parse(run.out);
    EXPECT_EQ("GetStoredImages", json["error"]["call"]);
    EXPECT_EQ(8, json["error"]["code"]);
    EXPECT_EQ(3, json["error"]["exitCode"]);

    // A count of five entries with none following.
    ASSERT_EQ(0u, m_sim.SetRawList("GetImagesPreference", {5, 0}));
    run = Tovimodem(L"list");
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "the modem's preference list is malformed")) << run.err;
    // Without --json a malformed list leaves stdout empty.
    EXPECT_TRUE(run.out.empty()) << run.out;

    ASSERT_EQ(0u, m_sim.SetFault("GetFirmwareInfo", 31));
    run = Tovimodem(L"info --check-carrier-folder");
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "GetFirmwareInfo failed: 31 (")) << run.err;

    // A failing SetImagesPreference must end select before any reset is sent to the modem.
    ASSERT_EQ(0u, m_sim.SetFault("SetImagesPreference", 87));
    run = Tovimodem(L"select 0 0");
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "SetImagesPreference failed: 87 (")) << run.err;
    EXPECT_TRUE(m_sim.JournalCalls(L"ResetDevice(").empty());
}

TEST_F(TovimodemTest, WaitReturnsOnceTheModemIsBackAfterAReset)
{
    // A 1500 ms reset delay with the modem removed makes the first connects answer 6 until the
    // modem is back. The journal is cleared so only the wait's own calls are counted.
    ASSERT_EQ(0u, m_sim.SetResetDelay(1500));
    ASSERT_EQ(0u, m_sim.SimulateRemoval());
    ASSERT_EQ(0u, m_sim.ClearJournal());
    ToolResult run = Tovimodem(L"wait --timeout 30");
    ASSERT_EQ(0, run.nExit) << run.err;
    EXPECT_TRUE(Contains(run.out, "The modem answered after ")) << run.out;
    std::vector<std::wstring> connects = m_sim.JournalCalls(L"QCWWANConnect(");
    // At least one failed connect followed by a final successful one, and the last firmware query
    // must end in "= 0".
    ASSERT_GE(connects.size(), 2u);
    EXPECT_EQ(L"QCWWANConnect() = 6", connects.front());
    EXPECT_EQ(L"QCWWANConnect() = 0", connects.back());
    std::vector<std::wstring> infos = m_sim.JournalCalls(L"GetFirmwareInfo(");
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(L"= 0", infos.back().substr(infos.back().size() - 3));
}

TEST(Tovimodem, AModemThatIsAwayFailsAfterTheStoresRetriesAndTimesTheWaitOut)
{
    CSimModem sim;  // no modem: every connection answers 6
    ASSERT_TRUE(sim.Loaded());
    // The program's store tries once and retries ten times, 500 ms apart.
    ToolResult run = RunTool(L"tovimodem.exe", L"list");
    EXPECT_EQ(3, run.nExit);
    EXPECT_TRUE(Contains(run.err, "QCWWANConnect failed: 6 (no modem answered)")) << run.err;
    // Eleven connects: the first try and the ten retries.
    EXPECT_EQ(11u, sim.JournalCalls(L"QCWWANConnect(").size());

    ASSERT_EQ(0u, sim.ClearJournal());
    // With a 1 s timeout the wait gives up with exit 5 and reports the last connect code; at least
    // two attempts show it retried within that time.
    run = RunTool(L"tovimodem.exe", L"wait --timeout 1");
    EXPECT_EQ(5, run.nExit) << run.err;
    EXPECT_TRUE(Contains(run.err, "the modem did not answer within 1 s (QCWWANConnect: 6 (no modem answered))"))
        << run.err;
    EXPECT_GE(sim.JournalCalls(L"QCWWANConnect(").size(), 2u);
}

TEST(Tovimodem, ALibraryWithoutItsEntryPointsOrNoneAtAllEndsWithCodeFour)
{
    // The tool beside a fake library, in a folder of its own: the loader
    // searches the program's folder first, then the working folder.
    const std::wstring folder = TestTempPath(L"tovimodem_fake");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring tool = folder + L"\\tovimodem.exe";
    const std::wstring library = folder + L"\\ToviApi.dll";
    ASSERT_TRUE(::CopyFileW((TestProgramFolder() + L"\\tovimodem.exe").c_str(), tool.c_str(), FALSE));

    // No library sits beside the copied tool, so loading fails with 126 and the tool exits 4.
    ToolResult run = RunTool(tool, L"list", 30000, folder);
    EXPECT_EQ(4, run.nExit);
    EXPECT_TRUE(Contains(run.err, "ToviApi.dll could not be loaded (126 (")) << run.err;

    // The library copied from fakes\no_resetdevice loads but lacks an entry point; the tool again
    // exits 4, and with --json it reports exitCode 4 on stdout.
    ASSERT_TRUE(
        ::CopyFileW((TestProgramFolder() + L"\\fakes\\no_resetdevice\\ToviApi.dll").c_str(), library.c_str(), FALSE));
    run = RunTool(tool, L"info --json", 30000, folder);
    EXPECT_EQ(4, run.nExit);
    EXPECT_TRUE(Contains(run.err, "does not export every entry point the program needs")) << run.err;
    EXPECT_EQ(4, Json::parse(run.out)["error"]["exitCode"]);

    ::DeleteFileW(library.c_str());
    ::DeleteFileW(tool.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

TEST(Tovimodem, ArgumentsHelpAndVersion)
{
    ToolResult run = RunTool(L"tovimodem.exe", L"--help");
    EXPECT_EQ(0, run.nExit) << run.err;
    EXPECT_TRUE(Contains(run.out, "Usage: tovimodem <command>")) << run.out;
    run = RunTool(L"tovimodem.exe", L"--version");
    EXPECT_EQ(0, run.nExit) << run.err;
    // The version line ends in CRLF, and nothing else is printed.
    EXPECT_EQ("tovimodem 1.0.1312.0\r\n", run.out);

    // Each of these argument lists exits 2, points to tovimodem --help on stderr and prints
    // nothing on stdout. They cover no command, an unknown command, an unknown option, an extra
    // operand, an operand to info, a missing, non-numeric or rejected timeout (86401), and delete
    // without an image.
    const wchar_t* bad[] = {L"",       L"frobnicate",     L"list --verbose",   L"list extra",
                            L"info 6", L"wait --timeout", L"wait --timeout x", L"wait --timeout 86401",
                            L"delete"};
    for (const wchar_t* arguments : bad)
    {
        run = RunTool(L"tovimodem.exe", arguments);
        EXPECT_EQ(2, run.nExit) << AnsiBytes(arguments);
        EXPECT_TRUE(Contains(run.err, "tovimodem --help")) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST_F(TovimodemTest, LeavesTheProgramsLogAndRegistryValuesAlone)
{
    const std::wstring log = ProgramLogPath();
    // Records whether the log exists and its bytes, so the later comparison holds whether or not
    // there was a log.
    const bool bLogExisted = FileExists(log);
    const std::string logBefore = bLogExisted ? ReadFileBytes(log) : std::string();
    const wchar_t kQdlKey[] = L"Software\\Velmora Inc\\QDL";
    // The value is checked in both the 32-bit and the 64-bit registry view.
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    bool bValueBefore[2];
    for (int i = 0; i < 2; ++i)
        bValueBefore[i] = TestRegistry::ValueExists(HKEY_LOCAL_MACHINE, kQdlKey, views[i], L"AutoImageDownloadbySIM");

    // One reading command and one changing command; neither may create, remove or alter the log,
    // or add or remove the value.
    EXPECT_EQ(0, Tovimodem(L"info").nExit);
    EXPECT_EQ(0, Tovimodem(L"select 1 1").nExit);

    EXPECT_EQ(bLogExisted, FileExists(log));
    if (bLogExisted)
    {
        EXPECT_EQ(logBefore, ReadFileBytes(log));
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(bValueBefore[i],
                  TestRegistry::ValueExists(HKEY_LOCAL_MACHINE, kQdlKey, views[i], L"AutoImageDownloadbySIM"));
}
}
