/*
 * Builds a summary of one trace log, a line at a time. Lines enter through AddLine, or all at once
 * through Build. AddLine holds back a rule line to spot the footer. ReadLine handles headers and
 * parses other lines with the shared CLogLine, sending errors to AddError, scope lines to
 * ReadScope and the rest to ReadTrace; ReadTrace matches them against the TraceFormats.h tables
 * with a small printf-like matcher. A header after the first line starts over as a new run. Begin
 * must come first and Finish last, before ToText; Finish reads a held rule, derives mode and
 * length, sorts the scopes and clears the working state.
 */
#include "LogSummary.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>

#include "LogLine.h"
#include "TraceFormats.h"

namespace
{
// A header line starts and ends with these markers; ReadHeader strips them by their lengths,
// sizeof minus the terminator.
const char kHeaderStart[] = "======= ";
const char kHeaderEnd[] = " =======";
const char kFooterRule[] = "=======";
// Matched as a prefix of the line that follows a rule line.
const char kFooterStart[] = "Log Ended";

// A summary keeps this much of any log, whatever its size; the counts go on.
const size_t kMaxSteps = 2000;
const size_t kMaxErrors = 1000;
const size_t kMaxScopes = 500;
// Entries past this depth are not pushed, so their exits find no match and leave the stack as it
// is.
const size_t kMaxOpenScopes = 64;

// The reason given to retry errors; AddError takes it back when a connection failure ends the
// retries.
const char kRetryWhy[] = "a connection retry; the modem answered a later try";
const char kConnectFailed[] = "QCWWANConnect error: ";

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so it never matches.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    // The size test comes first so that text.size() - n cannot wrap around below zero.
    size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A value as its place in the matched text: the offset of its first character and its length.
struct Span
{
    size_t start;
    size_t length;
};

// The values of one match; no format has more than a few.
struct Spans
{
    // Eight fixed slots; push_back refuses a ninth value, and the refusal makes the match fail
    // instead of losing a value.
    Span at[8];
    size_t n = 0;
    size_t size() const { return n; }
    bool push_back(const Span& span) { return n < 8 ? (at[n++] = span, true) : false; }
    // Only shrinks back to a count taken earlier, dropping the values of a failed try.
    void resize(size_t mark) { n = mark; }
};

// Values are kept as places in the text while the format is matched; a
// value is copied only once the whole text has matched.
bool MatchFrom(const std::string& text, size_t ti, const char* fmt, Spans* pValues)
{
    while (*fmt)
    {
        if (fmt[0] == '%' && (fmt[1] == 'd' || fmt[1] == 'i'))
        {
            // A value is an optional minus and at least one digit, the minus included: "-12ms"
            // against "%dms" gives the span {0, 3}; a lone "-" fails. Digits are taken greedily,
            // with no backtracking.
            size_t start = ti;
            if (ti < text.size() && text[ti] == '-')
                ++ti;
            size_t digits = ti;
            while (ti < text.size() && IsDigit(text[ti]))
                ++ti;
            if (ti == digits)
                return false;
            if (!pValues->push_back({start, ti - start}))
                return false;
            fmt += 2;
            continue;
        }
        if (fmt[0] == '%' && fmt[1] == 's')
        {
            const char* rest = fmt + 2;
            // A trailing %s takes the rest of the text, which may be empty.
            if (!*rest)
                return pValues->push_back({ti, text.size() - ti});
            size_t mark = pValues->size();
            // The longest value first; the literal after it narrows the places
            // to try, and each try gives up at its first differing character.
            for (size_t end = text.size() + 1; end-- > ti;)
            {
                // When the rest starts with a literal, only ends at that character are tried; an
                // end at the text's size can never match a literal. Example: "- F (x) (Duration =
                // 5ms - Total time = 7ms - Total calls = 2)" tries the blanks from the right until
                // the one before "(Duration", so the name is "F (x)".
                if (*rest != '%' && (end >= text.size() || text[end] != *rest))
                    continue;
                if (!pValues->push_back({ti, end - ti}))
                    return false;
                if (MatchFrom(text, end, rest, pValues))
                    return true;
                // Values pushed by the failed try are dropped before the next, shorter end.
                pValues->resize(mark);
            }
            return false;
        }
        if (ti >= text.size() || text[ti] != *fmt)
            return false;
        ++ti;
        ++fmt;
    }
    // The whole text must be used: one character left over fails the match.
    return ti == text.size();
}

// "<long date> <hh:mm:ss.mmm> <counter>": the parts that are there.
void SplitDateAndStamp(std::string text, std::string* pDate, std::string* pTime, std::string* pCounter)
{
    // The last word counts as a counter when it holds a dot, is not a time stamp and ends in a
    // digit. Then a stamp-shaped last word is the time, and what is left is the date. Example:
    // "<date> 10:11:12.345 812.000123" gives the counter "812.000123" and the time "10:11:12.345".
    // The text is taken by value, so the erasing stays local.
    size_t blank = text.rfind(' ');
    if (blank != std::string::npos && text.find('.', blank) != std::string::npos &&
        !IsTimeStamp(text.substr(blank + 1)) && IsDigit(text[text.size() - 1]))
    {
        *pCounter = text.substr(blank + 1);
        text.erase(blank);
    }
    blank = text.rfind(' ');
    std::string last = blank == std::string::npos ? text : text.substr(blank + 1);
    if (IsTimeStamp(last))
    {
        *pTime = last;
        // With no blank left, the stamp was the whole text and the date becomes empty.
        text.erase(blank == std::string::npos ? 0 : blank);
    }
    *pDate = text;
}

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size())
    {
        // Runs of blanks and tabs separate tokens, so no token is ever empty.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// The value that follows a switch on the command line, when there is one.
std::string SwitchValue(const std::vector<std::string>& tokens, const char* pszSwitch)
{
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
    {
        // Exact, case-sensitive match; the first switch with a value wins. A switch that is last,
        // or followed by another switch, has none. Tokens are never empty, so [0] is in range.
        if (tokens[i] == pszSwitch && tokens[i + 1][0] != '-')
            return tokens[i + 1];
    }
    return std::string();
}

bool CounterOf(const std::string& text, double* pdSeconds)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *pdSeconds = strtod(text.c_str(), &end);
    // Accepts only a text that strtod uses up entirely: "12.5x" and "" are refused.
    return end && *end == '\0';
}

