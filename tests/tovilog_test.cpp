// tovilog's parsing: the line layout split into fields, logs told apart from
// other files (plain, scrambled, emptied at the size limit, cut short), trace
// formats matched with their values, the tool's texts found in the program's
// sources, the summary's reading of a run and its verdict, and logs of any
// size read as a stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LineFilter.h"
#include "LogFile.h"
#include "LogLine.h"
#include "LogSummary.h"
#include "RunVerdict.h"
#include "TraceFormats.h"
#include "diroduzuvevo/TbdLineLayout.h"

namespace
{
// Scrambles a copy in place, giving TbdScrambleBytes the same buffer as source and destination.
// The file-table test compares a scrambled log's Text() with Scramble of its bytes, so it relies
// on a second scramble giving the plain bytes back.
std::string Scramble(std::string text)
{
    TbdScrambleBytes(reinterpret_cast<const unsigned char*>(text.data()), reinterpret_cast<unsigned char*>(&text[0]),
                     text.size());
    return text;
}

// One row of the line-parsing table: the input, whether Parse should accept it, and the fields
// expected when it does.
struct LineCase
{
    const char* line;
    bool bParses;
    const char* time;
    const char* counter;
    long thread;  // -1: none
    long tick;    // -1: none
    char level;
    const char* text;
};

TEST(TovilogLine, FieldsOfTheLayoutsTheLibraryWrites)
{
    // Rows cover several level letters including an unknown '?', an empty text, thread and tick
    // each present or absent, a missing counter and a missing stamp, then lines Parse must refuse.
    // The "x : y" row shows that only the first separator splits level from text, so later colons
    // stay in the text.
    const LineCase cases[] = {
        {"ToviImgMgr 14:03:07.412 5321.123456 0x0000002c i :   Started", true, "14:03:07.412", "5321.123456", 0x2c, -1,
         'i', "Started"},
        {"ToviImgMgr 14:03:07.412 5321.123456 0x0000002c h : + CHiddenAgent::Execute", true, "14:03:07.412",
         "5321.123456", 0x2c, -1, 'h', "+ CHiddenAgent::Execute"},
        {"ToviImgMgr 14:03:07.412 5321.123456 0x0000002c E :   ", true, "14:03:07.412", "5321.123456", 0x2c, -1, 'E',
         ""},
        // Thread ID and tick count both on; then tick count alone, right after the stamp.
        {"ToviImgMgr 14:03:07.412 5321.123456 0x0000002cTC 0x00abcdef :  t :   x : y", true, "14:03:07.412",
         "5321.123456", 0x2c, 0xabcdef, 't', "x : y"},
        {"ToviImgMgr 14:03:07.412 5321.123456TC 0x00abcdef :  ? : odd level", true, "14:03:07.412", "5321.123456", -1,
         0xabcdef, '?', "odd level"},
        // No counter, no stamp at all.
        {"DiroDuzUvevo 14:03:07.412 0x00000001 i :   no counter", true, "14:03:07.412", "", 1, -1, 'i', "no counter"},
        {"ToviImgMgr  0x00000001 i :   no stamp", true, "", "", 1, -1, 'i', "no stamp"},
        // Not the layout: the header, a text with a colon, a short tag.
        {"======= ToviImgMgr - Thursday 14:03:07.412 5321.123456 =======", false, "", "", -1, -1, 0, ""},
        {"Hello world i :   text", false, "", "", -1, -1, 0, ""},
        {"ToviImgMgr 14:03:07.412 5321.123456 0x0000002c i : short tag", false, "", "", -1, -1, 0, ""},
        {"", false, "", "", -1, -1, 0, ""},
    };
    for (const LineCase& c : cases)
    {
        // SCOPED_TRACE adds the row's line to every failure message from this iteration.
        SCOPED_TRACE(c.line);
        CLogLine line;
        // ASSERT ends the whole test at the first row whose accept-or-refuse answer is wrong,
        // because the field checks below would mean nothing for it.
        ASSERT_EQ(c.bParses, line.Parse(c.line));
        if (!c.bParses)
        {
            // A refused line is expected to leave m_sText empty.
            EXPECT_EQ("", line.m_sText);
            continue;
        }
        EXPECT_EQ(c.time, line.m_sTime);
        EXPECT_EQ(c.counter, line.m_sCounter);
        // The row's -1 sentinel decides both the expected presence flag and whether the value is
        // compared at all; the cast matches the unsigned field.
        EXPECT_EQ(c.thread >= 0, line.m_bHasThread);
        if (c.thread >= 0)
        {
            EXPECT_EQ((unsigned long)c.thread, line.m_ulThread);
        }
        EXPECT_EQ(c.tick >= 0, line.m_bHasTick);
        if (c.tick >= 0)
        {
            EXPECT_EQ((unsigned long)c.tick, line.m_ulTick);
        }
        EXPECT_EQ(c.level, line.m_cLevel);
        EXPECT_EQ(c.text, line.m_sText);
    }
}

const char kHeader[] = "\r\n======= ToviImgMgr - Thursday, December 10, 2026 13:23:22.359 499.469570 =======\r\n";
const char kLine[] = "ToviImgMgr 13:23:22.415 499.526016 0x00000128 i :   Command line options: -FWUPDATE AUTO\r\n";
const char kFooter[] = "\r\n=======\r\nLog Ended Thursday, December 10, 2026 13:23:22.535 499.646053\r\n\r\n";

// One row of the file table; bHeader and bCutShort say what Load should report about the start and
// the end of the bytes.
struct FileCase
{
    const char* name;
    std::string bytes;
    bool bLog;
    bool bScrambled;
    bool bHeader;
    bool bCutShort;
};

TEST(TovilogFile, LogsToldApartFromOtherFiles)
{
    // A log emptied at the size limit is modelled as the same lines without the header.
    const std::string whole = std::string(kHeader) + kLine + kFooter;
    const std::string emptied = std::string(kLine) + kFooter;
    // "cut inside a line" drops the last 30 bytes, which ends inside the footer's "Log Ended" line
    // with no break after it. "cut inside the header" keeps only 5 bytes, and those scrambled 5
    // bytes are still expected to count as a log. Scrambled plain text is expected to be neither a
    // log nor reported as scrambled.
    const FileCase cases[] = {
        {"plain", whole, true, false, true, false},
        {"scrambled", Scramble(whole), true, true, true, false},
        {"emptied at the limit", emptied, true, false, false, false},
        {"emptied and scrambled", Scramble(emptied), true, true, false, false},
        {"cut inside a line", whole.substr(0, whole.size() - 30), true, false, true, true},
        {"cut inside the header", Scramble(whole.substr(0, 5)), true, true, true, true},
        {"cut inside the first line of an emptied log", Scramble(emptied.substr(0, 30)), true, true, false, true},
        {"text", "Hello\r\nworld\r\n", false, false, false, false},
        {"header without program", "\r\n=======  - x =======\r\n", false, false, false, false},
        {"empty", "", false, false, false, false},
        {"scrambled text", Scramble("Hello\r\nworld\r\n"), false, false, false, false},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogFile log;
        // Load's return says whether the bytes are a log at all; bytes that are not a log must
        // leave Text() empty.
        ASSERT_EQ(c.bLog, log.Load(c.bytes));
        if (!c.bLog)
        {
            EXPECT_EQ("", log.Text());
            continue;
        }
        EXPECT_EQ(c.bScrambled, log.Scrambled());
        EXPECT_EQ(c.bHeader, log.HasHeader());
        EXPECT_EQ(c.bCutShort, log.CutShort());
        // Text() is expected to be the plain text whether or not the bytes were scrambled, so a
        // scrambled row compares against its bytes scrambled once more.
        EXPECT_EQ(c.bScrambled ? Scramble(c.bytes) : c.bytes, log.Text());
    }
}

TEST(TovilogFormat, ValuesOfTraceFormats)
{
    std::vector<std::string> v;
    // %s may take text that contains the format's own literal " for ", since the value "C:\a for
    // b\3" runs to the end of the line.
    ASSERT_TRUE(MatchTraceFormat("UpgradeFirmware3k failed: 112 for C:\\a for b\\3",
                                 "UpgradeFirmware3k failed: %i for %s", &v));
    EXPECT_EQ((std::vector<std::string>{"112", "C:\\a for b\\3"}), v);
    // Text left over after the last conversion fails the match: " for " follows the %i value here.
    EXPECT_FALSE(MatchTraceFormat("UpgradeFirmware3k failed: 112 for ", "UpgradeFirmware3k failed: %i", &v));
    // %s stops where the rest of the format can match, so "A (B)" ends before " (Duration"; each
    // %d then yields its digits.
    ASSERT_TRUE(MatchTraceFormat("- A (B) (Duration = 5ms - Total time = 9ms - Total calls = 2)",
                                 "- %s (Duration = %dms - Total time = %dms - Total calls = %d)", &v));
    EXPECT_EQ((std::vector<std::string>{"A (B)", "5", "9", "2"}), v);
    // A %s at the end of the format may match nothing, giving one empty value.
    EXPECT_TRUE(MatchTraceFormat("Command line options: ", "Command line options: %s", &v));
    EXPECT_EQ(std::vector<std::string>{""}, v);
    // %i refuses letters but accepts a leading minus sign.
    EXPECT_FALSE(MatchTraceFormat("GPS error: x", "GPS error: %i", &v));
    EXPECT_TRUE(MatchTraceFormat("GPS error: -5", "GPS error: %i", &v));
}

// The header always leads and the footer is optional. EXPECT is used rather than ASSERT because
// gtest's ASSERT macros can only be used in functions returning void.
CLogSummary SummaryOf(const std::string& body, bool bFooter)
{
    std::string text = std::string(kHeader) + body + (bFooter ? kFooter : "");
    CLogFile log;
    EXPECT_TRUE(log.Load(text));
    CLogSummary summary;
    summary.Build(log);
    return summary;
}

// Builds a layout line on thread 0x128 with counter 499.600000. The level argument carries its own
// separator, as "i :   " or "h : ", so scope lines can put "+ " or "- " right after "h : ".
std::string Line(const char* level, const std::string& text, const char* time = "13:23:22.500")
{
    return std::string("ToviImgMgr ") + time + " 499.600000 0x00000128 " + level + text + "\r\n";
}

// The string literals of a C++ source, adjacent ones joined, escapes
// undone; comments and character literals skipped.
std::vector<std::string> StringLiterals(const std::string& source)
{
    std::vector<std::string> literals;
    std::string current;
    bool bOpen = false;  // a literal ended and the next may continue it
    // flush pushes the pending literal only if one was read, so a run of code characters pushes
    // nothing and simply clears the buffer.
    auto flush = [&]() {
        if (bOpen)
            literals.push_back(current);
        current.clear();
        bOpen = false;
    };
    size_t i = 0;
    while (i < source.size())
    {
        char c = source[i];
        // find returns npos when the last line has no newline; the min turns that into the end of
        // the source and ends the loop.
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/')
            i = std::min(source.find('\n', i), source.size());
        else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*')
            i = std::min(source.find("*/", i + 2), source.size() - 2) + 2;
        else if (c == '\'')
        {
            // A character literal flushes, and its body is skipped with each backslash jumping one
            // extra character, so '"' and '\'' never open a string.
            flush();
            for (++i; i < source.size() && source[i] != '\''; ++i)
                i += source[i] == '\\' ? 1 : 0;
            ++i;
        }
        else if (c == '"')
        {
            // Characters are added to current, which is not cleared if the previous literal was
            // separated only by blanks; that is how "one " and L"two" become "one two".
            for (++i; i < source.size() && source[i] != '"'; ++i)
            {
                if (source[i] != '\\')
                {
                    current += source[i];
                    continue;
                }
                char e = source[++i];
                current += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            ++i;
            bOpen = true;
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || (c == 'L' && i + 1 < source.size() && source[i + 1] == '"'))
            ++i;
        else
        {
            // For example, the ')' after L"a \"b\" c\\d" pushes that literal, and the ',' after
            // L"two" pushes "one two".
            flush();
            ++i;
        }
    }
    // The last flush keeps a literal that ends the source.
    flush();
    return literals;
}

TEST(TovilogFormat, LiteralsOfASource)
{
    // The source holds an escaped wide literal, a literal inside a line comment, a literal split
    // over two lines, a character literal holding a quote and a literal inside a block comment;
    // only three literals should come out.
    const std::string source = R"(f(L"a \"b\" c\\d"); // "not this"
 g("one "
  L"two", '"', /* "nor this" */ "x");)";
    EXPECT_EQ((std::vector<std::string>{R"(a "b" c\d)", "one two", "x"}), StringLiterals(source));
}

