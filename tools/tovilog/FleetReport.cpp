/*
 * Gathers the verdicts of many logs and renders them as console text, CSV rows, JSON lines and one
 * HTML page with inline SVG bar charts. AddRun and AddProblem feed m_runs. AddRun drops a run
 * already seen under the same label, start and command line, and counts it as a duplicate.
 * m_latest keeps each label's most recent entry, which drives Attention. The counts, Attention and
 * the renderers only read this state, so they can be called in any order after the adding. Every
 * UTF-8 output takes the caller's toUtf8 to convert the logs' code-page text.
 */
#include "FleetReport.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace
{
using json = nlohmann::ordered_json;

// Matched in full against the month word of a long date, so a month name must be spelled out
// exactly as here.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Worst first: what needs someone soonest.
const char* const kAttentionOrder[] = {"failed", "not a log", "unreadable", "incomplete", "no agent run"};

// Two slots per outcome, with the retry form one after the plain form. For example, failed is 0,
// failed (retry) is 1, not a log is 2, and no agent run (retry) is 9. An outcome not in the list
// gives -1 and stays out of Attention.
int Rank(const FleetRun& run)
{
    for (int i = 0; i < (int)(sizeof(kAttentionOrder) / sizeof(kAttentionOrder[0])); ++i)
    {
        if (run.sOutcome == kAttentionOrder[i])
            return i * 2 + (run.bRetry ? 1 : 0);
    }
    return -1;
}

std::string Number(long long value)
{
    char sz[32];
    snprintf(sz, sizeof(sz), "%lld", value);
    return sz;
}

// Pads with blanks to the width but never cuts. A longer text comes back whole and pushes the next
// column over.
std::string Pad(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
std::string CsvField(const std::string& text)
{
    // For example, a,"b" becomes "a,""b""". A field without those characters goes out bare.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string HtmlText(const std::string& text)
{
    // Escapes the four characters that could end a text node or a double-quoted attribute. Every
    // other byte, UTF-8 included, passes through unchanged.
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string LeftOnText(const FleetRun& run)
{
    // An empty folder-left-on reads "unknown" in counts, CSV and HTML. JSON instead writes null
    // for it.
    return run.sLeftOn.empty() ? "unknown" : run.sLeftOn;
}

// One bar chart as inline SVG: a row per count, its label, bar and number.
std::string BarChart(const std::string& id, const std::string& title, const std::map<std::string, size_t>& counts,
                     std::string (*toUtf8)(const std::string&))
{
    // Starting at 1 keeps the division below off zero. It also scales bars against the largest
    // count, so with counts 5 and 2 the bars are 300 and 120 pixels wide.
    size_t most = 1;
    for (const auto& count : counts)
        most = std::max(most, count.second);
    const int rowHeight = 22, labelWidth = 520, barWidth = 300;
    // The SVG is 880 pixels wide (label, bar and room for the number). Its height is 22 per row
    // plus 4, so three rows make it 70 high.
    std::string svg = "<h2>" + HtmlText(title) + "</h2>\n<svg id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(labelWidth + barWidth + 60) + "\" height=\"" + Number(rowHeight * (long long)counts.size() + 4) +
                      "\" role=\"img\">\n";
    int y = 0;
    for (const auto& count : counts)
    {
        const long long width = (long long)(barWidth * count.second / most);
        std::string text = toUtf8(count.first.empty() ? "(none)" : count.first);
        // The data-label attribute keeps the full, uncut label. Only the visible text below is
        // shortened.
        const std::string label = HtmlText(text);
        // A label over 80 bytes is cut to at most 77 bytes plus "...". The cut walks back over
        // UTF-8 continuation bytes (10xxxxxx) so that no character is split.
        if (text.size() > 80)
        {
            // Cut on a character's first byte.
            size_t cut = 77;
            while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
                --cut;
            text = text.substr(0, cut) + "...";
        }
        svg += "<g class=\"bar\" data-label=\"" + label + "\" data-count=\"" + Number((long long)count.second) + "\">";
        svg += "<text x=\"0\" y=\"" + Number(y + 15) + "\">" + HtmlText(text) +
               "</text>";
        // A bar is at least 1 pixel wide, so a small count still shows. The number after it is
        // placed from the unrounded-up width.
        svg += "<rect x=\"" + Number(labelWidth) + "\" y=\"" + Number(y + 3) + "\" width=\"" + Number(std::max(width, 1LL)) +
               "\" height=\"16\" fill=\"#3a6ea5\"/>";
        svg += "<text x=\"" + Number(labelWidth + width + 6) + "\" y=\"" + Number(y + 15) + "\">" +
               Number((long long)count.second) + "</text></g>\n";
        y += rowHeight;
    }
    return svg + "</svg>\n";
}
}

// Turns a long date into text that sorts by string order. Tracing "Sunday, December 13, 2026":
// rest is "December 13, 2026", blank is 8, comma2 is 11, month is 12, day is 13 and year is 2026,
// giving "2026-12-13 " plus the time. The weekday is never checked.
std::string SortableStart(const std::string& longDate, const std::string& time)
{
    // "<weekday>, <month> <day>, <year>"
    size_t comma = longDate.find(", ");
    if (comma == std::string::npos)
        return std::string();
    std::string rest = longDate.substr(comma + 2);
    size_t blank = rest.find(' ');
    size_t comma2 = rest.find(", ");
    if (blank == std::string::npos || comma2 == std::string::npos || comma2 < blank)
        return std::string();
    int month = 0;
    for (int i = 0; i < 12; ++i)
        month = rest.compare(0, blank, kMonths[i]) == 0 ? i + 1 : month;
    // atoi gives 0 for a non-number, and the day range check rejects it. A year outside 1900 to
    // 9999 also rejects the date.
    int day = atoi(rest.substr(blank + 1, comma2 - blank - 1).c_str());
    int year = atoi(rest.substr(comma2 + 2).c_str());
    if (month == 0 || day < 1 || day > 31 || year < 1900 || year > 9999)
        return std::string();
    char sz[32];
    snprintf(sz, sizeof(sz), "%04d-%02d-%02d ", year, month, day);
    return sz + time;
}

bool CFleetReport::AddRun(const std::string& label, const std::string& file, const CLogSummary& s,
                          const CRunVerdict& verdict, FleetRun* pRun)
{
    // The row is built in full before the duplicate check. A duplicate leaves pRun untouched and
    // stores nothing.
    FleetRun run;
    run.sLabel = label;
    run.sFile = file;
    run.sStartDate = s.m_sStartDate;
    run.sStartTime = s.m_sStartTime;
    run.sVersion = s.m_sVersion;
    run.sCommandLine = s.m_sCommandLine;
    run.sOutcome = CRunVerdict::OutcomeName(verdict.m_outcome);
    run.bRetry = verdict.m_bRetry;
    run.sReason = verdict.m_sReason;
    run.sFailingStep = verdict.m_sFailingStep;
    // The code column is filled only when the verdict has a code and names a failing step.
    run.sCode = verdict.m_bHasCode && !verdict.m_sFailingStep.empty() ? Number(verdict.m_lCode) : "";
    run.sTarget = verdict.m_sTarget;
    run.sLeftOn = verdict.m_sLeftOn;
    run.bFooter = s.m_bFooter;
    run.sLengthMs = s.m_bHasLength ? Number(s.m_llLengthMs) : "";
    run.sWhen = SortableStart(s.m_sStartDate, s.m_sStartTime);
    // A run is the same run when its notebook, its start and its command line are.
    const std::string key = label + '\n' + s.m_sStartDate + '\n' + s.m_sStartTime + '\n' + s.m_sCommandLine;
    if (!m_seen.insert(key).second)
    {
        ++m_nDuplicates;
        return false;
    }
    m_runs.push_back(run);
    auto latest = m_latest.find(label);
    // sWhen compares as text. On a tie, or when both are "", the later-added run wins. A run with
    // an unreadable date ("") never displaces one with a date, but any dated run displaces it.
    if (latest == m_latest.end() || latest->second.sWhen <= run.sWhen)
        m_latest[label] = run;
    *pRun = run;
    return true;
}

FleetRun CFleetReport::AddProblem(const std::string& label, const std::string& file, const std::string& outcome,
                                  const std::string& problem)
{
    // A problem has no start and no command line, so it is never checked for duplicates. Each call
    // adds a row.
    FleetRun run;
    run.sLabel = label;
    run.sFile = file;
    run.sOutcome = outcome;
    run.sReason = problem;
    m_runs.push_back(run);
    // A notebook whose only file is not a log needs a look too.
    if (m_latest.find(label) == m_latest.end())
        m_latest[label] = run;
    return run;
}

std::map<std::string, size_t> CFleetReport::Count(std::string FleetRun::*pField) const
{
    std::map<std::string, size_t> counts;
    for (const FleetRun& run : m_runs)
        ++counts[run.*pField];
    return counts;
}

std::map<std::string, size_t> CFleetReport::CountByLeftOn() const
{
    std::map<std::string, size_t> counts;
    for (const FleetRun& run : m_runs)
    {
        // Files that gave no run have no folder to report, so they stay out of this count rather
        // than inflating "unknown".
        if (run.sOutcome != "unreadable" && run.sOutcome != "not a log")
            ++counts[LeftOnText(run)];
    }
    return counts;
}

std::vector<FleetRun> CFleetReport::Attention() const
{
    std::vector<FleetRun> list;
    // Only each label's latest row is looked at, so a notebook whose newest run succeeded drops
    // out even if older runs failed.
    for (const auto& latest : m_latest)
    {
        if (Rank(latest.second) >= 0)
            list.push_back(latest.second);
    }
    // stable_sort keeps m_latest's label order among rows of equal rank.
    std::stable_sort(list.begin(), list.end(), [](const FleetRun& a, const FleetRun& b) { return Rank(a) < Rank(b); });
    return list;
}

std::string CFleetReport::ConsoleText() const
{
    // The notebook count is the number of distinct labels, including labels that only ever gave
    // problems.
    std::string out = "Runs: " + Number((long long)m_runs.size()) + " from " + Number((long long)m_latest.size()) +
                      " notebook(s)";
    if (m_nDuplicates > 0)
        out += ", " + Number((long long)m_nDuplicates) + " found twice and counted once";
    out += "\n";
    auto section = [&out](const char* title, const std::map<std::string, size_t>& counts) {
        out += std::string("\n") + title + "\n";
        for (const auto& count : counts)
            out += "  " + Pad(Number((long long)count.second), 7) + (count.first.empty() ? "(none)" : count.first) + "\n";
    };
    section("By outcome:", CountByOutcome());
    section("By reason:", CountByReason());
    section("By folder left on:", CountByLeftOn());
    const std::vector<FleetRun> attention = Attention();
    out += "\nNeed attention (latest run of each notebook, worst first): " + Number((long long)attention.size()) + "\n";
    for (const FleetRun& run : attention)
        out += "  " + Pad(run.sLabel, 16) + " " + Pad(run.sOutcome + (run.bRetry ? " (retry)" : ""), 16) + " " +
               run.sReason + "  [" + run.sFile + "]\n";
    return out;
}

std::string CFleetReport::CsvHeader()
{
    // The column order must match the fields array in CsvRow. Each header name lines up with the
    // field at the same position.
    return "label,file,start date,start time,version,command line,outcome,retry,reason,failing step,code,target,"
           "left on,footer,length ms\r\n";
}

std::string CFleetReport::CsvRow(const FleetRun& run, std::string (*toUtf8)(const std::string&))
{
    // Every field, the yes/no values included, goes through toUtf8 before CSV quoting.
    const std::string fields[] = {run.sLabel,      run.sFile,         run.sStartDate,     run.sStartTime,
                                  run.sVersion,    run.sCommandLine,  run.sOutcome,       run.bRetry ? "yes" : "no",
                                  run.sReason,     run.sFailingStep,  run.sCode,          run.sTarget,
                                  LeftOnText(run), run.bFooter ? "yes" : "no", run.sLengthMs};
    std::string row;
    for (const std::string& field : fields)
        row += (row.empty() ? "" : ",") + CsvField(toUtf8(field));
    return row + "\r\n";
}

std::string CFleetReport::JsonLine(const FleetRun& run, std::string (*toUtf8)(const std::string&))
{
    // Empty optional texts become JSON null. Label, file and reason are always strings, even when
    // empty.
    auto text = [toUtf8](const std::string& value) { return value.empty() ? json(nullptr) : json(toUtf8(value)); };
    json line;
    line["label"] = toUtf8(run.sLabel);
    line["file"] = toUtf8(run.sFile);
    line["startDate"] = text(run.sStartDate);
    line["startTime"] = text(run.sStartTime);
    line["version"] = text(run.sVersion);
    line["commandLine"] = text(run.sCommandLine);
    line["outcome"] = run.sOutcome;
    line["retry"] = run.bRetry;
    line["reason"] = toUtf8(run.sReason);
    line["failingStep"] = text(run.sFailingStep);
    // Code and length are kept as text in FleetRun and turned back into JSON numbers here. An
    // empty one becomes null.
    line["code"] = run.sCode.empty() ? json(nullptr) : json(atol(run.sCode.c_str()));
    line["target"] = text(run.sTarget);
    line["leftOn"] = text(run.sLeftOn);
    line["footer"] = run.bFooter;
    line["lengthMs"] = run.sLengthMs.empty() ? json(nullptr) : json(atoll(run.sLengthMs.c_str()));
    // ordered_json keeps the keys in the order they were set. The replace handler writes U+FFFD
    // for invalid UTF-8 instead of throwing, so one bad byte in a log cannot stop the report.
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string CFleetReport::Html(std::string (*toUtf8)(const std::string&)) const
{
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tovi Image Manager fleet report</title>\n"
        "<style>body{font-family:sans-serif;margin:20px;color:#222}table{border-collapse:collapse;font-size:13px}"
        "td,th{border:1px solid #bbb;padding:3px 6px;text-align:left;vertical-align:top}th{background:#e8eef5}"
        "svg text{font-size:13px;font-family:sans-serif}.failed{color:#a00}.incomplete{color:#a60}</style></head>\n"
        "<body>\n<h1>Tovi Image Manager fleet report</h1>\n<p id=\"totals\">" +
        Number((long long)m_runs.size()) + " run(s) from " + Number((long long)m_latest.size()) + " notebook(s)" +
        (m_nDuplicates ? ", " + Number((long long)m_nDuplicates) + " found twice and counted once" : std::string()) + "</p>\n";
    page += BarChart("by-outcome", "By outcome", CountByOutcome(), toUtf8);
    page += BarChart("by-reason", "By reason", CountByReason(), toUtf8);
    page += BarChart("by-left-on", "By folder left on", CountByLeftOn(), toUtf8);
    const std::vector<FleetRun> attention = Attention();
    page += "<h2>Need attention</h2>\n<table id=\"attention\"><tr><th>notebook</th><th>outcome</th><th>reason</th>"
            "<th>file</th></tr>\n";
    for (const FleetRun& run : attention)
        page += "<tr class=\"" + HtmlText(run.sOutcome) + "\"><td>" + HtmlText(toUtf8(run.sLabel)) + "</td><td>" +
                HtmlText(run.sOutcome + (run.bRetry ? " (retry)" : "")) + "</td><td>" + HtmlText(toUtf8(run.sReason)) +
                "</td><td>" + HtmlText(toUtf8(run.sFile)) + "</td></tr>\n";
    page += "</table>\n<h2>Runs</h2>\n<table id=\"runs\"><tr><th>notebook</th><th>start</th><th>command line</th>"
            "<th>outcome</th><th>reason</th><th>target</th><th>left on</th><th>footer</th><th>length ms</th></tr>\n";
    // Every row is listed in the order it was added, duplicates excepted, unlike the attention
    // table's one row per notebook.
    for (const FleetRun& run : m_runs)
        page += "<tr class=\"" + HtmlText(run.sOutcome) + "\"><td>" + HtmlText(toUtf8(run.sLabel)) + "</td><td>" +
                HtmlText(toUtf8(run.sStartDate + " " + run.sStartTime)) + "</td><td>" +
                HtmlText(toUtf8(run.sCommandLine)) + "</td><td>" + HtmlText(run.sOutcome) + "</td><td>" +
                HtmlText(toUtf8(run.sReason)) + "</td><td>" + HtmlText(toUtf8(run.sTarget)) + "</td><td>" +
                HtmlText(LeftOnText(run)) + "</td><td>" + (run.bFooter ? "yes" : "no") + "</td><td>" +
                HtmlText(run.sLengthMs) + "</td></tr>\n";
    return page + "</table>\n</body></html>\n";
}
