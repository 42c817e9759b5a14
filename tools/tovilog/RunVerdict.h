#pragma once
// Whether a run worked, in words: the outcome, the reason with the failing
// step and its code, what to do next, and the folder the modem was left on
// as far as the log proves it. The rules are one table in RunVerdict.cpp.
// No Windows headers: the fuzzers build it natively.
#include <string>

#include "LogSummary.h"

class CRunVerdict
{
public:
    enum Outcome
    {
        DONE,           // the run did what its switches asked
        NOTHING_TO_DO,  // the host firmware was not newer, or already on the modem
        FAILED,
        INCOMPLETE,     // no footer: killed, crashed or still running
        NO_AGENT_RUN,   // version box, window, or no switch
    };

    void Judge(const CLogSummary& summary);

    Outcome m_outcome = INCOMPLETE;
    bool m_bRetry = false;          // failed because the modem could not be reached: worth running again later
    std::string m_sReason;
    std::string m_sAdvice;
    std::string m_sFailingStep;     // the step's kind, or empty
    bool m_bHasCode = false;
    long m_lCode = 0;
    std::string m_sTarget;          // the folder the run aimed at, or empty
    std::string m_sLeftOn;          // the folder the modem runs after the run; empty when the log cannot prove it
    std::string m_sLeftOnWhy;       // how the log proves it, or why it cannot

    // "done", "nothing to do", "failed", "incomplete", "no agent run".
    static const char* OutcomeName(Outcome outcome);
    // What a code of the modem library means, in words ("" for a code it is not known to give).
    static const char* CodeMeaning(long lCode);
    // The verdict's lines for the summary's text ("Outcome:", "Reason:", ...).
    std::string ToText(const CLogSummary& summary) const;
    // "done: <reason>" for one line.
    std::string OneLine() const;

private:
    void FindLeftOn(const CLogSummary& summary);
};

// "tovilog check"'s exit codes, for deployment tools: one per kind of
// outcome, and 2, as for every command of the tool, for bad arguments or a
// file that is no log.
enum CheckExitCodes
{
    CHECK_SUCCESS = 0,     // done, or nothing to do
    CHECK_FAILED = 1,      // failed, or no agent run in the log
    CHECK_BAD_INPUT = 2,
    CHECK_RETRY = 3,       // failed because the modem could not be reached: run again later
    CHECK_INCOMPLETE = 4,  // no footer: killed, crashed or still running
};
int CheckExitCode(const CRunVerdict& verdict);

// The folder name that ends a folder path ("C:\Store\3" gives "3").
std::string FolderOfPath(const std::string& path);
