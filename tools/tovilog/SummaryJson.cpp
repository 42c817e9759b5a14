/*
 * Renders one summary and its verdict as a single JSON object. Judge runs on the summary first.
 * Then the verdict, the modem's state before the run, the facts of the log file, the agent's
 * steps, the kept errors and the timed operations are written in that order. Texts read from the
 * log, such as times, targets, notes and error lines, go through the caller's toUtf8 before they
 * are stored, and the result is dumped compact on one line.
 */
#include "SummaryJson.h"

#include <nlohmann/json.hpp>

#include "RunVerdict.h"

// Keys in the order a reader expects them, not sorted.
using json = nlohmann::ordered_json;

namespace
{
// An empty text becomes JSON null rather than "", so a reader can tell "not in the log" by the
// null.
json TextOrNull(const std::string& text, std::string (*toUtf8)(const std::string&))
{
    return text.empty() ? json(nullptr) : json(toUtf8(text));
}
}

std::string SummaryToJson(const CLogSummary& s, const std::string& logName,
                          std::string (*toUtf8)(const std::string&))
{
    CRunVerdict verdict;
    verdict.Judge(s);
    json out;
    out["outcome"] = CRunVerdict::OutcomeName(verdict.m_outcome);
    out["retry"] = verdict.m_bRetry;
    out["reason"] = toUtf8(verdict.m_sReason);
    out["advice"] = toUtf8(verdict.m_sAdvice);
    // Both are null when no step failed; code is also null when the failing step had no code,
    // following m_bHasCode.
    out["failingStep"] = verdict.m_sFailingStep.empty() ? json(nullptr) : json(verdict.m_sFailingStep);
    out["code"] = verdict.m_bHasCode ? json(verdict.m_lCode) : json(nullptr);
    out["before"] = {{"carrier", TextOrNull(s.m_sCarrierBefore, toUtf8)},
                     {"carrierFolder", TextOrNull(s.m_sCarrierFolder, toUtf8)},
                     {"modemImage", TextOrNull(s.m_sModemBefore, toUtf8)},
                     {"priImage", TextOrNull(s.m_sPriBefore, toUtf8)},
                     {"folder", TextOrNull(s.m_sFolderBefore, toUtf8)}};
    out["target"] = TextOrNull(verdict.m_sTarget, toUtf8);
    out["leftOn"] = TextOrNull(verdict.m_sLeftOn, toUtf8);
    out["leftOnWhy"] = toUtf8(verdict.m_sLeftOnWhy);
    out["overlapping"] = s.Overlapping();
    out["earlierRuns"] = s.m_nEarlierRuns;
    out["log"] = {{"file", toUtf8(logName)},
                  {"scrambled", s.m_bScrambled},
                  {"header", s.m_bHasHeader},
                  {"cutShort", s.m_bCutShort},
                  {"lines", s.m_nLines},
                  {"unparsedLines", s.m_nUnparsed}};
    out["program"] = TextOrNull(s.m_sProgram, toUtf8);
    out["start"] = {{"date", TextOrNull(s.m_sStartDate, toUtf8)}, {"time", TextOrNull(s.m_sStartTime, toUtf8)}};
    // Null only when the log had no command line; an empty command line found in the log is
    // written as "".
    out["commandLine"] = s.m_bHasCommandLine ? json(toUtf8(s.m_sCommandLine)) : json(nullptr);
    out["mode"] = s.m_sMode;
    // Steps and the agent's settings appear only for mode "agent". Every other mode, "unknown"
    // included, gets "agent": null.
    if (s.m_sMode == "agent")
    {
        json steps = json::array();
        for (const CLogSummary::Step& step : s.m_steps)
        {
            json item = {{"time", TextOrNull(step.sTime, toUtf8)}, {"kind", step.sKind}};
            // Keys without a value are left out of a step rather than written as null.
            if (!step.sTarget.empty())
                item["target"] = toUtf8(step.sTarget);
            if (step.bHasResult)
                item["result"] = step.lResult;
            if (!step.sNote.empty())
                item["text"] = toUtf8(step.sNote);
            steps.push_back(item);
        }
        out["agent"] = {{"updateMode", TextOrNull(s.m_sUpdateMode, toUtf8)},
                        {"folder", TextOrNull(s.m_sFolder, toUtf8)},
                        {"decision", TextOrNull(s.m_sDecision, toUtf8)},
                        {"steps", steps}};
    }
    else
        out["agent"] = nullptr;
    json errors = json::array();
    for (const CLogSummary::Error& error : s.m_errors)
    {
        json item = {{"time", TextOrNull(error.sTime, toUtf8)}, {"text", toUtf8(error.sText)}};
        // The key appears only for errors known to be harmless.
        if (!error.sHarmless.empty())
            item["harmless"] = error.sHarmless;
        errors.push_back(item);
    }
    // "count" is every error line; "lines" holds the first of them.
    out["errors"] = {{"count", s.m_nErrors}, {"harmless", s.m_nHarmlessErrors}, {"lines", errors}};
    json scopes = json::array();
    for (const CLogSummary::Scope& scope : s.m_scopes)
        scopes.push_back({{"name", toUtf8(scope.sName)},
                          {"calls", scope.lCalls},
                          {"totalMs", scope.llTotalMs},
                          {"longestMs", scope.lLongestMs},
                          {"notEnded", scope.lOpen}});
    out["timedOperations"] = scopes;
    // Null when the log gives no length.
    out["lengthMs"] = s.m_bHasLength ? json(s.m_llLengthMs) : json(nullptr);
    out["footer"] = s.m_bFooter;
    // Bytes that are not UTF-8 after the conversion are replaced, never thrown at.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}