// Every text tovilog looks for is written, whole, by the program: a
// reworded trace fails here instead of quietly emptying a row of a summary.
TEST(TovilogFormat, EveryTextOfTheTablesStandsInTheProgramsSources)
{
    // A set drops duplicates, so each count below is 0 or 1.
    std::set<std::string> literals;
    size_t nFiles = 0;
    // Walks TOVI_PROGRAM_SOURCES recursively and reads .cpp and .h files in binary mode, so CRLF
    // bytes reach the literal reader without translation.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TOVI_PROGRAM_SOURCES))
    {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        for (const std::string& literal : StringLiterals(text.str()))
            literals.insert(literal);
        ++nFiles;
    }
    // More than 30 files must be read. A wrong path would otherwise show up only as one failure
    // per text; this message names the path instead.
    ASSERT_GT(nFiles, 30u) << "the program's sources were not found under " << TOVI_PROGRAM_SOURCES;

    std::vector<std::string> texts;
    for (size_t i = 0; i < g_nTraceFormats; ++i)
    {
        texts.push_back(g_traceFormats[i].pszFormat);
        // No format may begin with a conversion, because the summary looks at a format's first
        // character.
        EXPECT_NE('%', g_traceFormats[i].pszFormat[0]) << "the summary looks at a format's first character";
    }
    for (size_t i = 0; i < g_nDecisionTraces; ++i)
        texts.push_back(g_decisionTraces[i].pszText);
    for (size_t i = 0; i < g_nNoteTraces; ++i)
        texts.push_back(g_noteTraces[i].pszText);
    for (const std::string& text : texts)
        EXPECT_EQ(1u, literals.count(text)) << "not a text of the program: \"" << text << "\"";
    // A harmless error is an instance of one of the program's formats.
    for (size_t i = 0; i < g_nHarmlessErrors; ++i)
    {
        std::vector<std::string> v;
        bool bFound = false;
        for (const std::string& literal : literals)
            bFound = bFound || (literal.find('%') != std::string::npos &&
                                MatchTraceFormat(g_harmlessErrors[i].pszText, literal.c_str(), &v));
        EXPECT_TRUE(bFound) << g_harmlessErrors[i].pszText;
    }
}

