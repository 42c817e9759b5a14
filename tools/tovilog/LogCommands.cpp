/*
 * Implements the log-reading commands: path, decode, show, summary, check and fleet, each parsing
 * its own arguments and returning the process exit code, 2 for bad arguments through BadArguments.
 * Every reader goes through StreamLog, which opens the file with sharing, reads it in 1 MB chunks
 * into one static buffer, lets CLogStream::Start judge the first chunk and then hands on each
 * chunk. ReadLogLines and FleetFile turn chunks into lines through CLogStream::Feed and End.
 * SummariseLog and FleetFile pass those lines to a CLogSummary between Begin and Finish, and
 * CRunVerdict judges the result. Output goes to the console or to files through CreateOutput and
 * WriteBytes, batched to about 64 KB.
 */
#include "LogCommands.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "LineFilter.h"
#include "LogFile.h"
#include "FleetReport.h"
#include "LogSummary.h"
#include "RunVerdict.h"
#include "SummaryJson.h"
#include "ToolConsole.h"
#include "diroduzuvevo/DiroDuzUvevo.h"
#include "platform/Handles.h"

namespace
{
// The log's file name, joined to the current user's log folder in DefaultLogPath and to the system
// profile's log folder in SystemAccountLogPath.
const wchar_t kLogName[] = L"ToviImgMgr.txt";
// Size of each read, and of the static buffer. A file smaller than this arrives in one read, which
// StreamLog passes on to Start as bWholeFile.
const size_t kChunkBytes = 1 << 20;
// Output is written in pieces of about this size.
const size_t kOutputBytes = 64 * 1024;

// StreamLog's outcome. LOG_UNREADABLE covers a folder and failed opens or reads. LOG_NOT_A_LOG
// means the first bytes failed Start. Fleet files each under its own problem label.
enum LogRead
{
    LOG_READ,
    LOG_UNREADABLE,
    LOG_NOT_A_LOG
};

void WarnAboutTheEnd(const std::wstring& path, const CLogStream& stream);
bool ReadLogLines(const std::wstring& path, CLogStream* pStream, const std::function<void(const std::string&)>& onLine);

// Expects bare "\n" line breaks and turns each one into "\r\n", so "a\nb" becomes "a\r\nb". A "\r"
// already standing before "\n" is kept, so the result would hold "\r\r\n". The reserve allows one
// extra byte per sixteen.
std::string Crlf(const std::string& text)
{
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// Begin waits for the first line because Start, run inside StreamLog, resets the stream and only
// then sets Scrambled and HasHeader. The second Begin covers a log that yields no line, so Begin
// runs exactly once either way. On false the reason has already been printed.
bool SummariseLog(const std::wstring& path, CLogSummary* pSummary)
{
    CLogStream stream;
    bool bBegun = false;
    if (!ReadLogLines(path, &stream, [&](const std::string& line) {
            if (!bBegun)
                pSummary->Begin(stream.Scrambled(), stream.HasHeader()), bBegun = true;
            pSummary->AddLine(line);
        }))
        return false;
    if (!bBegun)
        pSummary->Begin(stream.Scrambled(), stream.HasHeader());
    pSummary->Finish(stream.CutShort());
    return true;
}

// Every argument error ends the process with exit code 2 and the same hint appended.
int BadArguments(const std::wstring& message)
{
    CToolConsole::Error(message + L" (tovilog help shows the commands)");
    return 2;
}

// INVALID_FILE_ATTRIBUTES has every bit set, so it is tested first; otherwise a missing path would
// count as a folder.
bool IsFolder(const std::wstring& path)
{
    DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads a log a chunk at a time, shared with the program that may still be
// writing it: the first bytes decide whether it is a log, then every chunk
// goes to onChunk. Memory stays the same whatever the file's size.
LogRead StreamLog(const std::wstring& path, CLogStream* pStream, const std::function<void(const char*, size_t)>& onChunk,
                  std::wstring* pError, DWORD* pdwError = nullptr)
{
    // Opening a folder fails with "Access denied", which sends people looking
    // for a rights problem.
    if (IsFolder(path))
    {
        *pError = path + L" is a folder, not a log file";
        return LOG_UNREADABLE;
    }
    // The sharing flags let the log be read while the program still holds it open for writing, or
    // renames or deletes it.
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
    {
        DWORD dwError = ::GetLastError();
        if (pdwError)
            *pdwError = dwError;
        *pError = L"cannot open " + path + L" (" + CToolConsole::ErrorText(dwError) + L")";
        return LOG_UNREADABLE;
    }
    // One buffer for every log the process reads: a fleet reads thousands.
    static std::vector<char> buffer(kChunkBytes);
    bool bFirst = true;
    for (;;)
    {
        DWORD dwRead = 0;
        if (!::ReadFile(file.get(), buffer.data(), (DWORD)buffer.size(), &dwRead, nullptr))
        {
            DWORD dwError = ::GetLastError();
            if (pdwError)
                *pdwError = dwError;
            *pError = L"cannot read " + path + L" (" + CToolConsole::ErrorText(dwError) + L")";
            return LOG_UNREADABLE;
        }
        if (bFirst)
        {
            bFirst = false;
            // The probe is at most kProbeBytes of the first read. A read shorter than the buffer
            // means the whole file arrived at once. An empty file gives an empty probe, which
            // Start reports as EMPTY.
            const std::string probe(buffer.data(), std::min<size_t>(dwRead, CLogFile::kProbeBytes));
            if (!pStream->Start(probe, dwRead < buffer.size()))
            {
                *pError = pStream->GetKind() == CLogFile::EMPTY
                              ? path + L" is empty: there is no log in it"
                              : path + L" is not a trace log of the program, neither plain nor scrambled "
                                       L"(it starts with neither the log's header nor a trace line)";
                return LOG_NOT_A_LOG;
            }
        }
        // A zero-byte read marks the end of the file. It is tested after the first-chunk check so
        // that an empty file still reaches Start, and onChunk is never called with zero bytes.
        if (dwRead == 0)
            return LOG_READ;
        onChunk(buffer.data(), dwRead);
    }
}

// Reads a log line by line; reports why not, or warns when it is cut short.
bool ReadLogLines(const std::wstring& path, CLogStream* pStream, const std::function<void(const std::string&)>& onLine)
{
    // On failure StreamLog's message is printed and nothing more happens. On success End delivers
    // a last line that has no line break, and only then are the end-of-file warnings issued.
    std::wstring error;
    LogRead result = StreamLog(
        path, pStream, [&](const char* pBytes, size_t nCount) { pStream->Feed(pBytes, nCount, onLine); }, &error);
    if (result != LOG_READ)
    {
        CToolConsole::Error(error);
        return false;
    }
    pStream->End(onLine);
    WarnAboutTheEnd(path, *pStream);
    return true;
}

// Must run after End, which sets CutShort and counts a cut last line. With kMaxLine at 256 * 1024
// the message names 256 KB.
void WarnAboutTheEnd(const std::wstring& path, const CLogStream& stream)
{
    if (stream.CutShort())
        CToolConsole::Error(L"warning: " + path +
                            L" ends in the middle of a line: the file is cut short, what is there is read as it is");
    if (stream.LinesCut() > 0)
        CToolConsole::Error(L"warning: " + path + L" has " + std::to_wstring(stream.LinesCut()) +
                            L" line(s) longer than " + std::to_wstring(CLogStream::kMaxLine / 1024) +
                            L" KB: only their first " + std::to_wstring(CLogStream::kMaxLine / 1024) + L" KB are read");
}

// The part after the last "\" or "/", e.g. "a.txt" from "C:\logs\a.txt"; the whole path when there
// is no separator.
std::string FileName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return CToolConsole::ToAnsi(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// GetFullPathNameW returns the size it would need when the buffer is too small. In that case, or
// on failure (0), the path is used as given.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t sz[MAX_PATH * 2] = {};
    DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 2, sz, nullptr);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(sz) : path;
}

std::string Utf8(const std::string& ansi)
{
    return CToolConsole::AnsiToUtf8(ansi);
}

// Folders are refused first, because CREATE_ALWAYS on a folder fails with a less helpful error.
// CREATE_ALWAYS empties an existing file, and with no sharing nobody else can open it while it is
// being written.
bool CreateOutput(const std::wstring& path, CFileHandle* pFile)
{
    if (IsFolder(path))
    {
        CToolConsole::Error(path + L" is a folder: name the file to write");
        return false;
    }
    pFile->reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*pFile)
    {
        CToolConsole::Error(L"cannot create " + path + L" (" + CToolConsole::ErrorText(::GetLastError()) + L")");
        return false;
    }
    return true;
}

// Writes at most 1 MB per call and loops over partial writes. A write that reports zero bytes
// counts as a failure, so the loop cannot spin forever. The error is printed here.
bool WriteBytes(const CFileHandle& file, const std::wstring& path, const std::string& bytes)
{
    size_t offset = 0;
    while (offset < bytes.size())
    {
        DWORD dwWritten = 0;
        DWORD dwChunk = (DWORD)std::min<size_t>(bytes.size() - offset, 1 << 20);
        if (!::WriteFile(file.get(), bytes.data() + offset, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
        {
            CToolConsole::Error(L"cannot write " + path + L" (" + CToolConsole::ErrorText(::GetLastError()) + L")");
            return false;
        }
        offset += dwWritten;
    }
    return true;
}

// "name  12345 bytes  2026-12-10 13:23:22" or "name  (none)".
std::wstring DescribeFile(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return path + L"  (none)";
    // The size is rebuilt from its two 32-bit halves. The time shown is the last write, converted
    // to local time.
    ULONGLONG size = ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    FILETIME local = {};
    SYSTEMTIME time = {};
    ::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    ::FileTimeToSystemTime(&local, &time);
    wchar_t sz[64];
    _snwprintf(sz, 64, L"  %llu bytes  %04u-%02u-%02u %02u:%02u:%02u", size, time.wYear, time.wMonth, time.wDay,
               time.wHour, time.wMinute, time.wSecond);
    // _snwprintf leaves the text unterminated when it fills the buffer, so the last character is
    // forced to end it.
    sz[63] = L'\0';
    return path + sz;
}

// Tries the current user first and then the machine; the first root that has the value wins. The
// byte count leaves the zeroed buffer's last character free, so a value stored without a
// terminator still ends. A value that does not fit fails the query, and the next root is tried.
bool ReadUserOrMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pText)
{
    for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        CRegKey key;
        if (::RegOpenKeyExW(hRoot, pszKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
            continue;
        wchar_t sz[MAX_PATH] = {};
        DWORD cb = sizeof(sz) - sizeof(wchar_t);
        if (::RegQueryValueExW(key.get(), pszValue, nullptr, nullptr, reinterpret_cast<BYTE*>(sz), &cb) ==
            ERROR_SUCCESS)
        {
            *pText = sz;
            return true;
        }
    }
    return false;
}
}

namespace LogCommands
{
// Empty when TbdGetLogFolder returns false. An empty folder gives the bare file name, which is
// then relative to the current directory.
std::wstring DefaultLogPath()
{
    wchar_t szFolder[MAX_PATH] = {};
    if (!TbdGetLogFolder(szFolder))
        return std::wstring();
    std::wstring folder = szFolder;
    return folder.empty() ? std::wstring(kLogName) : folder + L"\\" + kLogName;
}

// The system account's application-data folder lies in its own profile under
// the system folder. A 32-bit program on 64-bit Windows names it System32,
// and the system redirects that to SysWOW64, for the program and for us.
std::wstring SystemAccountLogPath()
{
    wchar_t sz[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryW(sz, MAX_PATH);
    // Falls back to a fixed folder when GetSystemDirectoryW fails or would need a larger buffer.
    const std::wstring system = n > 0 && n < MAX_PATH ? std::wstring(sz, n) : std::wstring(L"C:\\Windows\\System32");
    return system + L"\\config\\systemprofile\\AppData\\Roaming\\Velmora\\Logs\\" + kLogName;
}

// Prints the live log, its _Saved and _BACKUP companions and the system account's log, each with
// its size and time or "(none)". Exits with 1 only when there is no log folder at all.
int Path(const std::vector<std::wstring>& args)
{
    if (!args.empty())
        return BadArguments(L"path takes no arguments");
    const std::wstring log = DefaultLogPath();
    if (log.empty())
    {
        CToolConsole::Error(L"the current user has no application-data folder for the log");
        return 1;
    }
    CToolConsole::Print(L"Log:     " + DescribeFile(log) + L"\r\n");
    CToolConsole::Print(L"Saved:   " + DescribeFile(log + L"_Saved") + L"  (the previous run's log)\r\n");
    CToolConsole::Print(L"Backup:  " + DescribeFile(log + L"_BACKUP") + L"  (the log as it was at the size limit)\r\n");
    CToolConsole::Print(L"System:  " + DescribeFile(SystemAccountLogPath()) +
                        L"  (runs as the system account, as deployment tools start them)\r\n");
    std::wstring configured;
    if (ReadUserOrMachineString(L"Software\\DiroDuzUvevo\\ToviImgMgr", L"OutputFileName", &configured) &&
        !configured.empty())
        CToolConsole::Print(L"Note:    \"OutputFileName\" = " + configured +
                            L" moves the live log there (the _Saved copy stays beside the path above)\r\n");
    return 0;
}

// With one argument the plain text goes to the console, with two into OUT. Full paths are compared
// case-insensitively, so "log.txt" and ".\LOG.TXT" count as the same file. CREATE_ALWAYS would
// otherwise empty the log before it is read.
int Decode(const std::vector<std::wstring>& args)
{
    if (args.empty() || args.size() > 2)
        return BadArguments(L"decode needs LOG and optionally OUT");
    if (args.size() == 2 && ::lstrcmpiW(FullPath(args[0]).c_str(), FullPath(args[1]).c_str()) == 0)
        return BadArguments(L"OUT must not be the log itself");
    // The output file is made only once the input is known to be a log.
    CFileHandle out;
    bool bWriteFailed = false;
    CLogStream stream;
    std::wstring error;
    LogRead result = StreamLog(
        args[0], &stream,
        [&](const char* pBytes, size_t nCount) {
            // Feed is run only for its unscrambled chunk and for the last two bytes, which End
            // needs for its cut-short check; the lines themselves are dropped.
            stream.Feed(pBytes, nCount, [](const std::string&) {});
            const std::string& plain = stream.LastPlain();
            if (args.size() == 1)
                CToolConsole::Out(plain);
            else if (!bWriteFailed && !out && !CreateOutput(args[1], &out))
                bWriteFailed = true;
            if (args.size() == 2 && !bWriteFailed && !WriteBytes(out, args[1], plain))
                bWriteFailed = true;
        },
        &error);
    if (result != LOG_READ)
    {
        CToolConsole::Error(error);
        return 2;
    }
    if (args.size() == 2 && !out && !bWriteFailed && !CreateOutput(args[1], &out))
        bWriteFailed = true;
    // The line End hands over is dropped, because its bytes were already written as part of its
    // chunk; End is needed only for the cut-short warning.
    if (stream.GetKind() == CLogFile::LOG)
        stream.End([](const std::string&) {});
    WarnAboutTheEnd(args[0], stream);
    // Exit 1 when OUT could not be created or written; warnings alone still give 0.
    return bWriteFailed ? 1 : 0;
}

// Options and the one path may come in any order. --level, --thread and --grep take the next
// argument as their value. Without a path the default log is shown.
int Show(const std::vector<std::wstring>& args)
{
    std::wstring path;
    CLineFilter filter;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        // Tested before ++i takes the value, so a trailing option is reported instead of being
        // read past the end.
        bool bHasValue = i + 1 < args.size();
        if (arg == L"--level" || arg == L"--thread" || arg == L"--grep")
        {
            if (!bHasValue)
                return BadArguments(arg + L" needs a value");
            const std::string value = CToolConsole::ToAnsi(args[++i]);
            if (arg == L"--level" && !filter.SetLevels(value))
                return BadArguments(L"--level takes letters of the tags, separated by commas: E,i,h,t (and ?)");
            if (arg == L"--thread" && !filter.SetThread(value))
                return BadArguments(L"--thread takes a thread ID in hexadecimal, as the log writes it (0x0000002c)");
            if (arg == L"--grep")
                filter.SetGrep(value);
        }
        else if (arg == L"--no-scopes")
            filter.SetNoScopes(true);
        else if (arg.compare(0, 2, L"--") == 0)
            return BadArguments(L"unknown option " + arg);
        else if (path.empty())
            path = arg;
        else
            return BadArguments(L"show reads one log");
    }
    if (path.empty())
        path = DefaultLogPath();
    std::string out;
    CLogStream stream;
    bool bRead = ReadLogLines(path, &stream, [&](const std::string& line) {
        // Empty lines are dropped before the filter. Kept lines are batched and printed each time
        // about kOutputBytes have gathered.
        if (line.empty() || !filter.Passes(line))
            return;
        out += line + "\r\n";
        if (out.size() >= kOutputBytes)
            CToolConsole::Out(out), out.clear();
    });
    // Prints what is left. After a read error in mid-file that is the part read before it, yet the
    // exit code is 2.
    CToolConsole::Out(out);
    return bRead ? 0 : 2;
}

// --json prints the summary as JSON, converted to UTF-8 through Utf8. Otherwise the verdict text
// is printed first, then the summary text, with line breaks turned into "\r\n".
int Summary(const std::vector<std::wstring>& args)
{
    std::wstring path;
    bool bJson = false;
    for (const std::wstring& arg : args)
    {
        if (arg == L"--json")
            bJson = true;
        else if (arg.compare(0, 2, L"--") == 0)
            return BadArguments(L"unknown option " + arg);
        else if (path.empty())
            path = arg;
        else
            return BadArguments(L"summary reads one log");
    }
    if (path.empty())
        path = DefaultLogPath();
    CLogSummary summary;
    if (!SummariseLog(path, &summary))
        return 2;
    if (bJson)
    {
        CToolConsole::OutUtf8(SummaryToJson(summary, FileName(path), Utf8) + "\r\n");
        return 0;
    }
    CRunVerdict verdict;
    verdict.Judge(summary);
    CToolConsole::Out(Crlf(verdict.ToText(summary) + summary.ToText(FileName(path))));
    return 0;
}

int Check(const std::vector<std::wstring>& args)
{
    // Accepts at most one argument, and any argument starting with "--" counts as an option and is
    // refused.
    if (args.size() > 1 || (!args.empty() && args[0].compare(0, 2, L"--") == 0))
        return BadArguments(L"check reads one log and takes no options");
    const std::wstring path = args.empty() ? DefaultLogPath() : args[0];
    std::string oneLine;
    const int nExit = JudgeLog(path, &oneLine);
    // On CHECK_BAD_INPUT the reason has already been printed by ReadLogLines, so no verdict line
    // follows.
    if (nExit != CHECK_BAD_INPUT)
        CToolConsole::Out(Crlf(oneLine + "\n"));
    return nExit;
}

// Shared by Check. Returns CHECK_BAD_INPUT when the file cannot be summarised, otherwise
// CheckExitCode for the verdict.
int JudgeLog(const std::wstring& path, std::string* pOneLine)
{
    CLogSummary summary;
    if (!SummariseLog(path, &summary))
        return CHECK_BAD_INPUT;
    CRunVerdict verdict;
    verdict.Judge(summary);
    *pOneLine = verdict.OneLine();
    return CheckExitCode(verdict);
}

// One file of a fleet: its run, or why it gave none.
void FleetFile(const std::wstring& path, CFleetReport* pReport, const std::function<void(const FleetRun&)>& onRow)
{
    // The label is the name of the file's parent folder. For "C:\fleet\pc42\log.txt" the part
    // before the last separator is "C:\fleet\pc42", and FileName of that gives "pc42". A bare file
    // name gives an empty label.
    const std::string label = FileName(path.substr(0, path.find_last_of(L"\\/") == std::wstring::npos
                                                           ? 0
                                                           : path.find_last_of(L"\\/")));
    const std::string file = CToolConsole::ToAnsi(path);
    CLogStream stream;
    CLogSummary summary;
    bool bBegun = false;
    std::wstring error;
    DWORD dwError = 0;
    // Begins the summary on the first line, after Start has set Scrambled and HasHeader, as
    // SummariseLog does.
    auto onLine = [&](const std::string& line) {
        if (!bBegun)
            summary.Begin(stream.Scrambled(), stream.HasHeader()), bBegun = true;
        summary.AddLine(line);
    };
    LogRead result = StreamLog(
        path, &stream, [&](const char* pBytes, size_t nCount) { stream.Feed(pBytes, nCount, onLine); }, &error,
        &dwError);
    // The file is in its own column: the reason stays the same for every file, so it counts.
    if (result == LOG_UNREADABLE)
    {
        onRow(pReport->AddProblem(label, file, "unreadable",
                                  CToolConsole::ToAnsi(L"the file cannot be read: " + CToolConsole::ErrorText(dwError))));
        return;
    }
    if (result == LOG_NOT_A_LOG)
    {
        onRow(pReport->AddProblem(label, file, "not a log",
                                  stream.GetKind() == CLogFile::EMPTY ? "the file is empty"
                                                                      : "the file is no trace log of the program"));
        return;
    }
    // A readable log is completed just as SummariseLog completes one: the last line, Begin if no
    // line came, then Finish. onRow runs only when AddRun returns true.
    stream.End(onLine);
    if (!bBegun)
        summary.Begin(stream.Scrambled(), stream.HasHeader());
    summary.Finish(stream.CutShort());
    CRunVerdict verdict;
    verdict.Judge(summary);
    FleetRun run;
    if (pReport->AddRun(label, file, summary, verdict, &run))
        onRow(run);
}

// Every file under a folder, depth first; a folder that cannot be listed is reported.
void FleetFolder(const std::wstring& folder, CFleetReport* pReport, const std::function<void(const FleetRun&)>& onRow)
{
    // ERROR_FILE_NOT_FOUND means the listing found nothing, which is not reported. Any other error
    // becomes an "unreadable" row for the folder.
    WIN32_FIND_DATAW data = {};
    CFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find)
    {
        DWORD dwError = ::GetLastError();
        if (dwError != ERROR_FILE_NOT_FOUND)
            onRow(pReport->AddProblem(FileName(folder), CToolConsole::ToAnsi(folder), "unreadable",
                                      CToolConsole::ToAnsi(L"the folder cannot be listed: " +
                                                           CToolConsole::ErrorText(dwError))));
        return;
    }
    std::vector<std::wstring> files, folders;
    do
    {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : files).push_back(folder + L"\\" + name);
    } while (::FindNextFileW(find.get(), &data));
    // Sorting fixes the order whatever order the file system lists in. A folder's files come
    // before its subfolders, and each subfolder is walked to its end before the next.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::wstring& file : files)
        FleetFile(file, pReport, onRow);
    for (const std::wstring& sub : folders)
        FleetFolder(sub, pReport, onRow);
}

// Parses options and paths, checks that every path exists, and creates the CSV and JSONL files
// before any log is read, so a bad output path fails at once with 1. It then streams rows to those
// files, writes the HTML from the whole report at the end, and prints the console text last.
int Fleet(const std::vector<std::wstring>& args)
{
    std::vector<std::wstring> paths;
    std::wstring csvPath, jsonlPath, htmlPath;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        if (arg == L"--csv" || arg == L"--jsonl" || arg == L"--html")
        {
            if (i + 1 >= args.size())
                return BadArguments(arg + L" needs a FILE");
            (arg == L"--csv" ? csvPath : arg == L"--jsonl" ? jsonlPath : htmlPath) = args[++i];
        }
        else if (arg.compare(0, 2, L"--") == 0)
            return BadArguments(L"unknown option " + arg);
        else
            paths.push_back(arg);
    }
    if (paths.empty())
        return BadArguments(L"fleet needs at least one PATH (a log or a folder of logs)");
    for (std::wstring& path : paths)
    {
        // Trailing separators are removed, but at least three characters stay, so "C:\" remains a
        // root while "D:\logs\" becomes "D:\logs". This keeps the "\*" pattern and the labels from
        // doubling or losing a name.
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
            path.pop_back();
        // Only "not found" errors reject a path. Others, such as access denied, let it through, to
        // be reported as unreadable by FleetFile or FleetFolder.
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
            (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND))
            return BadArguments(path + L" does not exist");
    }
    CFileHandle csv, jsonl;
    if ((!csvPath.empty() && !CreateOutput(csvPath, &csv)) || (!jsonlPath.empty() && !CreateOutput(jsonlPath, &jsonl)))
        return 1;
    // The byte order mark tells Excel the CSV is UTF-8.
    bool bWriteFailed = !csvPath.empty() && !WriteBytes(csv, csvPath, "\xEF\xBB\xBF" + CFleetReport::CsvHeader());
    CFleetReport report;
    // Rows are written in pieces of kOutputBytes, not a write each.
    std::string csvRows, jsonRows;
    // bAll writes whatever is buffered; otherwise a buffer is written only once it reaches
    // kOutputBytes. After the first failed write neither file is written again, and the buffer is
    // cleared either way.
    auto flush = [&](bool bAll) {
        if (!bWriteFailed && (bAll || csvRows.size() >= kOutputBytes) && !csvRows.empty())
            bWriteFailed = !WriteBytes(csv, csvPath, csvRows), csvRows.clear();
        if (!bWriteFailed && (bAll || jsonRows.size() >= kOutputBytes) && !jsonRows.empty())
            bWriteFailed = !WriteBytes(jsonl, jsonlPath, jsonRows), jsonRows.clear();
    };
    // Formats each row for every output that was asked for, then writes any buffer that has grown
    // large enough.
    auto onRow = [&](const FleetRun& run) {
        if (!csvPath.empty())
            csvRows += CFleetReport::CsvRow(run, Utf8);
        if (!jsonlPath.empty())
            jsonRows += CFleetReport::JsonLine(run, Utf8);
        flush(false);
    };
    for (const std::wstring& path : paths)
    {
        DWORD dwAttributes = ::GetFileAttributesW(path.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            FleetFolder(path, &report, onRow);
        else
            FleetFile(path, &report, onRow);
    }
    flush(true);
    if (!htmlPath.empty())
    {
        CFileHandle html;
        // The HTML needs the complete report, so it is written only now. When an earlier write has
        // already failed, the short-circuit skips creating it.
        bWriteFailed = bWriteFailed || !CreateOutput(htmlPath, &html) || !WriteBytes(html, htmlPath, report.Html(Utf8));
    }
    // The console summary is printed even when a file could not be written; the exit code then is
    // 1.
    CToolConsole::Out(Crlf(report.ConsoleText()));
    return bWriteFailed ? 1 : 0;
}
}
