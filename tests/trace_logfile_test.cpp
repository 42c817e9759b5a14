// The log file: size limit and backup, scrambling, header and footer, the
// code page of the text, the two output targets and lines from many threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diroduzuvevo/DiroDuzUvevo.h"
#include "diroduzuvevo/TbdLineLayout.h"
#include "diroduzuvevo/TbdState.h"
#include "platform/Handles.h"
#include "support/DebugOutputCapture.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "support/TraceCapture.h"

namespace
{
// Tests that go through Start use this name, and every header and line written there begins with
// it.
const wchar_t kProgram[] = L"TraceTest";
// The program name of the second writer, trace_log_writer.exe.
const wchar_t kOtherWriter[] = L"TraceLogWriter";
// Bounds both the loop that writes alongside the second process and the final wait for its exit.
const DWORD kWriterTimeoutMs = 30000;

// A log of the test's own, with TBCT_INFO enabled at threshold 0.
class TraceLogFileTest : public ::testing::Test
{
protected:
    // Any library state left by an earlier test is shut down, and both the log and the backup are
    // removed, so each test starts with neither file present.
    void SetUp() override
    {
        TbdShutdown();
        m_path = TestTempPath(L"trace_logfile.txt");
        m_backup = m_path + L"_BACKUP";
        RemoveBackup();
        ::DeleteFileW(m_path.c_str());
    }
    // Both program names' keys are removed, since the second writer process runs under its own
    // name.
    void TearDown() override
    {
        TbdShutdown();
        RemoveBackup();
        ::DeleteFileW(m_path.c_str());
        DeleteTraceProgramKey(kProgram);
        DeleteTraceProgramKey(kOtherWriter);
    }
    // The tests on a lowered limit show that 0 means the default size limit. TBCT_INFO is enabled
    // and both thresholds are 0, so every level passes the filter.
    void Start(int nSizeLimit)
    {
        ASSERT_TRUE(TbdInitialize(m_path.c_str(), nSizeLimit, kProgram));
        bClassEnabled[TBCT_INFO] = true;
        nTraceLevelFile = 0;
        nTraceLevelDebug = 0;
    }
    // Attributes are reset first because DeleteFileW fails on a read-only file.
    void RemoveBackup()
    {
        ::SetFileAttributesW(m_backup.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_backup.c_str());
    }
    // The handle is closed before attributes are applied, so even a read-only or hidden file is
    // written first and protected afterwards.
    void WriteFile(const std::wstring& path, const std::string& bytes, DWORD dwAttributes)
    {
        CFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.valid());
        DWORD written = 0;
        ::WriteFile(file.get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr);
        file.reset();
        ::SetFileAttributesW(path.c_str(), dwAttributes);
    }

    // A second process that starts its own library on this log and writes
    // "<tag> line <n>" for n = 0, 1, ...
    std::unique_ptr<CProgramRun> StartOtherWriter(int nLines, const wchar_t* psTag)
    {
        // The command line is a leading space, the quoted log path, the line count and the tag.
        std::wstring arguments = L" \"" + m_path + L"\" " + std::to_wstring(nLines) + L" " + psTag;
        return std::unique_ptr<CProgramRun>(
            new CProgramRun(TestProgramFolder() + L"\\trace_log_writer.exe", arguments, TestProgramFolder()));
    }

    std::wstring m_path;
    std::wstring m_backup;
};