// A decimal number as the log writes it; out of range saturates.
long ToLong(const std::string& text)
{
    return strtol(text.c_str(), nullptr, 10);
}

std::string Number(long long value)
{
    // 32 bytes hold any long long with its sign.
    char sz[32];
    snprintf(sz, sizeof(sz), "%lld", value);
    return sz;
}

// A table's texts as strings, so that a comparison looks at the length first.
struct WholeTexts
{
    template <class Row> WholeTexts(const Row* rows, size_t n)
    {
        // Kept in table order, so texts[i] belongs to row i.
        for (size_t i = 0; i < n; ++i)
            texts.push_back(rows[i].pszText);
    }
    std::vector<std::string> texts;
};

std::string Pad(const std::string& text, size_t width)
{
    // Longer texts are returned whole, never cut, so a column can shift.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
}

bool MatchTraceFormat(const std::string& text, const char* pszFormat, std::vector<std::string>* pValues)
{
    // Cleared first, so a failed match leaves no values; at most eight come back.
    pValues->clear();
    Spans spans;
    if (!MatchFrom(text, 0, pszFormat, &spans))
        return false;
    for (size_t i = 0; i < spans.n; ++i)
        pValues->push_back(text.substr(spans.at[i].start, spans.at[i].length));
    return true;
}

