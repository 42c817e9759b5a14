#pragma once
// "tovilog fleet": the verdicts of many notebooks' logs in one report. A
// run is labelled with the name of the folder its log lies in (collection
// tools put each machine's logs in a folder named after it). The same run
// found twice (a log and the next run's "_Saved" copy) counts once, and a
// notebook's latest run decides its current state. Rows go to the CSV and
// JSON lines outputs as they come; the report keeps one short row per run
// for the HTML table and the counts. No Windows headers.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LogSummary.h"
#include "RunVerdict.h"

struct FleetRun
{
    std::string sLabel;
    std::string sFile;
    std::string sStartDate;
    std::string sStartTime;
    std::string sVersion;
    std::string sCommandLine;
    std::string sOutcome;       // a verdict's outcome, or "unreadable" / "not a log" for a file that gave none
    bool bRetry = false;
    std::string sReason;
    std::string sFailingStep;
    std::string sCode;
    std::string sTarget;
    std::string sLeftOn;        // "" for unknown
    bool bFooter = false;
    std::string sLengthMs;
    std::string sWhen;          // sortable start: "YYYY-MM-DD hh:mm:ss.mmm", or "" when the date cannot be read
};

class CFleetReport
{
public:
    // The run of one log; false when the same run was already added.
    bool AddRun(const std::string& label, const std::string& file, const CLogSummary& summary,
                const CRunVerdict& verdict, FleetRun* pRun);
    // A file that gave no run; reported, never stopping the report.
    FleetRun AddProblem(const std::string& label, const std::string& file, const std::string& outcome,
                        const std::string& problem);

    size_t Runs() const { return m_runs.size(); }
    size_t Duplicates() const { return m_nDuplicates; }
    std::map<std::string, size_t> CountByOutcome() const { return Count(&FleetRun::sOutcome); }
    std::map<std::string, size_t> CountByReason() const { return Count(&FleetRun::sReason); }
    std::map<std::string, size_t> CountByLeftOn() const;
    // Each notebook's latest run where it needs attention, worst first.
    std::vector<FleetRun> Attention() const;

    // For people; texts in the log's code page.
    std::string ConsoleText() const;
    // UTF-8 throughout; toUtf8 turns the logs' texts into it.
    static std::string CsvHeader();
    static std::string CsvRow(const FleetRun& run, std::string (*toUtf8)(const std::string&));
    static std::string JsonLine(const FleetRun& run, std::string (*toUtf8)(const std::string&));
    std::string Html(std::string (*toUtf8)(const std::string&)) const;

private:
    std::map<std::string, size_t> Count(std::string FleetRun::*pField) const;

    std::vector<FleetRun> m_runs;
    std::set<std::string> m_seen;
    std::map<std::string, FleetRun> m_latest;  // by label
    size_t m_nDuplicates = 0;
};

// "Sunday, December 13, 2026" and "09:44:07.176" as "2026-12-13 09:44:07.176";
// "" when the date is not in that form.
std::string SortableStart(const std::string& longDate, const std::string& time);