// Another process may start on the same log while this one writes: it finds
// this one live, keeps the file, adds its header, and both go on writing.
// Every line of both must stay whole, at the end of the file as it is when
// written, and none of this one's may be lost.
TEST_F(TraceLogFileTest, ASecondProcessOnTheSameLogLeavesEveryLineWhole)
{
    Start(0);
    int nOwn = 0;
    // Fifty lines before the second process starts, so it finds a log that already has content and
    // this process's header.
    for (; nOwn < 50; ++nOwn)
        TbdPrintMessage(TBCT_INFO, 1, L"A line %d", nOwn);
    const int kOtherLines = 2000;
    std::unique_ptr<CProgramRun> other = StartOtherWriter(kOtherLines, L"B");
    ASSERT_TRUE(other->Started());
    DWORD dwStart = ::GetTickCount();
    // This process keeps writing while the other runs, so the two writers interleave.
    // WaitForExit(0) returns -1 while the process is still running.
    while (other->WaitForExit(0) == -1 && ::GetTickCount() - dwStart < kWriterTimeoutMs)
        TbdPrintMessage(TBCT_INFO, 1, L"A line %d", nOwn++);
    ASSERT_EQ(0, other->WaitForExit(kWriterTimeoutMs));
    TbdPrintMessage(TBCT_INFO, 1, L"A line %d", nOwn++);
    TbdShutdown();

    const std::string bytes = ReadFileBytes(m_path);
    // A NUL byte would mean some write landed past the file's current end and left a hole.
    EXPECT_EQ(std::string::npos, bytes.find('\0')) << "a gap of NUL bytes";
    const std::regex traceLine(R"((TraceTest|TraceLogWriter) \d\d:\d\d:\d\d\.\d{3} \d+\.\d{6} 0x[0-9a-f]{8} i :   ([AB]) line (\d+))");
    const std::regex headerLine(R"(======= (TraceTest|TraceLogWriter) - .+ =======)");
    // Matches either part of a footer: the bare "=======" line or the "Log Ended ..." line.
    const std::regex footerLine(R"(=======|Log Ended .+)");
    const std::regex sharedNote(R"(TraceLogWriter .* i :   TBD : Another run is writing this log now.*)");
    std::vector<int> own;
    std::vector<int> others;
    size_t start = 0;
    // The loop splits on CRLF, and start ends just past the last CRLF found.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    {
        const std::string line = bytes.substr(start, end - start);
        std::smatch match;
        if (line.empty() || std::regex_match(line, headerLine) || std::regex_match(line, footerLine) ||
            std::regex_match(line, sharedNote))
            continue;
        ASSERT_TRUE(std::regex_match(line, match, traceLine)) << "broken line: " << line;
        // An A line must come from this process's name and a B line from the other writer's.
        EXPECT_EQ(match[1].str() == "TraceTest", match[2].str() == "A") << line;
        (match[2].str() == "A" ? own : others).push_back(std::stoi(match[3].str()));
    }
    // Equal only if the last line ended with CRLF.
    EXPECT_EQ(bytes.size(), start) << "the file ends in the middle of a line";

    std::vector<int> expectedOthers(kOtherLines);
    for (int i = 0; i < kOtherLines; ++i)
        expectedOthers[i] = i;
    EXPECT_EQ(expectedOthers, others) << "the other writer's lines, each once and in order";
    // Ours, all of them: none missing, none twice.
    ASSERT_EQ((size_t)nOwn, own.size()) << "lines of ours are missing";
    for (int i = 0; i < nOwn; ++i)
        ASSERT_EQ(i, own[i]) << "a line of ours is missing or repeated";
    const std::string footerEnd = "\r\n=======\r\nLog Ended ";
    size_t lastFooter = bytes.rfind(footerEnd);
    ASSERT_NE(std::string::npos, lastFooter);
    // The last footer lies after this process's last line, so its shutdown footer is what ends the
    // file.
    EXPECT_GT(lastFooter, bytes.rfind("A line ")) << "our footer ends the file";
}

TEST_F(TraceLogFileTest, AnotherWritersBytesCountTowardTheLimit)
{
    // The other writer's 100 lines push the log past 4000 bytes by themselves. This process's next
    // message must measure the file's current size, including the other writer's bytes, and not
    // only what it wrote itself.
    const int kLimit = 4000;
    Start(kLimit);
    TbdPrintMessage(TBCT_INFO, 1, L"before the other writer");
    std::unique_ptr<CProgramRun> other = StartOtherWriter(100, L"B");
    ASSERT_EQ(0, other->WaitForExit(kWriterTimeoutMs));
    const std::string full = ReadFileBytes(m_path);
    ASSERT_GE(full.size(), (size_t)kLimit) << "the other writer filled the log";

    TbdPrintMessage(TBCT_INFO, 1, L"after the other writer");

    // The backup is the full log as it stood, and the emptied log starts with this message alone,
    // without a header.
    EXPECT_EQ(full, ReadFileBytes(m_backup));
    std::string restarted = ReadFileBytes(m_path);
    EXPECT_EQ(0u, restarted.find("TraceTest ")) << "the message starts the emptied log";
    EXPECT_NE(std::string::npos, restarted.find("after the other writer"));
    EXPECT_EQ(std::string::npos, restarted.find("B line"));
}