CLogSummary::Step& CLogSummary::AddStep(const std::string& time, const char* pszKind, const std::string& target)
{
    Step step;
    step.sTime = time;
    step.sKind = pszKind;
    step.sTarget = target;
    // These kinds mark the run as having changed the modem, even when the step itself is left out.
    if (step.sKind == "upgrade" || step.sKind == "preference" || step.sKind == "reset")
        m_bChanged = true;
    // Past the cap the step goes to m_spare, overwritten by the next one left out, so callers can
    // still fill its fields without a check. A reference into m_steps lasts only until the next
    // push_back.
    if (m_steps.size() >= kMaxSteps)
    {
        ++m_nStepsLeftOut;
        m_spare = step;
        return m_spare;
    }
    m_steps.push_back(step);
    return m_steps.back();
}

CLogSummary::Step* CLogSummary::PendingStep(const char* pszKind)
{
    // Only the latest step of the kind is looked at: when it already has a result or a note, an
    // older open one is not found.
    for (size_t i = m_steps.size(); i-- > 0;)
    {
        Step& step = m_steps[i];
        if (step.sKind == pszKind)
            return (!step.bHasResult && step.sNote.empty()) ? &step : nullptr;
    }
    return nullptr;
}

void CLogSummary::ReadHeader(const std::string& line)
{
    // ReadLine has checked both markers and that the line is long enough for the two to stay
    // apart.
    std::string inner = line.substr(sizeof(kHeaderStart) - 1);
    inner.erase(inner.size() - (sizeof(kHeaderEnd) - 1));
    // The program name runs to the first " -"; without one, nothing is read and the name comes
    // later from the first parsed line.
    size_t dash = inner.find(" -");
    if (dash == std::string::npos)
        return;
    m_sProgram = inner.substr(0, dash);
    std::string rest = inner.substr(dash + 2);
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    std::string counter;
    SplitDateAndStamp(rest, &m_sStartDate, &m_sStartTime, &counter);
    double seconds = 0;
    if (CounterOf(counter, &seconds))
        m_dStartCounter = seconds, m_bHasStartCounter = true;
}

// A later header: what came before it is an earlier run. Whether the two
// overlap is told by the earlier run's footer and by the note the program
// writes first when it adds to a log.
void CLogSummary::StartNextRun(const std::string& header)
{
    // Everything else of the earlier run (steps, errors, scopes, counts) is dropped. A missing
    // footer leaves open whether the two runs overlap, and the start note settles it.
    CLogSummary next;
    next.m_bScrambled = m_bScrambled;
    next.m_bHasHeader = true;
    next.m_bSeenContent = true;
    next.m_nEarlierRuns = m_nEarlierRuns + 1;
    next.m_bShared = m_bShared;
    next.m_bMaybeShared = !m_bFooter;
    next.m_bStartNotePending = true;
    next.m_nHeaders = 1;
    *this = std::move(next);
    ReadHeader(header);
}

void CLogSummary::ReadStartNote(const std::string& text)
{
    static const char kShared[] = "TBD : Another run is writing this log now";
    static const char kKept[] = "TBD : The previous log could not be copied to ";
    // Cleared before the test, so only the first parsed line after the header is looked at,
    // whatever it says.
    m_bStartNotePending = false;
    if (StartsWith(text, kShared))
        m_bShared = true;
    else if (StartsWith(text, kKept))
        m_bMaybeShared = false;  // the earlier run had ended (or was ended) before this one began
}

void CLogSummary::ReadFooter(const std::string& line)
{
    m_bFooter = true;
    // The date is read but not kept; only the end time and the counter are.
    std::string rest = line.substr(sizeof(kFooterStart) - 1);
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    std::string date, counter;
    SplitDateAndStamp(rest, &date, &m_sEndTime, &counter);
    double seconds = 0;
    if (CounterOf(counter, &seconds))
        m_dEndCounter = seconds, m_bHasEndCounter = true;
}

