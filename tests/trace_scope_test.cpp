// Scope timing: entry and exit lines, durations and per-operation totals.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diroduzuvevo/DiroDuzUvevo.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{
// Fields of one parsed exit line: the traced name, then the duration, running total and call count
// that the line reports.
struct ExitLine
{
    std::wstring name;
    int nDuration;
    int nTotal;
    int nCalls;
};

// Keeps only level-2 texts that match the exit pattern as a whole, so entry lines ("+ name") at
// the same level are skipped.
std::vector<ExitLine> ExitLines(const CTraceCapture& capture)
{
    std::vector<ExitLine> lines;
    // For example, "- CHiddenAgent::Execute (Duration = 31ms - Total time = 62ms - Total calls =
    // 2)" gives the name, then 31, 62 and 2.
    std::wregex pattern(L"- (.*) \\(Duration = (\\d+)ms - Total time = (\\d+)ms - Total calls = (\\d+)\\)");
    for (const std::wstring& text : capture.TextsAtLevel(2))
    {
        std::wsmatch m;
        if (std::regex_match(text, m, pattern))
            lines.push_back({m[1].str(), std::stoi(m[2].str()), std::stoi(m[3].str()), std::stoi(m[4].str())});
    }
    return lines;
}

// Sleeps inside the traced scope so that each exit line reports a measurable duration.
void TimedOperation(DWORD dwMilliseconds)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::Execute");
    ::Sleep(dwMilliseconds);
}

// Each helper traces a different name, so the exact call counts the tests expect depend on no
// other code tracing that same name.
void ConcurrentOperation()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::ConnectDevice");
    ::Sleep(1);
}

// Has an empty body because only the call counter matters to the test that uses it.
void UntracedOperation()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::DeleteImage");
}

// With measured durations near 30, 10 and 20 ms, the exits should report calls 1, 2, 3 and totals
// near 30, 40, 60, each equal to the running sum.
TEST(TraceScope, CountsCallsAndAddsDurations)
{
    CTraceCapture capture;
    TimedOperation(30);
    TimedOperation(10);
    TimedOperation(20);

    EXPECT_EQ(3, capture.Count(L"+ CHiddenAgent::Execute"));
    std::vector<ExitLine> exits = ExitLines(capture);
    ASSERT_EQ(3u, exits.size());
    int sum = 0;
    for (size_t i = 0; i < exits.size(); ++i)
    {
        sum += exits[i].nDuration;
        EXPECT_EQ(L"CHiddenAgent::Execute", exits[i].name);
        EXPECT_EQ((int)i + 1, exits[i].nCalls);
        EXPECT_EQ(sum, exits[i].nTotal) << "total after call " << i + 1;
    }
    // If durations were all zero, the running-total check would pass without proving anything.
    EXPECT_GT(exits[0].nDuration, 0) << "the duration is not measured";
}

// Exit lines from the threads can arrive in any order, so only the largest call count and total
// are checked: 4 × 25 = 100 calls, and a total equal to the sum of all durations.
TEST(TraceScope, CountersStayRightWhenThreadsTimeTheSameOperation)
{
    const int kThreads = 4;
    const int kCalls = 25;
    CTraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([]() {
            for (int i = 0; i < kCalls; ++i)
                ConcurrentOperation();
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<ExitLine> exits = ExitLines(capture);
    ASSERT_EQ((size_t)(kThreads * kCalls), exits.size());
    int sum = 0;
    int maxCalls = 0;
    int maxTotal = 0;
    for (const ExitLine& exit : exits)
    {
        sum += exit.nDuration;
        maxCalls = std::max(maxCalls, exit.nCalls);
        maxTotal = std::max(maxTotal, exit.nTotal);
    }
    EXPECT_EQ(kThreads * kCalls, maxCalls);
    // This holds only if no thread's addition to the shared total is lost.
    EXPECT_EQ(sum, maxTotal);
}

TEST(TraceScope, CountsEvenWhileNothingIsTraced)
{
    // The first two calls run with tracing shut down and no capture, yet they must still advance
    // the counter, so the one captured exit reports call 3.
    TbdShutdown();
    UntracedOperation();
    UntracedOperation();
    CTraceCapture capture;
    UntracedOperation();
    std::vector<ExitLine> exits = ExitLines(capture);
    ASSERT_EQ(1u, exits.size());
    EXPECT_EQ(3, exits[0].nCalls);
}

TEST(TraceScope, KeepsAtMost259CharactersOfTheName)
{
    std::wstring name(300, L'n');
    LONG lTotal = 0;
    LONG lCalls = 0;
    CTraceCapture capture;
    {
        // Built directly with counters owned by the test, so lCalls can be read back afterwards.
        CTbdFunctionTrace trace(name.c_str(), &lTotal, &lCalls);
    }
    // The 300-character name must come out cut to its first 259 characters, both on the entry line
    // and in the exit line.
    EXPECT_EQ(1, capture.Count(L"+ " + name.substr(0, 259)));
    std::vector<ExitLine> exits = ExitLines(capture);
    ASSERT_EQ(1u, exits.size());
    EXPECT_EQ(name.substr(0, 259), exits[0].name);
    EXPECT_EQ(1, lCalls);
}
// The capture holds every test that traces to the program's rules, so that a
// message in the wrong class or at the wrong level fails the test expecting it.
TEST(TraceCaptureRules, EachMessageKeepsItsClassAndLevel)
{
    // The same exit format the trace writes; the texts in the cases are shortened because only
    // class, level and format decide the rules.
    const std::wstring kExit = L"- %s (Duration = %dms - Total time = %dms - Total calls = %d)";
    struct
    {
        CTracedMessage message;
        bool bKeepsRules;
    } cases[] = {
        {{TBDCT_ALL_FUNCTIONS, 2, L"+ %s", L"+ CHiddenAgent::Execute"}, true},
        {{TBDCT_ALL_FUNCTIONS, 2, kExit, L"- CHiddenAgent::Execute (...)"}, true},
        {{TBCT_INFO, 2, L"+ %s", L"+ CHiddenAgent::Execute"}, false},
        {{TBDCT_ALL_FUNCTIONS, 1, kExit, L"- CHiddenAgent::Execute (...)"}, false},
        {{TBCT_INFO, 1, L"Ready", L"Ready"}, true},
        {{TBCT_INFO, 3, L"Failed to find image element", L"Failed to find image element"}, true},
        {{TBCT_INFO, 2, L"Ready", L"Ready"}, false},
        {{TBCT_READ, 1, L"Ready", L"Ready"}, false},
        {{TBDCT_ALL_FUNCTIONS, 1, L"Ready", L"Ready"}, false},
        {{TBDCT_LAST, 1, L"Version: %s", L"Version: 1.0.1312.0"}, true},
        {{TBDCT_LAST, 1, L"Ready", L"Ready"}, false},
    };
    // RuleBroken returns an empty string when the message keeps the rules. The table shows entry
    // and exit formats need TBDCT_ALL_FUNCTIONS at level 2, plain texts need TBCT_INFO at level 1
    // or 3, and TBDCT_LAST allows the version format but not "Ready".
    for (const auto& c : cases)
        EXPECT_EQ(c.bKeepsRules, CTraceCapture::RuleBroken(c.message).empty())
            << AnsiBytes(c.message.text) << " class " << c.message.nClass;

    // The block also ends the capture, so the expected failure may come from the print itself or
    // from the capture's destruction.
    EXPECT_NONFATAL_FAILURE(
        {
            CTraceCapture capture;
            TbdPrintMessage(TBCT_READ, 1, L"Modem element found:");
        },
        "message not in TBCT_INFO");
}
}