TEST(TovilogSummary, OperationsErrorsScopesAndAnUnfinishedRun)
{
    const char* I = "i :   ";
    const char* E = "E :   ";
    const char* H = "h : ";
    // The body ends with a bare "ToviImgMgr 13:23:2" and no footer, modelling a run stopped while
    // a line was being written.
    std::string body = Line(I, "Command line options: -DOWNLOADALL -DEFAULTIMAGE 5 -GPSAUTO 1") +
                       Line(H, "+ CHiddenAgent::Execute") + Line(I, "Down load all image.") +
                       Line(H, "+ CHiddenAgent::DownloadAllImages") + Line(I, "Number of folders found: 2") +
                       Line(I, "Updating: C:\\store\\0") + Line(E, "UpgradeFirmware3k failed: 112 for C:\\store\\0") +
                       Line(I, "Updating: C:\\store\\1") + Line(I, "UpgradeFirmware3k succeed for C:\\store\\1") +
                       Line(H, "- CHiddenAgent::DownloadAllImages (Duration = 60000ms - Total time = 60000ms - Total calls = 1)") +
                       Line(I, "Set Image preference to: C:\\store\\5") + Line(E, "SetImagesPreference Failed with 87.") +
                       Line(E, "SetDownloadedDefaultImage failed: 87") + Line(I, "Sleep 30s before EnableGpsAuto") +
                       Line(E, "SetPortAutomaticTracking error: 6") + "ToviImgMgr 13:23:2";
    CLogSummary summary = SummaryOf(body, false);

    EXPECT_EQ("agent", summary.m_sMode);
    // The folder comes from "-DEFAULTIMAGE 5" on the command line.
    EXPECT_EQ("5", summary.m_sFolder);
    EXPECT_EQ("Down load all image.", summary.m_sDecision);
    std::vector<std::string> steps;
    // Each step is written as its kind, its target, " = result" when it has one and " : note" when
    // the note is not empty. An empty target leaves two spaces, as in "default-image  = 87".
    for (const CLogSummary::Step& step : summary.m_steps)
        steps.push_back(step.sKind + " " + step.sTarget + (step.bHasResult ? " = " + std::to_string(step.lResult) : "") +
                        (step.sNote.empty() ? "" : " : " + step.sNote));
    EXPECT_EQ((std::vector<std::string>{"decision  : Down load all image.", "download-all 2 folders",
                                        "upgrade C:\\store\\0 = 112", "upgrade C:\\store\\1 = 0",
                                        "preference C:\\store\\5 = 87", "default-image  = 87",
                                        "note  : Sleep 30s before EnableGpsAuto", "gps 1 = 6"}),
              steps);
    // The four E lines of the body give the four errors.
    EXPECT_EQ(4u, summary.m_errors.size());
    ASSERT_EQ(2u, summary.m_scopes.size());
    EXPECT_EQ("CHiddenAgent::DownloadAllImages", summary.m_scopes[0].sName);
    EXPECT_EQ(60000, summary.m_scopes[0].llTotalMs);
    // lOpen counts entries not matched by an exit: DownloadAllImages has its "- " line, while
    // Execute has only its "+ " line.
    EXPECT_EQ(0, summary.m_scopes[0].lOpen);
    EXPECT_EQ("CHiddenAgent::Execute", summary.m_scopes[1].sName);
    EXPECT_EQ(1, summary.m_scopes[1].lOpen) << "entered, never left";
    EXPECT_FALSE(summary.m_bFooter);
    EXPECT_TRUE(summary.m_bCutShort);
    EXPECT_EQ(1u, summary.m_nUnparsed) << "the cut last line is counted, not dropped";
    // The last parsed line's counter 499.600000 minus the header's 499.469570 is 130.43 ms, kept
    // as 130.
    EXPECT_EQ(130, summary.m_llLengthMs) << "from the header's counter to the last line's";
}