void CLogSummary::ReadScope(const std::string& text)
{
    std::vector<std::string> values;
    // An exit line must match the whole duration format; a "-" line that does not is also refused
    // by "+ %s" and ignored. IsScopeLine has checked that the text starts "+ " or "- ", so text[0]
    // exists.
    bool bExit = text[0] == '-' &&
                 MatchTraceFormat(text, "- %s (Duration = %dms - Total time = %dms - Total calls = %d)", &values);
    if (!bExit && !MatchTraceFormat(text, "+ %s", &values))
        return;
    const std::string& name = values[0];
    if (!bExit && m_openScopes.size() < kMaxOpenScopes)
        m_openScopes.push_back(name);
    if (bExit)
    {
        // The latest open entry of that name is removed; std::next(open).base() turns the reverse
        // iterator into a forward one at the same element.
        auto open = std::find(m_openScopes.rbegin(), m_openScopes.rend(), name);
        if (open != m_openScopes.rend())
            m_openScopes.erase(std::next(open).base());
    }
    // Ends the window in which HOOK_BUILD_ID records the images the modem ran.
    if (name == "CFwImageStore::LoadSelectedImages" && bExit)
        m_bSelectedListDone = true;
    if (name == "CHiddenAgent::GetVersionInfo" && !bExit)
    {
        // Empty when the command line has no -DEFAULTIMAGE value; HOOK_CARRIER_FOLDER can still
        // set it later.
        m_sVersionFolder = SwitchValue(Tokens(m_sCommandLine), "-DEFAULTIMAGE");
        m_sHostModem.clear();
        m_bHostMixed = false;
    }

    auto found = m_scopeIndex.find(name);
    if (found == m_scopeIndex.end())
    {
        // A new name past the cap is not recorded at all, so none of its calls are counted.
        if (m_scopes.size() >= kMaxScopes)
            return;
        found = m_scopeIndex.emplace(name, m_scopes.size()).first;
        m_scopes.push_back(Scope());
        m_scopes.back().sName = name;
    }
    Scope& scope = m_scopes[found->second];
    if (!bExit)
    {
        ++scope.lOpen;
        return;
    }
    long lDuration = ToLong(values[1]);
    ++scope.lCalls;
    scope.llTotalMs += lDuration;
    scope.lLongestMs = std::max(scope.lLongestMs, lDuration);
    // lOpen counts entries not yet ended, and an exit without an entry never takes it below zero.
    if (scope.lOpen > 0)
        --scope.lOpen;
}

void CLogSummary::ReadTrace(const std::string& time, const std::string& text)
{
    // Most lines are none of these: their length tells at once.
    static const WholeTexts decisions(g_decisionTraces, g_nDecisionTraces);
    static const WholeTexts notes(g_noteTraces, g_nNoteTraces);
    for (size_t i = 0; i < g_nDecisionTraces; ++i)
    {
        if (text == decisions.texts[i])
        {
            // Only the first decision sets the decision and the update mode, but each one becomes
            // a step.
            if (m_sDecision.empty())
            {
                m_sDecision = text;
                m_sUpdateMode = g_decisionTraces[i].pszMode;
            }
            AddStep(time, "decision", "").sNote = text;
            return;
        }
    }
    for (size_t i = 0; i < g_nNoteTraces; ++i)
    {
        if (text == notes.texts[i])
        {
            AddStep(time, "note", "").sNote = text;
            return;
        }
    }
    ReadFormat(time, text);
}