struct BackupCase
{
    const char* name;
    bool bBackupExists;
    DWORD dwBackupAttributes;
};

// Test output names the case.
std::ostream& operator<<(std::ostream& out, const BackupCase& c)
{
    return out << c.name;
}

class TraceBackupTest : public TraceLogFileTest, public ::testing::WithParamInterface<BackupCase>
{
};

// Before it is replaced, the backup is absent, a plain older copy, read-only, or read-only and
// hidden.
TEST_P(TraceBackupTest, FullLogBecomesTheBackupAndStartsOver)
{
    const BackupCase& c = GetParam();
    if (c.bBackupExists)
        WriteFile(m_backup, "an older backup\r\n", c.dwBackupAttributes);
    const int kLimit = 2000;
    Start(kLimit);

    std::string full;
    // Messages are written until the file reaches the limit, with at most 100 tries, and the file
    // is reread after each one.
    for (int i = 0; i < 100 && (full = ReadFileBytes(m_path)).size() < (size_t)kLimit; ++i)
        TbdPrintMessage(TBCT_INFO, 1, L"filling line %03d", i);
    ASSERT_GE(full.size(), (size_t)kLimit);
    // The check runs before each line, so the file passes the limit by one line at most.
    EXPECT_LT(full.size(), (size_t)kLimit + 100);

    // This message finds the log over the limit, so it copies the log to the backup and empties
    // the log before its own line is written.
    TbdPrintMessage(TBCT_INFO, 1, L"first line after the limit");

    EXPECT_EQ(full, ReadFileBytes(m_backup)) << c.name;
    // A new copy, not the old file written over: it has the log's attributes.
    DWORD dwAttributes = ::GetFileAttributesW(m_backup.c_str());
    // A read-only or hidden older backup still gives way, and the new copy has neither attribute.
    EXPECT_EQ(0u, dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) << c.name;
    std::string restarted = ReadFileBytes(m_path);
    EXPECT_EQ(0u, restarted.find("TraceTest ")) << c.name << ": no header, the message comes first";
    EXPECT_NE(std::string::npos, restarted.find("first line after the limit"));
    EXPECT_EQ(std::string::npos, restarted.find("filling line"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceBackupTest,
                         ::testing::Values(BackupCase{"no backup yet", false, 0},
                                           BackupCase{"older backup", true, FILE_ATTRIBUTE_NORMAL},
                                           BackupCase{"read-only backup", true, FILE_ATTRIBUTE_READONLY},
                                           BackupCase{"read-only hidden backup", true,
                                                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}));

TEST_F(TraceLogFileTest, ALoweredLimitTakesEffectAtTheNextMessage)
{
    Start(0);
    TbdPrintMessage(TBCT_INFO, 1, L"under the default limit");
    EXPECT_FALSE(FileExists(m_backup));

    // nMaxLogSize is read at each message. Setting 10, below the current size, makes the very next
    // message move the log to the backup.
    nMaxLogSize = 10;
    TbdPrintMessage(TBCT_INFO, 1, L"over the new limit");
    EXPECT_NE(std::string::npos, ReadFileBytes(m_backup).find("under the default limit"));
    EXPECT_EQ(std::string::npos, ReadFileBytes(m_path).find("under the default limit"));
}

TEST_F(TraceLogFileTest, AMessageThatIsFilteredOutLeavesAFullLogAlone)
{
    Start(0);
    TbdPrintMessage(TBCT_INFO, 1, L"some line");
    nMaxLogSize = 10;
    // TBCT_READ is not enabled, so this message is filtered out and never reaches the size check.
    TbdPrintMessage(TBCT_READ, 3, L"filtered out");
    EXPECT_FALSE(FileExists(m_backup));
}

// A reader (a log collector, a viewer) may hold the backup open: the log is
// emptied only once its copy is made, and past twice the limit in any case.
TEST_F(TraceLogFileTest, AHeldBackupKeepsTheLogUntilItsCopyIsMade)
{
    const int kLimit = 2000;
    WriteFile(m_backup, "an older backup\r\n", FILE_ATTRIBUTE_NORMAL);
    // A reader that shares only reading keeps the backup from being replaced, so the copy cannot
    // be made.
    CFileHandle reader(
        ::CreateFileW(m_backup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    Start(kLimit);
    int nLine = 0;
    // Writing goes on until 500 bytes past the limit. The log must keep its first line, since
    // emptying it without a copy would lose it.
    for (; nLine < 100 && ReadFileBytes(m_path).size() < (size_t)kLimit + 500; ++nLine)
        TbdPrintMessage(TBCT_INFO, 1, L"line %03d", nLine);
    ASSERT_NE(std::string::npos, ReadFileBytes(m_path).find(" line 000\r\n")) << "the log was emptied uncopied";
    EXPECT_EQ("an older backup\r\n", ReadFileBytes(m_backup));

    // Copied at the first line after the reader lets go.
    reader.reset();
    // The log is taken just before the message that is expected to copy it.
    const std::string full = ReadFileBytes(m_path);
    TbdPrintMessage(TBCT_INFO, 1, L"line %03d", nLine++);
    EXPECT_EQ(full, ReadFileBytes(m_backup));
    EXPECT_EQ(0u, ReadFileBytes(m_path).find("TraceTest ")) << "the log starts over";

    // A backup that stays held lets the log grow to twice the limit at most.
    reader.reset(::CreateFileW(m_backup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    // With the backup held again, the log grows past the limit plus 500 but stays under twice the
    // limit plus one line. For example, 2000 gives a peak between 2500 and 4099 bytes. The backup
    // keeps the copy made earlier.
    size_t nLargest = 0;
    for (int i = 0; i < 200; ++i)
    {
        TbdPrintMessage(TBCT_INFO, 1, L"line %03d", nLine++);
        nLargest = std::max(nLargest, ReadFileBytes(m_path).size());
    }
    EXPECT_GE(nLargest, (size_t)kLimit + 500);
    EXPECT_LT(nLargest, (size_t)2 * kLimit + 100);
    EXPECT_EQ(full, ReadFileBytes(m_backup));
}

// Two writers may both find the log full. The one that gets its turn second
// must find the log already started over and leave the other's backup alone.
TEST_F(TraceLogFileTest, AWriterThatWaitedForItsTurnKeepsTheOtherWritersBackup)
{
    const int kLimit = 2000;
    Start(kLimit);
    for (int i = 0; ReadFileBytes(m_path).size() < (size_t)kLimit; ++i)
        TbdPrintMessage(TBCT_INFO, 1, L"filling line %03d", i);

    // The other writer: its turn is held while this writer's next line waits.
    CFileHandle other(::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    // This handle plays the other writer: it shares reading and writing so that the library can
    // still open the log.
    ASSERT_TRUE(other.valid());
    OVERLAPPED turn = {};
    // Locks one byte at a far offset. The test relies on the library locking this same byte for a
    // writer's turn, so the thread's message blocks until UnlockFileEx.
    turn.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn));
    std::thread waiting([]() { TbdPrintMessage(TBCT_INFO, 1, L"the line that waited"); });
    ::Sleep(100);
    // While it holds the turn, the other writer writes its own backup and truncates the log to
    // zero, as if it had just started over.
    WriteFile(m_backup, "the other writer's backup\r\n", FILE_ATTRIBUTE_NORMAL);
    ::SetFilePointer(other.get(), 0, nullptr, FILE_BEGIN);
    ::SetEndOfFile(other.get());
    ::UnlockFileEx(other.get(), 0, 1, 0, &turn);
    // Once it gets the turn, the waiting message must find the log small and must not copy it over
    // the other writer's backup.
    waiting.join();

    EXPECT_EQ("the other writer's backup\r\n", ReadFileBytes(m_backup));
    EXPECT_NE(std::string::npos, ReadFileBytes(m_path).find("the line that waited"));
}

// A device such as NUL gives no turn to wait for: lines go at once.
TEST_F(TraceLogFileTest, ALogOnADeviceWithoutLocksWritesWithoutWaiting)
{
    // A bare name lands in the program's folder, where "NUL" is still the device.
    DWORD dwStart = ::GetTickCount();
    // "NUL" resolves to the null device, which takes no file locks. The test relies on the library
    // writing lines at once when locking fails.
    ASSERT_TRUE(TbdInitialize(L"NUL", 0, kProgram));
    bClassEnabled[TBCT_INFO] = true;
    nTraceLevelFile = 0;
    for (int i = 0; i < 50; ++i)
        TbdPrintMessage(TBCT_INFO, 1, L"line %d", i);
    // One wait for a turn per line (and for the header) would take 10 s.
    EXPECT_LT(::GetTickCount() - dwStart, 2000u);
}

// One registry setup. A REG_NONE type means the user value is deleted. Otherwise value is written
// as cbValue raw bytes of type dwType.
struct ScrambleCase
{
    const char* name;
    DWORD dwType;  // REG_NONE: value missing under HKEY_CURRENT_USER
    unsigned long long value;
    DWORD cbValue;
    bool bMachineValue;  // "enable encrypt" = 1 under HKEY_LOCAL_MACHINE too
    bool bScrambled;
};

// Test output names the case.
std::ostream& operator<<(std::ostream& out, const ScrambleCase& c)
{
    return out << c.name;
}

class TraceScrambleTest : public TraceLogFileTest, public ::testing::WithParamInterface<ScrambleCase>
{
};

TEST_P(TraceScrambleTest, ScramblesEveryByteOnlyWhenEnabled)
{
    const ScrambleCase& c = GetParam();
    CRegValueGuard user(HKEY_CURRENT_USER, L"Software\\Velmora Inc", L"enable encrypt");
    CRegValueGuard machine(HKEY_LOCAL_MACHINE, L"Software\\Velmora Inc", L"enable encrypt");
    // The user value is either removed or written as raw bytes of the case's type.
    if (c.dwType == REG_NONE)
        user.Delete();
    else
        user.SetBytes(c.dwType, &c.value, c.cbValue);
    if (c.bMachineValue)
        machine.SetDword(1);
    else
        machine.Delete();

    Start(0);
    TbdPrintMessage(TBCT_INFO, 1, L"secret line");
    TbdShutdown();
    std::string bytes = ReadFileBytes(m_path);
    ASSERT_FALSE(bytes.empty());

    // Scrambled output is undone by XOR with TBD_SCRAMBLE_MASK on every byte, CR and LF included.
    // Every scrambled byte must also be 0x80 or above, so no ASCII character stays readable in the
    // file.
    std::string text = bytes;
    if (c.bScrambled)
    {
        for (char& ch : text)
            ch = (char)(ch ^ TBD_SCRAMBLE_MASK);
        for (unsigned char ch : bytes)
            ASSERT_GE(ch, 0x80) << c.name << ": an ASCII byte was left readable";
    }
    EXPECT_EQ(0u, text.find("\r\n======= TraceTest -")) << c.name;
    EXPECT_NE(std::string::npos, text.find(" i :   secret line\r\n")) << c.name;
    EXPECT_NE(std::string::npos, text.find("\r\n=======\r\nLog Ended")) << c.name;
}

// Only a four-byte REG_DWORD equal to 1 under HKEY_CURRENT_USER turns scrambling on. The values 0
// and 2, an eight-byte value of 1, and the machine value alone all leave the text plain.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceScrambleTest,
    ::testing::Values(ScrambleCase{"no value", REG_NONE, 0, 0, false, false},
                      ScrambleCase{"value 1", REG_DWORD, 1, 4, false, true},
                      ScrambleCase{"value 0", REG_DWORD, 0, 4, false, false},
                      ScrambleCase{"value 2", REG_DWORD, 2, 4, false, false},
                      ScrambleCase{"eight-byte value 1", REG_QWORD, 1, 8, false, false},
                      ScrambleCase{"machine value only", REG_NONE, 0, 0, true, false}));

// Regex special characters in the date are escaped so they match literally. In the replacement, $&
// is the matched character, so each one gets a backslash in front.
std::string EscapeForRegex(const std::string& text)
{
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, kSpecial, R"(\$&)");
}

// The long date in the user's locale, converted to ANSI bytes as the header writes it.
std::string LongDate()
{
    wchar_t date[128] = L"";
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, date, 128);
    return AnsiBytes(date);
}

TEST_F(TraceLogFileTest, HeaderAndFooterCarryNameDateAndTime)
{
    Start(0);
    TbdShutdown();
    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d{3} \d+\.\d{6})";
    const std::string date = EscapeForRegex(LongDate());
    // With no messages, the file is exactly a header line wrapped in CRLFs and a footer that ends
    // in a blank line.
    std::regex expected("\r\n======= TraceTest - " + date + " " + stamp + " =======\r\n" +
                        "\r\n=======\r\nLog Ended " + date + " " + stamp + "\r\n\r\n");
    std::string bytes = ReadFileBytes(m_path);
    EXPECT_TRUE(std::regex_match(bytes, expected)) << bytes;
}

TEST_F(TraceLogFileTest, FooterWithoutDateAndTime)
{
    Start(0);
    std::string header = ReadFileBytes(m_path);
    // Cleared after the header is written, so only the footer, written at shutdown, leaves out the
    // date and time.
    OutputDateTimeInHeader = false;
    TbdShutdown();
    EXPECT_EQ(header + "\r\n=======\r\nLog Ended\r\n\r\n", ReadFileBytes(m_path));
}

TEST(TraceOutput, TextGoesToTheFileInTheAnsiCodePage)
{
    CTraceCapture capture(CTraceCapture::ANY_CLASS);
    const std::wstring text = L"caf\u00e9 \u00fcber 100%";
    TbdPrintMessage(TBCT_INFO, 1, L"%s", text.c_str());
    std::string bytes = ReadFileBytes(capture.Path());
    // The file holds the ANSI bytes of the text. No NUL byte also shows that no UTF-16 reached the
    // file.
    EXPECT_NE(std::string::npos, bytes.find(" i :   " + AnsiBytes(text) + "\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find('\0')) << "wide characters reached the file";
}

// A character the code page lacks must not turn into a look-alike: fullwidth
// letters are not the switch they resemble.
TEST(TraceOutput, ACharacterTheCodePageLacksIsWrittenAsAQuestionMark)
{
    CTraceCapture capture(CTraceCapture::ANY_CLASS);
    // Nine fullwidth characters must become nine question marks. Mapping them to nearby ASCII
    // letters would produce a readable switch that was never passed.
    TbdPrintMessage(TBCT_INFO, 1, L"Command line options: %s",
                    L"\uFF0D\uFF26\uFF37\uFF35\uFF30\uFF24\uFF21\uFF34\uFF25 FORCE");
    std::string bytes = ReadFileBytes(capture.Path());
    EXPECT_NE(std::string::npos, bytes.find(" i :   Command line options: ????????? FORCE\r\n")) << bytes;
    EXPECT_EQ(std::string::npos, bytes.find("FWUPDATE"));
}

TEST(TraceOutput, EachEnabledTargetGetsTheWholeLine)
{
    struct
    {
        bool bToFile;
        bool bToDebug;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    CTraceCapture capture(CTraceCapture::ANY_CLASS);
    int n = 0;
    for (const auto& c : cases)
    {
        // Both targets are globals that the library reads per message. In the last case both are
        // off, and the line goes nowhere.
        OutputToFile = c.bToFile;
        OutputToDebug = c.bToDebug;
        std::wstring text = L"target probe " + std::to_wstring(++n);
        CDebugOutputCapture debug;
        TbdPrintMessage(TBCT_INFO, 1, L"%s", text.c_str());

        EXPECT_EQ(c.bToFile ? 1 : 0, capture.Count(text)) << "case " << n;
        std::string debugLine;
        for (const std::string& s : debug.Strings())
            if (s.find(AnsiBytes(text)) != std::string::npos)
                debugLine = s;
        if (c.bToDebug)
        {
            // The debug string must be the same whole line as in the file: it starts with the
            // program-name prefix and ends with the tag, the text and CRLF.
            EXPECT_EQ(0u, debugLine.find("ToviImgMgr ")) << "case " << n;
            EXPECT_EQ(" i :   " + AnsiBytes(text) + "\r\n", debugLine.substr(debugLine.find(" i :   ")));
        }
        else
        {
            EXPECT_TRUE(debugLine.empty()) << "case " << n;
        }
    }
}

TEST(TraceOutput, LinesFromManyThreadsAreWrittenWhole)
{
    const int kThreads = 4;
    const int kLines = 300;
    CTraceCapture capture(CTraceCapture::ANY_CLASS);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t]() {
            for (int i = 0; i < kLines; ++i)
            {
                // Lines of different lengths, so that a mixed line can not look whole.
                std::wstring padding((size_t)(i % 40 + t * 7), (wchar_t)(L'a' + t));
                TbdPrintMessage(TBCT_INFO, 1, L"thread %d line %d %s end", t, i, padding.c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> counts(kThreads, 0);
    std::wregex pattern(L"thread (\\d) line (\\d+) ([a-z]*) end");
    for (const std::wstring& text : capture.Texts())
    {
        std::wsmatch match;
        // The full match rejects any line in which other text was mixed in. The padding check then
        // ties its length and letter back to t and i.
        ASSERT_TRUE(std::regex_match(text, match, pattern)) << "mixed or broken line";
        int t = std::stoi(match[1].str());
        int i = std::stoi(match[2].str());
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::wstring((size_t)(i % 40 + t * 7), (wchar_t)(L'a' + t)), match[3].str());
        ++counts[t];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(kLines, counts[t]) << "thread " << t;
}

// The program's own log, as each start opens it: the previous run's log goes
// to "_Saved" and the log starts afresh, unless that would lose a log.
class TraceLogStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TbdShutdown();
        wchar_t szFolder[MAX_PATH];
        // TbdGetLogFolder must succeed even when the folder does not exist yet, so that
        // ProgramLogPath has a place to point.
        ASSERT_TRUE(TbdGetLogFolder(szFolder));  // made on a fresh machine
        m_log = ProgramLogPath();
        ASSERT_FALSE(m_log.empty());
        m_saved = m_log + L"_Saved";
        Clean();
    }
    void TearDown() override
    {
        TbdShutdown();
        Clean();
    }
    // The saved copy may be a file, possibly read-only, or a folder, so each form is removed. A
    // call that does not apply simply fails.
    void Clean()
    {
        ::SetFileAttributesW(m_saved.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_saved.c_str());
        ::RemoveDirectoryW(m_saved.c_str());
        ::DeleteFileW(m_log.c_str());
    }
    static void Write(const std::wstring& path, const std::string& bytes)
    {
        CFileHandle h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(h.valid()) << AnsiBytes(path) << ": " << ::GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(h.get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr));
    }

    std::wstring m_log;
    std::wstring m_saved;
};

TEST_F(TraceLogStartTest, APreviousLogThatCanNotBeSavedIsKept)
{
    enum ESaved
    {
        HELD_BY_A_READER,
        A_FOLDER,
        READ_ONLY
    };
    const struct
    {
        const char* name;
        ESaved saved;
        bool bKept;
    } cases[] = {{"held by a reader", HELD_BY_A_READER, true},
                 {"a folder", A_FOLDER, true},
                 {"read-only (replaced)", READ_ONLY, false}};
    const std::string kPrevious = "\r\n======= ToviImgMgr - the previous run =======\r\nits last line\r\n";
    for (const auto& c : cases)
    {
        Clean();
        Write(m_log, kPrevious);
        CFileHandle reader;
        if (c.saved == A_FOLDER)
        {
            ASSERT_TRUE(::CreateDirectoryW(m_saved.c_str(), nullptr));
        }
        else
        {
            Write(m_saved, "the run before\r\n");
            if (c.saved == READ_ONLY)
                ::SetFileAttributesW(m_saved.c_str(), FILE_ATTRIBUTE_READONLY);
            else
                reader.reset(
                    ::CreateFileW(m_saved.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        }

        // A null argument makes TbdStartLogging open the program's own log, with the path that
        // ProgramLogPath gives.
        ASSERT_TRUE(TbdStartLogging(nullptr)) << c.name;
        TbdPrintMessage(TBDCT_LAST, 1, L"this run");
        TbdShutdown();
        // The reader is released only after shutdown, so the whole run sees "_Saved" held.
        reader.reset();

        const std::string log = ReadFileBytes(m_log);
        const size_t nThisRun = log.find(" i :   this run\r\n");
        EXPECT_NE(std::string::npos, nThisRun) << c.name;
        if (c.bKept)
        {
            EXPECT_EQ(0u, log.find(kPrevious)) << c.name << ": the previous run's log stays first";
            // The note names the "_Saved" path and an error code, and it must come before this
            // run's line.
            size_t nNote = log.find("TBD : The previous log could not be copied to \"" + AnsiBytes(m_saved) +
                                    "\" (error ");
            EXPECT_LT(nNote, nThisRun) << c.name << ": the new run says so first";
        }
        else
        {
            EXPECT_EQ(kPrevious, ReadFileBytes(m_saved)) << c.name;
            EXPECT_EQ(std::string::npos, log.find("its last line")) << c.name;
        }
    }
}

// A second start while a run writes its log (a second agent run, or the
// window open while one starts) must neither replace "_Saved" with the live
// log nor empty it: it adds its own header and lines.
TEST_F(TraceLogStartTest, ASecondRunWhileOneWritesKeepsBothRunsAndTheSavedCopy)
{
    const std::string kPrevious = "\r\n======= ToviImgMgr - the previous run =======\r\n";
    Write(m_log, kPrevious);
    ASSERT_TRUE(TbdStartLogging(nullptr));
    int nOwn = 0;
    for (; nOwn < 20; ++nOwn)
        TbdPrintMessage(TBDCT_LAST, 1, L"A line %d", nOwn);
    const int kOtherLines = 300;
    CProgramRun other(TestProgramFolder() + L"\\trace_log_writer.exe",
                      L" --start-logging " + std::to_wstring(kOtherLines) + L" B", TestProgramFolder());
    ASSERT_TRUE(other.Started());
    DWORD dwStart = ::GetTickCount();
    while (other.WaitForExit(0) == -1 && ::GetTickCount() - dwStart < kWriterTimeoutMs)
        TbdPrintMessage(TBDCT_LAST, 1, L"A line %d", nOwn++);
    ASSERT_EQ(0, other.WaitForExit(kWriterTimeoutMs));
    TbdPrintMessage(TBDCT_LAST, 1, L"A line %d", nOwn++);
    TbdShutdown();

    // "_Saved" still holds the run before both. The second start neither copies the live log over
    // it nor empties it.
    EXPECT_EQ(kPrevious, ReadFileBytes(m_saved)) << "the run before both";
    const std::string log = ReadFileBytes(m_log);
    std::vector<int> lines[2];
    const std::regex traceLine(
        R"(ToviImgMgr \d\d:\d\d:\d\d\.\d{3} \d+\.\d{6} 0x[0-9a-f]{8} i :   ([AB]) line (\d+)\r\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), traceLine), end; it != end; ++it)
        lines[(*it)[1].str() == "B"].push_back(std::stoi((*it)[2].str()));
    for (int w = 0; w < 2; ++w)
    {
        const int nExpected = w == 0 ? nOwn : kOtherLines;
        ASSERT_EQ((size_t)nExpected, lines[w].size()) << "writer " << w << ": lines lost or broken";
        for (int i = 0; i < nExpected; ++i)
            ASSERT_EQ(i, lines[w][i]) << "writer " << w;
    }
    EXPECT_EQ(0u, log.find("\r\n======= ToviImgMgr - ")) << "the first run's header stays first";
    // The search starts at offset 1 to skip the first header at offset 0. The other run's note
    // must come after the second header.
    size_t nSecondHeader = log.find("\r\n======= ToviImgMgr - ", 1);
    EXPECT_NE(std::string::npos, nSecondHeader);
    EXPECT_NE(std::string::npos, log.find("TBD : Another run is writing this log now", nSecondHeader));
}
}
