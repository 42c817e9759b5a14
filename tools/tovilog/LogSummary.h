#pragma once
// One run's story, read from its trace log: when it started, what it was
// asked to do, what the agent decided and did with which result, the errors,
// the timed operations and whether the run ended normally. No Windows
// headers: the fuzzers build it natively.
#include <map>
#include <string>
#include <vector>

#include "LogFile.h"
#include "LogLine.h"

class CLogSummary
{
public:
    // One decision or operation of the agent, in the order of the log.
    struct Step
    {
        std::string sTime;
        std::string sKind;      // "decision", "upgrade", "preference", "deletion", "gps", "connect", ...
        std::string sTarget;    // folder, image or value the operation worked on
        bool bHasResult = false;
        long lResult = 0;       // 0 = success, else the code the log gives
        std::string sNote;      // the trace's own text for decisions and failures without a code
    };

    struct Error
    {
        std::string sTime;
        std::string sText;
        std::string sHarmless;  // why the error is a known harmless one; empty for a real one
    };

    struct Scope
    {
        std::string sName;
        long lCalls = 0;
        long long llTotalMs = 0;
        long lLongestMs = 0;
        long lOpen = 0;         // entries without an exit line
    };

    void Build(const CLogFile& log);
    // The same, a line at a time, for a log read as a stream: Begin, every
    // line without its line break, then Finish.
    void Begin(bool bScrambled, bool bHasHeader);
    void AddLine(const std::string& line);
    void Finish(bool bCutShort);

    // Two runs wrote into the log at once: the program said so at the later
    // run's start, a run began before the one before it had ended, or a
    // second command line follows the last header.
    bool Overlapping() const { return m_bShared || m_bMaybeShared || m_nHeaders > 1 || m_nCommandLines > 1; }
    size_t RealErrors() const { return m_nErrors - m_nHarmlessErrors; }

    std::string m_sProgram;
    std::string m_sVersion;     // the program's version as its log gives it
    bool m_bScrambled = false;
    bool m_bHasHeader = false;
    bool m_bCutShort = false;
    int m_nEarlierRuns = 0;     // runs in the file before the one summarised
    std::string m_sStartDate;   // the header's long date; empty without a header
    std::string m_sStartTime;   // the header's time, else the first line's
    bool m_bHasCommandLine = false;
    std::string m_sCommandLine;
    std::string m_sMode;        // "version box", "window", "agent" or "unknown"
    std::string m_sUpdateMode;  // "AUTO", "FORCE", "OFF" or empty
    std::string m_sFolder;      // the -DEFAULTIMAGE folder or the folder of the running carrier
    std::string m_sDecision;    // the decision row's trace, or the early stop's
    std::vector<Step> m_steps;
    std::vector<Error> m_errors;        // the first ones, as many as a summary shows
    size_t m_nErrors = 0;               // all of them
    size_t m_nHarmlessErrors = 0;
    size_t m_nStepsLeftOut = 0;         // steps beyond the ones kept
    // The modem as the run found it, as far as the log tells.
    std::string m_sCarrierBefore;       // carrier ID
    std::string m_sCarrierFolder;       // the folder that carrier maps to
    std::string m_sModemBefore;         // build IDs of the images it ran
    std::string m_sPriBefore;
    std::string m_sFolderBefore;        // the host folder whose images those are, when the log proves it
    int m_nHeaders = 0;
    int m_nCommandLines = 0;
    std::vector<Scope> m_scopes;  // longest total first
    bool m_bHasLength = false;
    long long m_llLengthMs = 0;
    bool m_bFooter = false;
    std::string m_sEndTime;
    size_t m_nLines = 0;
    size_t m_nUnparsed = 0;

    // The summary as text lines for people.
    std::string ToText(const std::string& sLogName) const;

private:
    void ReadLine(const std::string& line);
    void ReadHeader(const std::string& line);
    void StartNextRun(const std::string& header);
    void ReadStartNote(const std::string& text);
    void ReadFooter(const std::string& line);
    void ReadTrace(const std::string& time, const std::string& text);
    bool ReadFormat(const std::string& time, const std::string& text);
    void RunHook(int hook, const std::string& time, Step* pStep, const std::vector<std::string>& v);
    void ReadScope(const std::string& text);
    void AddError(const std::string& time, const std::string& text);
    void FinishMode();
    Step* PendingStep(const char* pszKind);
    Step& AddStep(const std::string& time, const char* pszKind, const std::string& target);

    std::map<std::string, size_t> m_scopeIndex;
    std::string m_sRunningFolder;
    std::vector<std::string> m_openScopes;  // innermost last
    Step m_spare;                           // takes the steps beyond the ones kept
    bool m_bSeenContent = false;
    // A log may hold more than one run (a start that could not save the
    // previous log keeps it; a start while another run writes adds to it):
    // the summary is of the last run that began.
    bool m_bShared = false;                 // the program said another run was writing the log
    bool m_bMaybeShared = false;            // a run began while the one before had no footer
    bool m_bStartNotePending = false;       // the first line after a later header may say which
    bool m_bRulePending = false;            // the footer's rule, waiting for its "Log Ended" line
    CLogLine m_line;                        // the line being read, its storage kept
    std::string m_sLastCounter;
    bool m_bFirstCounter = false;
    double m_dFirst = 0;
    double m_dLast = 0;
    bool m_bChanged = false;                // a step that changes the modem has begun
    bool m_bSelectedListDone = false;
    int m_nImageType = -1;
    std::string m_sVersionFolder;
    std::string m_sHostModem;
    bool m_bHostMixed = false;
    std::vector<size_t> m_retryErrors;      // connection retries not yet known to have failed
    size_t m_nPendingRetries = 0;
    bool m_bHasStartCounter = false;
    double m_dStartCounter = 0;
    bool m_bHasEndCounter = false;
    double m_dEndCounter = 0;
};

// Matches a text against a trace format with "%s", "%d" and "%i" in it;
// the values in order. "%s" takes as much as lets the rest match.
bool MatchTraceFormat(const std::string& text, const char* pszFormat, std::vector<std::string>* pValues);