// The first format of the table that the text matches does what its row says.
bool CLogSummary::ReadFormat(const std::string& time, const std::string& text)
{
    std::vector<std::string> v;
    for (size_t i = 0; i < g_nTraceFormats; ++i)
    {
        const TraceFormat& format = g_traceFormats[i];
        // The first character is compared before the full match, which skips most rows cheaply.
        if (text.empty() || text[0] != format.pszFormat[0] || !MatchTraceFormat(text, format.pszFormat, &v))
            continue;
        if (format.hook == HOOK_REPEATED_CONNECT && !m_steps.empty())
        {
            // The agent repeats the store's report of the same failed connection.
            const Step& last = m_steps.back();
            // The repeat is dropped but still counts as read, so no later row is tried.
            if (last.sKind == "connect" && last.bHasResult && last.lResult == ToLong(v[0]))
                return true;
        }
        Step* pStep = nullptr;
        // A fact adds no step. Opening, lone and note rows always add one; ending rows complete
        // the latest open step of their kind, or add one when none is open.
        switch (format.role)
        {
        case TRACE_FACT:
            break;
        case TRACE_OPENS:
        case TRACE_ALONE:
        case TRACE_NOTE_STEP:
            pStep = &AddStep(time, format.pszKind, "");
            break;
        case TRACE_ENDS:
        case TRACE_ENDS_NOTE:
            pStep = PendingStep(format.pszKind);
            if (!pStep)
                pStep = &AddStep(time, format.pszKind, "");
            break;
        }
        if (pStep)
        {
            if (format.nTarget >= 0)
                pStep->sTarget = v[format.nTarget];
            // RESULT_OK stands for a result of 0; any other index picks the value holding the
            // result.
            if (format.nResult == RESULT_OK)
                pStep->bHasResult = true, pStep->lResult = 0;
            else if (format.nResult >= 0)
                pStep->bHasResult = true, pStep->lResult = ToLong(v[format.nResult]);
            if (format.role == TRACE_ENDS_NOTE || format.role == TRACE_NOTE_STEP)
                pStep->sNote = text;
        }
        // The hook also runs for facts, with pStep null; the first matching row ends the search,
        // so row order decides.
        RunHook(format.hook, time, pStep, v);
        return true;
    }
    return false;
}

// What a table row alone cannot say.
void CLogSummary::RunHook(int hook, const std::string& time, Step* pStep, const std::vector<std::string>& v)
{
    switch (hook)
    {
    case HOOK_COMMAND_LINE:
        ++m_nCommandLines;
        // Every command line is counted, but only the first is kept.
        if (!m_bHasCommandLine)
            m_bHasCommandLine = true, m_sCommandLine = v[0];
        break;
    case HOOK_VERSION:
        if (m_sVersion.empty())
            m_sVersion = v[0];
        break;
    case HOOK_FIRMWARE_INFO:
        // Only the first carrier seen before any change step is kept.
        if (!m_bChanged && m_sCarrierBefore.empty())
            m_sCarrierBefore = v[1];
        break;
    case HOOK_CARRIER_FOLDER:
        m_sRunningFolder = v[1];
        m_sVersionFolder = v[1];
        // The folder before is kept only once and only before any change step; it sets the carrier
        // along with it, replacing one from HOOK_FIRMWARE_INFO.
        if (!m_bChanged && m_sCarrierFolder.empty())
            m_sCarrierBefore = v[0], m_sCarrierFolder = v[1];
        break;
    case HOOK_IMAGE_TYPE:
        m_nImageType = (int)ToLong(v[0]);
        break;
    case HOOK_BUILD_ID:
        // The store's first list is the images the modem runs.
        if (!m_bSelectedListDone && m_nImageType == 0 && m_sModemBefore.empty())
            m_sModemBefore = v[0];
        else if (!m_bSelectedListDone && m_nImageType == 1 && m_sPriBefore.empty())
            m_sPriBefore = v[0];
        break;
    case HOOK_HOST_MIXED:
        m_bHostMixed = true;
        break;
    case HOOK_HOST_MODEM:
        m_sHostModem = v[0];
        break;
    case HOOK_HOST_PRI:
        // The version check read both images of one host folder: when they
        // are the ones the modem ran, the log proves the folder it ran.
        if (!m_bChanged && !m_bHostMixed && m_sFolderBefore.empty() && !m_sVersionFolder.empty() &&
            !m_sModemBefore.empty() && m_sHostModem == m_sModemBefore && v[0] == m_sPriBefore)
            m_sFolderBefore = m_sVersionFolder;
        break;
    case HOOK_TRIES:
    {
        Step* pConnect = PendingStep("connect");
        if (!pConnect)
            pConnect = &AddStep(time, "connect", "");
        // The target is the count plus one: "2" gives "3 tries". It goes on the open connect step,
        // or on a new one.
        pConnect->sTarget = Number((long long)ToLong(v[0]) + 1) + " tries";
        break;
    }
    case HOOK_FOLDER_COUNT:
        if (pStep)
            pStep->sTarget = v[0] + " folders";
        break;
    case HOOK_RESET:
        // The agent resets only after the preference was taken.
        if (Step* pPreference = PendingStep("preference"))
            pPreference->bHasResult = true, pPreference->lResult = 0;
        break;
    case HOOK_GPS_VALUE:
        if (pStep)
            pStep->sTarget = SwitchValue(Tokens(m_sCommandLine), "-GPSAUTO");
        break;
    default:
        break;
    }
}