TEST(TovilogSummary, ModesAndEarlyStops)
{
    struct
    {
        std::string body;
        const char* mode;
        const char* decision;
    } const cases[] = {
        {Line("i :   ", "Command line options: ") +
             Line("i :   ", "No command line options specified, application won't do anything"),
         "version box", ""},
        {Line("i :   ", "Command line options: -SHOWMETHEGUI -FWUPDATE FORCE") +
             Line("i :   ", "-SHOWMETHEGUI specified, running in UI mode"),
         "window", ""},
        {Line("i :   ", "Command line options: -GPSAUTO 1") +
             Line("E :   ", "None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided."),
         "agent", "None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided."},
        {Line("i :   ", "Apply TBD logging registry over-rides"), "unknown", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Every row has a footer, so the run length is measured to the footer's counter.
        CLogSummary summary = SummaryOf(c.body, true);
        EXPECT_EQ(c.mode, summary.m_sMode);
        EXPECT_EQ(c.decision, summary.m_sDecision);
        EXPECT_TRUE(summary.m_bFooter);
        EXPECT_EQ("Thursday, December 10, 2026", summary.m_sStartDate);
        EXPECT_EQ("13:23:22.359", summary.m_sStartTime);
        // 499.646053 - 499.469570 = 0.176483 s, so 176 ms.
        EXPECT_EQ(176, summary.m_llLengthMs) << "from the header's counter to the footer's";
    }
}

TEST(TovilogSummary, DamagedCountersGiveNoLength)
{
    // The second line's counter has 32 integer digits and its duration 20, both beyond any 64-bit
    // integer.
    CLogSummary summary = SummaryOf(Line("i :   ", "Command line options: -FWUPDATE AUTO", "13:23:22.400") +
                                        "ToviImgMgr 13:23:22.500 99999999999999999999999999999999.000000 0x00000128 "
                                        "h : - X (Duration = 99999999999999999999ms - Total time = 1ms - Total calls = 1)\r\n",
                                    false);
    // A counter too large to read is expected to give no length at all.
    EXPECT_FALSE(summary.m_bHasLength);
    ASSERT_EQ(1u, summary.m_scopes.size());
    EXPECT_GT(summary.m_scopes[0].lLongestMs, 0) << "a duration too large for a number saturates";
}

// A store's first list: the images the modem runs.
std::string SelectedList(const std::string& modem, const std::string& pri)
{
    const char* I = "i :   ";
    const char* H = "h : ";
    return Line(H, "+ CFwImageStore::LoadSelectedImages") + Line(I, "  ImageType: 0") + Line(I, "  BuildID: " + modem) +
           Line(I, "  ImageType: 1") + Line(I, "  BuildID: " + pri) +
           Line(H, "- CFwImageStore::LoadSelectedImages (Duration = 1ms - Total time = 1ms - Total calls = 1)");
}

// One verdict row. The reason must start with its text and the advice must contain its text.
struct VerdictCase
{
    const char* name;
    std::string body;
    bool bFooter;
    CRunVerdict::Outcome outcome;
    const char* reason;   // the reason starts with it
    const char* advice;   // the advice contains it
    const char* leftOn;   // "" for unknown
    int nExit;            // tovilog check's exit code
};

TEST(TovilogVerdict, RulesFromTheLog)
{
    const char* I = "i :   ";
    const char* E = "E :   ";
    const char* H = "h : ";
    // The images the modem runs, placed in the rows that need a running list.
    const std::string running = SelectedList("AMSS-STSUGN-F06-1575", "UQCN-C001-F06-3");
    // The version check of the running carrier's folder 6 reads the images the modem runs.
    const std::string notNewer = Line(H, "+ CHiddenAgent::GetVersionInfo") + Line(I, "Tech: 1, nCarrier: 1, nGps: 3") +
                                 Line(I, "MapCarrierToFolder - CarrierID: 1, Folder: 6") +
                                 Line(I, "m_csHostModemVersion AMSS-STSUGN-F06-1575") +
                                 Line(I, "m_csHostPriVersion UQCN-C001-F06-3");
    // A forced upgrade to folder 3 that has begun but has no result line; each row appends its own
    // outcome.
    const std::string forced3 = Line(I, "Command line options: -FWUPDATE FORCE -DEFAULTIMAGE 3") + running +
                                Line(I, "-FWUPDATE FORCE. Firmware will be updated") +
                                Line(I, "Updating to: C:\\store\\3");
    const std::string downloadAll = Line(I, "Command line options: -DOWNLOADALL") + running +
                                    Line(I, "Down load all image.") + Line(I, "Number of folders found: 3") +
                                    Line(I, "Updating: C:\\store\\0") + Line(I, "UpgradeFirmware3k succeed for C:\\store\\0") +
                                    Line(I, "Updating: C:\\store\\1") + Line(I, "UpgradeFirmware3k succeed for C:\\store\\1");
    // As the rows expect, exit code 0 goes with done or nothing to do, 1 with most failures and
    // with a run without switches, 3 with no modem, and 4 with a log that has no footer. In the
    // download-all rows, two finished folders leave folder 1 named; an upgrade of folder 2 begun
    // without a result names no folder.
    const VerdictCase cases[] = {
        {"not newer", Line(I, "Command line options: -FWUPDATE AUTO") + running + notNewer +
                          Line(I, "-FWUPDATE AUTO. Firmware will not be updated as the host firmware is not newer"),
         true, CRunVerdict::NOTHING_TO_DO, "the host firmware is not newer", "none", "6", 0},
        {"forced upgrade", forced3 + Line(I, "UpgradeFirmware3k succeed for C:\\store\\3"), true, CRunVerdict::DONE,
         "the modem was upgraded from folder 3", "none", "3", 0},
        {"store full", forced3 + Line(E, "UpgradeFirmware3k failed: 112"), true, CRunVerdict::FAILED,
         "UpgradeFirmware3k from folder 3 failed with 112: the modem's image store is full", "delete unused images", "", 1},
        {"store full, the folder it ran proven", Line(I, "Command line options: -FWUPDATE AUTO") + running + notNewer +
                                                      Line(I, "-FWUPDATE AUTO. Host FW is newer, FW will be updated.") +
                                                      Line(I, "Updating: C:\\store\\6") + Line(E, "UpgradeFirmware3k failed: 112"),
         true, CRunVerdict::FAILED, "UpgradeFirmware3k from folder 6 failed with 112", "delete unused images", "6", 1},
        {"no modem", Line(I, "Command line options: -FWUPDATE FORCE -DEFAULTIMAGE 3") +
                         Line(E, "Can't find device, sleep and try again: 0") + Line(E, "QCWWANConnect error: 6") +
                         Line(I, "-FWUPDATE FORCE. Firmware will be updated"),
         true, CRunVerdict::FAILED, "the connection to the modem (QCWWANConnect 1 tries) failed with 6: no modem",
         "switch the modem on", "", 3},
        {"carrier without a folder", Line(I, "Command line options: -AUTOUPDATE") + Line(I, "Updating: C:\\store\\-1") +
                                         Line(E, "UpgradeFirmware3k failed: 3"),
         true, CRunVerdict::FAILED, "the modem's carrier has no folder", "-FWUPDATE FORCE -DEFAULTIMAGE n", "", 1},
        {"library missing", Line(I, "Command line options: -FWUPDATE AUTO") + Line(E, "Failed to load ToviApi") +
                                Line(E, "Failed to initialize HiddenAgent"),
         true, CRunVerdict::FAILED, "the modem library ToviApi.dll did not load", "reinstall", "", 1},
        {"download-all cut short after its second folder", downloadAll, false, CRunVerdict::INCOMPLETE,
         "the log has no footer", "run it again", "1", 4},
        {"cut short inside an upgrade", downloadAll + Line(I, "Updating: C:\\store\\2"), false, CRunVerdict::INCOMPLETE,
         "the log has no footer", "run it again", "", 4},
        {"preference and reset", Line(I, "Command line options: -DOWNLOADALL -DEFAULTIMAGE 5") +
                                     Line(I, "Set Image preference to: C:\\store\\5") + Line(I, "Resetting device"),
         true, CRunVerdict::DONE, "the modem was switched to folder 5", "none", "5", 0},
        {"OFF without the folder's images", Line(I, "Command line options: -FWUPDATE OFF -DEFAULTIMAGE 3") + running +
                                                Line(I, "-FWUPDATE OFF. Desired firmware doesn't exists on the modem"),
         true, CRunVerdict::FAILED, "folder 3's images are not on the modem", "-FWUPDATE FORCE -DEFAULTIMAGE 3", "", 1},
        {"version box", Line(I, "Command line options: "), true, CRunVerdict::NO_AGENT_RUN, "started without switches",
         "none", "", 1},
        {"no update switch", Line(I, "Command line options: -GPSAUTO 1") +
                                 Line(E, "None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided."),
         true, CRunVerdict::FAILED, "the command line has none of", "add -FWUPDATE AUTO", "", 1},
    };
    for (const VerdictCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogSummary summary = SummaryOf(c.body, c.bFooter);
        CRunVerdict verdict;
        verdict.Judge(summary);
        EXPECT_EQ(c.outcome, verdict.m_outcome) << verdict.OneLine();
        // find returns 0 only when m_sReason starts with the expected text; any other position or
        // npos fails.
        EXPECT_EQ(0u, verdict.m_sReason.find(c.reason)) << verdict.m_sReason;
        EXPECT_NE(std::string::npos, verdict.m_sAdvice.find(c.advice)) << verdict.m_sAdvice;
        // An empty leftOn means the verdict must name no folder; m_sLeftOnWhy is printed when the
        // value differs.
        EXPECT_EQ(c.leftOn, verdict.m_sLeftOn) << verdict.m_sLeftOnWhy;
        EXPECT_EQ(c.nExit, CheckExitCode(verdict));
    }
}

// The modem answered after retries: those are not failures; a connection
// that failed after them makes them real again.
TEST(TovilogVerdict, KnownHarmlessErrors)
{
    const char* I = "i :   ";
    const char* E = "E :   ";
    const char* H = "h : ";
    // Errors in order: a device retry followed by a ConnectDevice exit, a GetImageInfo3KW failure
    // inside IsFWExisted, the same failure outside it, two more retries and the QCWWANConnect
    // failure they lead to.
    CLogSummary summary = SummaryOf(
        Line(I, "Command line options: -FWUPDATE AUTO") + Line(E, "Can't find device, sleep and try again: 0") +
            Line(H, "- CFwImageStore::ConnectDevice (Duration = 1ms - Total time = 1ms - Total calls = 1)") +
            Line(H, "+ CHiddenAgent::IsFWExisted") + Line(E, "GetImageInfo3KW failed: 2, imageType: 255") +
            Line(H, "- CHiddenAgent::IsFWExisted (Duration = 1ms - Total time = 1ms - Total calls = 1)") +
            Line(E, "GetImageInfo3KW failed: 2, imageType: 255") + Line(E, "Can't find device, sleep and try again: 0") +
            Line(E, "Can't find device, sleep and try again: 1") + Line(E, "QCWWANConnect error: 6"),
        true);
    // Six E lines give six errors, two of them harmless, so RealErrors is 6 - 2 = 4.
    ASSERT_EQ(6u, summary.m_errors.size());
    EXPECT_EQ(6u, summary.m_nErrors);
    EXPECT_EQ(2u, summary.m_nHarmlessErrors);
    EXPECT_FALSE(summary.m_errors[0].sHarmless.empty()) << "a retry that a later try answered";
    EXPECT_FALSE(summary.m_errors[1].sHarmless.empty()) << "inside the existence check";
    EXPECT_TRUE(summary.m_errors[2].sHarmless.empty()) << "the same text elsewhere";
    EXPECT_TRUE(summary.m_errors[3].sHarmless.empty()) << "retries in vain";
    EXPECT_TRUE(summary.m_errors[4].sHarmless.empty());
    EXPECT_EQ(4u, summary.RealErrors());
}

// One file may hold more than one run: a start that could not save the
// previous log keeps it, and a start while another run writes adds to it.
// The summary is of the last run; where the runs' lines mix, no outcome and
// no folder are given.
TEST(TovilogVerdict, TwoRunsInOneLog)
{
    const char* I = "i :   ";
    // kHeader without its leading CRLF, so a later header starts right on the line after the
    // previous run's last line.
    const std::string header = std::string(kHeader).substr(2);
    const std::string footer = kFooter;
    const std::string forced3 = Line(I, "Command line options: -FWUPDATE FORCE -DEFAULTIMAGE 3") +
                                Line(I, "-FWUPDATE FORCE. Firmware will be updated") +
                                Line(I, "UpgradeFirmware3k succeed for C:\\store\\3");
    const std::string hello = Line(I, "Command line options: hello") +
                              Line(I, "No switches were given on the command line");
    // Notes a run writes when it keeps the previous log above its own lines, or when it adds its
    // lines while another run writes.
    const std::string kept = Line(I,
                                  "TBD : The previous log could not be copied to \"C:\\log.txt_Saved\" (error 32): "
                                  "it is kept above this run's lines");
    const std::string shared = Line(I,
                                    "TBD : Another run is writing this log now: no \"_Saved\" copy is made and this "
                                    "run's lines are added to the log");
    // One row: the body after the first header, whether the runs' lines mix, and the expected
    // outcome and folder of the last run.
    const struct
    {
        const char* name;
        std::string body;  // after the first header; the last run's footer follows
        bool bOverlapping;
        CRunVerdict::Outcome outcome;
        const char* pszLeftOn;
    } cases[] = {
        {"one run", forced3, false, CRunVerdict::DONE, "3"},
        {"a run after a finished one", forced3 + footer + header + hello, false, CRunVerdict::NO_AGENT_RUN, ""},
        {"a finished run after another", hello + footer + header + forced3, false, CRunVerdict::DONE, "3"},
        {"kept after a run that was ended", hello + header + kept + forced3, false, CRunVerdict::DONE, "3"},
        {"added while another run wrote", hello + header + shared + forced3, true, CRunVerdict::INCOMPLETE, ""},
        {"a run began before the one before ended", hello + header + forced3, true, CRunVerdict::INCOMPLETE, ""},
        {"a second command line", forced3 + Line(I, "Command line options: -DOWNLOADALL"), true,
         CRunVerdict::INCOMPLETE, ""},
    };
    for (const auto& c : cases)
    {
        // Every row gets kHeader before its body and kFooter after it.
        CLogSummary summary = SummaryOf(c.body, true);
        EXPECT_EQ(c.bOverlapping, summary.Overlapping()) << c.name;
        CRunVerdict verdict;
        verdict.Judge(summary);
        EXPECT_EQ(c.outcome, verdict.m_outcome) << c.name << ": " << verdict.m_sReason;
        EXPECT_EQ(c.pszLeftOn, verdict.m_sLeftOn) << c.name;
    }
}

// The same bytes fed in chunks of any size give the lines that a whole read gives.
TEST(TovilogStream, ChunksOfAnySizeGiveTheSameLines)
{
    // A lone CR in the middle of a line and a trailing "tail" with no break test splitting at the
    // edges; both reads must treat them alike.
    const std::string whole = std::string(kHeader) + kLine + "no break at the end\r" + kLine + kFooter + "tail";
    CLogFile log;
    ASSERT_TRUE(log.Load(whole));
    // The whole-buffer read gives the reference lines.
    std::vector<std::string> expected = log.Lines();
    for (bool bScrambled : {false, true})
    {
        const std::string bytes = bScrambled ? Scramble(whole) : whole;
        // Chunk size 1 splits every CRLF pair; 5000 is larger than the whole input, so a single
        // Feed gets all of it.
        for (size_t chunk : {1u, 2u, 3u, 7u, 64u, 5000u})
        {
            SCOPED_TRACE(std::to_string(chunk) + (bScrambled ? " scrambled" : ""));
            CLogStream stream;
            // Start sees only the first kProbeBytes bytes and decides Scrambled from them before
            // any Feed.
            ASSERT_TRUE(stream.Start(bytes.substr(0, CLogFile::kProbeBytes), true));
            EXPECT_EQ(bScrambled, stream.Scrambled());
            std::vector<std::string> lines;
            auto onLine = [&lines](const std::string& line) { lines.push_back(line); };
            for (size_t at = 0; at < bytes.size(); at += chunk)
                stream.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at), onLine);
            // End delivers the trailing "tail"; the stream counts as cut short because the bytes
            // end without a break.
            stream.End(onLine);
            EXPECT_EQ(expected, lines);
            EXPECT_TRUE(stream.CutShort());
            EXPECT_EQ(0u, stream.LinesCut());
        }
    }
}

