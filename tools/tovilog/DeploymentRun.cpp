/*
 * Runs ToviImgMgr.exe from tovilog's own folder for a deployment and turns the run into a verdict
 * and an exit code. Run parses the options before "--" and notes the time before the start.
 * RunProgram launches the program and waits within the limit. WrittenSince then decides whether
 * the program's log belongs to this run. VerdictOf judges that log, or gives "incomplete". When
 * --log-copy is given, CopyLog files the log and a one-line JSON verdict under the machine's name.
 */
#include "DeploymentRun.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "LogCommands.h"
#include "ToolConsole.h"
#include "platform/Handles.h"

namespace DeploymentRun
{
namespace
{
// Every argument error goes through here, so each one ends with the usage line and exit code
// kExitBadArguments.
int BadArguments(const std::wstring& message)
{
    CToolConsole::Error(message + L" (usage: tovilog run [--log-copy FOLDER] [--timeout SECONDS] -- SWITCHES...)");
    return kExitBadArguments;
}

std::wstring ExeFolder()
{
    wchar_t sz[MAX_PATH] = {};
    // A return of MAX_PATH means the path was cut short. The length then becomes 0, the folder
    // comes back empty, and Run looks for "\ToviImgMgr.exe".
    DWORD n = ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    std::wstring path(sz, n < MAX_PATH ? n : 0);
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// One switch as the program's command line needs it: quoted when it holds a
// blank, or is empty.
std::wstring Quoted(const std::wstring& arg)
{
    // An argument with no blank, tab or quote goes out unchanged. Anything else, including an
    // empty argument, is wrapped in quotes with each inner quote escaped. For example, say "hi"
    // becomes "say \"hi\"", and an empty argument becomes "".
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    for (wchar_t c : arg)
        quoted += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    return quoted + L"\"";
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // The first call only measures the UTF-8 length. The second call fills a buffer of exactly
    // that size. A failed measure gives an empty string.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

std::wstring MachineName()
{
    wchar_t sz[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    // n goes in as the buffer size and comes back as the name's length. A failed call gives the
    // fixed name, so the copy folder and the JSON line always have a machine name.
    return ::GetComputerNameW(sz, &n) ? std::wstring(sz, n) : std::wstring(L"UNKNOWN-MACHINE");
}

bool WrittenSince(const std::wstring& path, const FILETIME& since)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // Counts only an existing file, never a folder, whose last write is at or after the given
    // time. An equal time counts as written since.
    return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           ::CompareFileTime(&data.ftLastWriteTime, &since) >= 0;
}

// What Run prints and copies about one run: the exact command line, the exit status, whether the
// time limit ended it, and the elapsed time.
struct Outcome
{
    std::wstring commandLine;
    DWORD dwExitStatus = 0;
    bool bTimedOut = false;
    DWORD dwMilliseconds = 0;
};

// Starts the program and waits for it within the limit; a program still
// running then is ended, so a deployment never hangs on it.
bool RunProgram(const std::wstring& program, const std::vector<std::wstring>& switches, unsigned timeoutSeconds,
                Outcome* pOutcome)
{
    std::wstring commandLine = Quoted(program);
    for (const std::wstring& s : switches)
        commandLine += L" " + Quoted(s);
    pOutcome->commandLine = commandLine;
    // CreateProcessW may write into its command-line argument, so it gets a writable,
    // NUL-terminated copy rather than the string's own buffer.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    // The program is a windowed one and writes nothing to standard streams.
    // It gets none of ours: a process it starts in turn (under Wine, the
    // desktop process, which lives on) would hold them, and whoever reads
    // our output would wait for their end long after we ended.
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // With this flag and no handles filled in, the child starts with null standard handles.
    // Inheritance is also off (FALSE below).
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    {
        CToolConsole::Error(L"cannot start " + program + L" (" + CToolConsole::ErrorText(::GetLastError()) + L")");
        return false;
    }
    CHandle process(pi.hProcess);
    CHandle thread(pi.hThread);
    const DWORD dwStart = ::GetTickCount();
    // The seconds are capped at 86400 by Run's parsing, so the product is at most 86,400,000 ms
    // and fits in a DWORD.
    if (::WaitForSingleObject(process.get(), timeoutSeconds * 1000u) == WAIT_TIMEOUT)
    {
        pOutcome->bTimedOut = true;
        CToolConsole::Error(L"ToviImgMgr did not end within " + std::to_wstring(timeoutSeconds) +
                            L" s (--timeout): ended it");
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 10000);
    }
    // Unsigned DWORD subtraction stays right across a GetTickCount wrap. A timed-out run's time
    // includes the wait after ending it.
    pOutcome->dwMilliseconds = ::GetTickCount() - dwStart;
    ::GetExitCodeProcess(process.get(), &pOutcome->dwExitStatus);
    return true;
}

// FOLDER\<machine>\ToviImgMgr.txt and, beside it, the verdict as one JSON line.
bool CopyLog(const std::wstring& folder, const std::wstring& log, const std::string& jsonLine)
{
    // One subfolder per machine, so many machines can share one collection folder. The folder's
    // own creation below may fail harmlessly when it already exists.
    const std::wstring target = folder + L"\\" + MachineName();
    ::CreateDirectoryW(folder.c_str(), nullptr);
    if (!::CreateDirectoryW(target.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    {
        CToolConsole::Error(L"cannot make " + target + L" (" + CToolConsole::ErrorText(::GetLastError()) + L")");
        return false;
    }
    const std::wstring logCopy = target + L"\\ToviImgMgr.txt";
    ::DeleteFileW(logCopy.c_str());
    if (!log.empty() && !::CopyFileW(log.c_str(), logCopy.c_str(), FALSE))
    {
        CToolConsole::Error(L"cannot copy the log to " + logCopy + L" (" + CToolConsole::ErrorText(::GetLastError()) +
                            L")");
        return false;
    }
    const std::wstring verdictFile = target + L"\\ToviImgMgr.verdict.json";
    // CREATE_ALWAYS replaces an earlier verdict file, so the folder holds only the latest run's
    // copy and verdict.
    CFileHandle file(
        ::CreateFileW(verdictFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string line = jsonLine + "\n";
    DWORD dwWritten = 0;
    // A short write counts as a failure. Run ignores CopyLog's result, so these errors appear on
    // the error output while the exit code stays the verdict's.
    if (!file || !::WriteFile(file.get(), line.data(), (DWORD)line.size(), &dwWritten, nullptr) ||
        dwWritten != line.size())
    {
        CToolConsole::Error(L"cannot write " + verdictFile + L" (" + CToolConsole::ErrorText(::GetLastError()) + L")");
        return false;
    }
    CToolConsole::Print(L"Copied:   " + target + L"\\ (ToviImgMgr.txt, ToviImgMgr.verdict.json)\r\n");
    return true;
}
}

Verdict VerdictOf(const std::wstring& logPath, bool bTimedOut)
{
    // No log is checked before the time limit, so a timed-out run that left no log reads "wrote no
    // log". Both cases give kExitIncomplete without reading any file.
    if (logPath.empty())
        return {L"incomplete: this run wrote no log", kExitIncomplete};
    if (bTimedOut)
        return {L"incomplete: the run was ended at its time limit", kExitIncomplete};
    std::string oneLine;
    // Only a log that exists and is complete is judged. LogCommands gives the one-line verdict in
    // the ANSI code page, and FromAnsi turns it into wide text.
    const int nExit = LogCommands::JudgeLog(logPath, &oneLine);
    return {CToolConsole::FromAnsi(oneLine), nExit};
}

int Run(const std::vector<std::wstring>& args)
{
    std::wstring copyFolder;
    unsigned timeoutSeconds = kDefaultTimeoutSeconds;
    size_t i = 0;
    // Options are read up to the first "--". Every word after it goes to the program untouched.
    for (; i < args.size() && args[i] != L"--"; ++i)
    {
        // "--log-copy" followed directly by "--" is not consumed, so it falls through to "unknown
        // option --log-copy".
        if (args[i] == L"--log-copy" && i + 1 < args.size() && args[i + 1] != L"--")
            copyFolder = args[++i];
        else if (args[i] == L"--timeout" && i + 1 < args.size())
        {
            const std::wstring& value = args[++i];
            wchar_t* end = nullptr;
            // A negative or empty value becomes 0 and is rejected. end stays null then, or points
            // past the number. So "90" is accepted, while "90s" (end at "s"), "0" and "86401" are
            // rejected.
            unsigned long n = value.empty() || value[0] == L'-' ? 0 : wcstoul(value.c_str(), &end, 10);
            if (n == 0 || n > 86400 || !end || *end)
                return BadArguments(L"--timeout takes seconds, 1 to 86400");
            timeoutSeconds = (unsigned)n;
        }
        else
            return BadArguments(L"unknown option " + args[i]);
    }
    // Reaching the end without meeting "--" means there are no program switches at all.
    if (i >= args.size())
        return BadArguments(L"run needs -- before the program's switches");
    const std::vector<std::wstring> switches(args.begin() + i + 1, args.end());
    if (switches.empty())
        return BadArguments(L"run needs the program's switches after --");

    // The program is never searched for on PATH. It must sit beside tovilog.
    const std::wstring program = ExeFolder() + L"\\ToviImgMgr.exe";
    if (::GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        CToolConsole::Error(L"there is no ToviImgMgr.exe beside tovilog (looked for " + program + L")");
        return kExitProgramMissing;
    }
    const std::wstring log = LogCommands::DefaultLogPath();

    // The program empties its log when it starts: a log written since this
    // moment is this run's.
    FILETIME started = {};
    ::GetSystemTimeAsFileTime(&started);
    // The time is taken before the start. Since the program empties its log when it starts, only a
    // log written after this moment can be this run's.
    Outcome outcome;
    if (!RunProgram(program, switches, timeoutSeconds, &outcome))
        return kExitProgramMissing;
    CToolConsole::Print(L"Run:      " + outcome.commandLine + L"\r\n");
    CToolConsole::Print(L"Ended:    " +
                        (outcome.bTimedOut ? std::wstring(L"at the time limit")
                                           : L"by itself, exit status " + std::to_wstring(outcome.dwExitStatus)) +
                        L", after " + std::to_wstring(outcome.dwMilliseconds) + L" ms\r\n");

    // An empty log path means the user has no application-data folder. It is treated like a
    // missing log.
    const bool bFound = !log.empty() && WrittenSince(log, started);
    if (!bFound)
        CToolConsole::Error(L"this run wrote no log where the program keeps it (" +
                            (log.empty() ? std::wstring(L"the user has no application-data folder") : log) + L")");
    else
        CToolConsole::Print(L"Log:      " + log + L"\r\n");
    const Verdict verdict = VerdictOf(bFound ? log : std::wstring(), outcome.bTimedOut);
    CToolConsole::Print(L"Verdict:  " + verdict.text + L"\r\n");

    if (!copyFolder.empty())
    {
        // Every text goes through UTF-8 for nlohmann::json. "log" is empty when no log was found,
        // which matches CopyLog copying nothing then.
        nlohmann::json line = {{"machine", Utf8(MachineName())}, {"commandLine", Utf8(outcome.commandLine)},
                               {"timedOut", outcome.bTimedOut},  {"log", bFound ? "ToviImgMgr.txt" : ""},
                               {"verdict", Utf8(verdict.text)},  {"exitCode", verdict.nExit}};
        CopyLog(copyFolder, bFound ? log : std::wstring(), line.dump());
    }
    // The process exits with the verdict's code, whether or not the copy succeeded.
    return verdict.nExit;
}
}