void CLogSummary::AddError(const std::string& time, const std::string& text)
{
    ++m_nErrors;
    Error error = {time, text, std::string()};
    for (size_t i = 0; i < g_nHarmlessErrors; ++i)
    {
        const HarmlessError& harmless = g_harmlessErrors[i];
        // An error is harmless when it equals a row's text while that row's scope is open; when
        // several rows match, the last one's reason stands.
        if (text == harmless.pszText &&
            std::find(m_openScopes.begin(), m_openScopes.end(), harmless.pszScope) != m_openScopes.end())
            error.sHarmless = harmless.pszWhy;
    }
    std::vector<std::string> v;
    bool bRetry = MatchTraceFormat(text, g_pszRetryFormat, &v);
    if (bRetry)
        error.sHarmless = kRetryWhy;
    else if (StartsWith(text, kConnectFailed))
    {
        // The retries before it were in vain.
        for (size_t i : m_retryErrors)
            m_errors[i].sHarmless.clear();
        m_nHarmlessErrors -= m_nPendingRetries;
    }
    if (!bRetry)
        m_retryErrors.clear(), m_nPendingRetries = 0;
    if (!error.sHarmless.empty())
        ++m_nHarmlessErrors;
    if (bRetry)
        ++m_nPendingRetries;
    // Past the cap errors are only counted; m_nErrors keeps the true total.
    if (m_errors.size() >= kMaxErrors)
        return;
    if (bRetry)
        m_retryErrors.push_back(m_errors.size());
    m_errors.push_back(error);
}

void CLogSummary::FinishMode()
{
    std::vector<std::string> tokens = Tokens(m_sCommandLine);
    // No command-line row gives "unknown"; a row with an empty command line gives "version box".
    if (!m_bHasCommandLine)
        m_sMode = "unknown";
    else if (tokens.empty())
        m_sMode = "version box";
    else if (std::find(tokens.begin(), tokens.end(), "-SHOWMETHEGUI") != tokens.end())
        m_sMode = "window";
    else
        m_sMode = "agent";
    m_sFolder = SwitchValue(tokens, "-DEFAULTIMAGE");
    // Without -DEFAULTIMAGE the folder is the one the carrier folder row reported.
    if (m_sFolder.empty())
        m_sFolder = m_sRunningFolder;
}

void CLogSummary::Begin(bool bScrambled, bool bHasHeader)
{
    *this = CLogSummary();
    m_bScrambled = bScrambled;
    m_bHasHeader = bHasHeader;
}

void CLogSummary::AddLine(const std::string& line)
{
    // The footer is a rule line followed by "Log Ended ...".
    if (m_bRulePending)
    {
        // When the next line is not the footer, the held rule is read first as an ordinary line,
        // keeping the order, and the current line goes on as usual, even if it is another rule.
        m_bRulePending = false;
        if (StartsWith(line, kFooterStart))
        {
            ReadFooter(line);
            return;
        }
        ReadLine(kFooterRule);
    }
    if (line == kFooterRule)
    {
        m_bRulePending = true;
        return;
    }
    ReadLine(line);
}