// A line of megabytes is read in time linear in its length and kept to
// kMaxLine bytes: a summary of a 4 MB line full of blanks took minutes
// when every blank cost a copy of the rest of the line.
TEST(TovilogStream, HugeLinesAreCutAndReadInLinearTime)
{
    // 4 MiB (4,194,304 bytes) of blanks with an 'x' every seventh byte.
    std::string huge(4u << 20, ' ');
    for (size_t i = 0; i < huge.size(); i += 7)
        huge[i] = 'x';
    // Three huge lines: a scope exit whose name is huge and breaks off after " (Duration", an
    // Updating line and a failure line.
    const std::string bytes = std::string(kHeader) + "ToviImgMgr 13:23:22.415 499.526016 0x00000128 h : - " + huge +
                              " (Duration\r\n" + Line("i :   ", "Updating: " + huge) +
                              Line("E :   ", "UpgradeFirmware3k failed: 3 for " + huge) + kFooter;
    const auto start = std::chrono::steady_clock::now();
    CLogStream stream;
    ASSERT_TRUE(stream.Start(bytes.substr(0, CLogFile::kProbeBytes), false));
    CLogSummary summary;
    // Begin, AddLine and Finish are the streaming form of Build: Begin takes what Start found,
    // each line goes to AddLine, and Finish takes whether the stream ended cut short.
    summary.Begin(stream.Scrambled(), stream.HasHeader());
    size_t nLongest = 0, nMostHeld = 0;
    auto onLine = [&](const std::string& line) {
        nLongest = std::max(nLongest, line.size());
        summary.AddLine(line);
    };
    for (size_t at = 0; at < bytes.size(); at += 1 << 20)
    {
        stream.Feed(bytes.data() + at, std::min<size_t>(1 << 20, bytes.size() - at), onLine);
        // Held after each 1 MiB chunk shows how much of a pending line the stream keeps buffered.
        nMostHeld = std::max(nMostHeld, stream.Held());
    }
    stream.End(onLine);
    summary.Finish(stream.CutShort());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Every huge line is delivered at exactly kMaxLine bytes, and all three count as cut.
    EXPECT_EQ(CLogStream::kMaxLine, nLongest);
    EXPECT_LE(nMostHeld, CLogStream::kMaxLine + 1) << "memory grew with the line";
    EXPECT_EQ(3u, stream.LinesCut());
    // The footer arrives whole, so the stream is not cut short.
    EXPECT_FALSE(stream.CutShort());
    EXPECT_TRUE(summary.m_bFooter);
    ASSERT_EQ(1u, summary.m_steps.size());
    // The Updating and failure lines, though cut, still yield one upgrade step.
    EXPECT_EQ("upgrade", summary.m_steps[0].sKind) << "the cut lines are still read as far as they go";
    // A loose bound that a copy of the rest of the line for each blank would far exceed.
    EXPECT_LT(seconds, 10.0);
}