void CLogSummary::ReadLine(const std::string& line)
{
    // Empty lines are skipped without being counted anywhere.
    if (line.empty())
        return;
    bool bFirst = !m_bSeenContent;
    m_bSeenContent = true;
    // The size test keeps the two markers from overlapping: the line must be at least 16
    // characters.
    if (StartsWith(line, kHeaderStart) && EndsWith(line, kHeaderEnd) &&
        line.size() >= sizeof(kHeaderStart) + sizeof(kHeaderEnd) - 2)
    {
        if (bFirst && m_bHasHeader)
        {
            ++m_nHeaders;
            ReadHeader(line);
            return;
        }
        if (!bFirst)
        {
            StartNextRun(line);
            return;
        }
        // A first line shaped like a header in a log said to have none is counted, then read as a
        // trace line.
        ++m_nHeaders;
    }
    // One line object is reused, so its strings keep their storage.
    CLogLine& parsed = m_line;
    if (!parsed.Parse(line))
    {
        ++m_nUnparsed;
        return;
    }
    if (m_bStartNotePending)
        ReadStartNote(parsed.m_sText);
    ++m_nLines;
    if (m_sProgram.empty())
        m_sProgram = parsed.m_sProgram;
    // A line with no stamp leaves it empty, and a later line can fill it.
    if (m_sStartTime.empty())
        m_sStartTime = parsed.m_sTime;
    // Only the first and the last counter are turned into numbers.
    if (!parsed.m_sCounter.empty())
    {
        // The first counter is converted at once; the last is kept as text and converted in
        // Finish.
        if (!m_bFirstCounter)
            parsed.CounterSeconds(&m_dFirst), m_bFirstCounter = true;
        m_sLastCounter = parsed.m_sCounter;
    }
    // Error lines are also read as scopes or traces.
    if (parsed.m_cLevel == 'E')
        AddError(parsed.m_sTime, parsed.m_sText);
    if (parsed.IsScopeLine())
        ReadScope(parsed.m_sText);
    else
        ReadTrace(parsed.m_sTime, parsed.m_sText);
}

void CLogSummary::Finish(bool bCutShort)
{
    // A rule line that ended the log is read as an ordinary line.
    if (m_bRulePending)
    {
        m_bRulePending = false;
        ReadLine(kFooterRule);
    }
    m_bCutShort = bCutShort;
    FinishMode();
    if (m_bFirstCounter)
        m_dLast = strtod(m_sLastCounter.c_str(), nullptr);

    // Header and footer counters take precedence over those of the first and last lines. Example:
    // a start of 10.5 and an end of 12.75 give 2250 ms.
    double dStart = m_bHasStartCounter ? m_dStartCounter : m_dFirst;
    double dEnd = m_bHasEndCounter ? m_dEndCounter : m_dLast;
    // Counters of a damaged log can be any size; a length beyond a year is none.
    const double kLongestRunSeconds = 366.0 * 24 * 3600;
    if ((m_bHasStartCounter || m_bFirstCounter) && (m_bHasEndCounter || m_bFirstCounter) && dEnd >= dStart &&
        dEnd - dStart <= kLongestRunSeconds)
    {
        m_bHasLength = true;
        m_llLengthMs = (long long)((dEnd - dStart) * 1000.0 + 0.5);
    }
    // Largest total first; equal totals keep the order first seen. The sort leaves the positions
    // in m_scopeIndex stale, so it is cleared with the other working state.
    std::stable_sort(m_scopes.begin(), m_scopes.end(),
                     [](const Scope& a, const Scope& b) { return a.llTotalMs > b.llTotalMs; });
    m_scopeIndex.clear();
    m_openScopes.clear();
    m_retryErrors.clear();
}

void CLogSummary::Build(const CLogFile& log)
{
    // The whole order of calls at once: Begin, each line, then Finish.
    Begin(log.Scrambled(), log.HasHeader());
    for (const std::string& line : log.Lines())
        AddLine(line);
    Finish(log.CutShort());
}

std::string CLogSummary::ToText(const std::string& sLogName) const
{
    std::string out;
    auto add = [&out](const char* label, const std::string& value) {
        // Labels are padded to 12 columns.
        out += Pad(label, 12) + value + "\n";
    };
    std::string kind = m_bScrambled ? "scrambled" : "plain";
    if (!m_bHasHeader)
        kind += ", no header (emptied at the size limit)";
    if (m_bCutShort)
        kind += ", cut short";
    if (m_nEarlierRuns > 0)
        kind += ", after " + std::to_string(m_nEarlierRuns) + (m_nEarlierRuns == 1 ? " earlier run" : " earlier runs");
    add("Log:", sLogName + " (" + kind + ")");
    add("Program:", m_sProgram.empty() ? "?" : m_sProgram);
    std::string start = m_sStartDate.empty() ? m_sStartTime : m_sStartDate + " " + m_sStartTime;
    add("Started:", start.empty() ? "?" : start);
    add("Command:", m_bHasCommandLine ? m_sCommandLine : "(not in the log)");
    add("Mode:", m_sMode);
    if (m_sMode == "agent")
    {
        add("Update:", m_sUpdateMode.empty() ? "(no -FWUPDATE row)" : m_sUpdateMode);
        add("Folder:", m_sFolder.empty() ? "(none)" : m_sFolder);
        add("Decision:", m_sDecision.empty() ? "(none traced)" : m_sDecision);
    }
    if (!m_steps.empty())
    {
        out += "Steps:\n";
        for (const Step& step : m_steps)
        {
            std::string line = "  " + Pad(step.sTime, 13) + Pad(step.sKind, 14);
            // Decision and note rows show their note; other steps show the target followed by
            // their result.
            std::string what = step.sKind == "decision" || step.sKind == "note" ? step.sNote : step.sTarget;
            if (step.sKind != "decision" && step.sKind != "note")
            {
                // A result of 0 reads as ok and any other as failed; without a result the note is
                // shown, and without either a missing result is stated, except for reset and
                // download-all.
                if (step.bHasResult)
                    what += std::string(what.empty() ? "" : " ") + "-> " +
                            (step.lResult == 0 ? std::string("0 (ok)") : Number(step.lResult) + " (failed)");
                else if (!step.sNote.empty())
                    what += std::string(what.empty() ? "" : " ") + "-> " + step.sNote;
                else if (step.sKind != "reset" && step.sKind != "download-all")
                    what += std::string(what.empty() ? "" : " ") + "-> no result in the log";
            }
            out += line + what + "\n";
        }
        if (m_nStepsLeftOut > 0)
            out += "  ... " + Number((long long)m_nStepsLeftOut) + " more\n";
    }
    std::string errors = Number((long long)RealErrors());
    if (m_nHarmlessErrors > 0)
        errors += " (and " + Number((long long)m_nHarmlessErrors) + " known harmless)";
    add("Errors:", errors);
    for (const Error& error : m_errors)
        out += "  " + Pad(error.sTime, 13) + error.sText + (error.sHarmless.empty() ? "" : "  [harmless: " + error.sHarmless + "]") + "\n";
    // Errors past the kept list are shown as a count.
    if (m_errors.size() < m_nErrors)
        out += "  ... " + Number((long long)(m_nErrors - m_errors.size())) + " more\n";
    if (!m_scopes.empty())
    {
        // At least 9, the width of the "operation" heading, and wide enough for the longest name;
        // rows follow the order Finish sorted them in.
        size_t width = 9;
        for (const Scope& scope : m_scopes)
            width = std::max(width, scope.sName.size());
        out += "Timed operations:\n";
        out += "  " + Pad("operation", width) + "  calls  total ms  longest ms\n";
        for (const Scope& scope : m_scopes)
        {
            out += "  " + Pad(scope.sName, width) + PadLeft(Number(scope.lCalls), 7) +
                   PadLeft(Number(scope.llTotalMs), 10) + PadLeft(Number(scope.lLongestMs), 12);
            if (scope.lOpen > 0)
                out += "  (" + Number(scope.lOpen) + " not ended)";
            out += "\n";
        }
    }
    add("Length:", m_bHasLength ? Number(m_llLengthMs) + " ms" : "?");
    add("Footer:", m_bFooter ? "yes (the run ended normally)" : "missing (the run did not end normally)");
    if (m_nUnparsed > 0)
        add("Unparsed:", Number((long long)m_nUnparsed) + " line(s) not in the trace layout");
    return out;
}