TEST(TovilogShow, FiltersLookAtFieldsAndKeepLinesThatDoNotParse)
{
    CLineFilter errorsOfThread;
    // Levels are letters separated by commas. "128" selects the line whose thread field is
    // 0x00000128, and a thread on another number fails.
    ASSERT_TRUE(errorsOfThread.SetLevels("E,h"));
    ASSERT_TRUE(errorsOfThread.SetThread("128"));
    // SetNoScopes drops an h line whose text opens a scope with "+ ", while other h text still
    // passes.
    errorsOfThread.SetNoScopes(true);
    EXPECT_TRUE(errorsOfThread.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000128 E :   failed"));
    EXPECT_FALSE(errorsOfThread.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000129 E :   failed"));
    // The level is read from its field, so an "E :" inside an i line's text does not count.
    EXPECT_FALSE(errorsOfThread.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000128 i :   E :   in the text"));
    EXPECT_FALSE(errorsOfThread.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000128 h : + CHiddenAgent::Execute"));
    EXPECT_TRUE(errorsOfThread.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000128 h : other level 2 text"));
    // A line outside the layout passes whatever filters are set.
    EXPECT_TRUE(errorsOfThread.Passes("a line that is not in the layout"));

    CLineFilter grep;
    grep.SetGrep("0x00000128");
    // On a parsed line grep searches only the text field; on a line that does not parse it
    // searches the whole line.
    EXPECT_FALSE(grep.Passes("ToviImgMgr 13:23:22.415 499.526016 0x00000128 i :   text")) << "the text only";
    EXPECT_TRUE(grep.Passes("raw 0x00000128"));

    CLineFilter bad;
    // An unknown level letter and an empty list are both refused, as are "0xzz" and the nine
    // digits of "123456789" as a thread.
    EXPECT_FALSE(bad.SetLevels("E,x"));
    EXPECT_FALSE(bad.SetLevels(""));
    EXPECT_FALSE(bad.SetThread("0xzz"));
    EXPECT_FALSE(bad.SetThread("123456789"));
}
}  // namespace
