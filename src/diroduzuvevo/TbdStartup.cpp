// Starting and stopping the library: the log folder, TbdStartLogging,
// TbdInitialize and TbdShutdown.
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>

#include "diroduzuvevo/TbdInternal.h"
#include "diroduzuvevo/TbdLineLayout.h"

namespace
{
const wchar_t kDefaultProgramName[] = L"DiroDuzUvevo";
const wchar_t kDefaultLogName[] = L"DiroDuzUvevo.txt";
// The program key is this key, a backslash and the program name, as BuildNames puts them together.
const wchar_t kGeneralKey[] = L"Software\\DiroDuzUvevo";
const wchar_t kEncryptKey[] = L"Software\\Velmora Inc";
const wchar_t kLogName[] = L"ToviImgMgr.txt";
const wchar_t kLogProgramName[] = L"ToviImgMgr";

wchar_t szProgramNameBuffer[MAX_PATH] = L"";
// Lets ReleaseState delete the critical sections only when CreateLocks actually ran.
bool bLocksCreated = false;

// Each start begins from the library's defaults, so that a restart in the
// same process does not inherit the previous run's settings.
void ResetSettings(const wchar_t* psName, int nLogSizeLimit)
{
    CTbdLineBuffer(szProgramNameBuffer, MAX_PATH).Append(psName ? psName : kDefaultProgramName);
    psProgramName = szProgramNameBuffer;
    // A limit of zero or less falls back to 100000000 bytes. Both thresholds start at 3 until the
    // registry or TbdStartLogging changes them.
    nMaxLogSize = nLogSizeLimit > 0 ? nLogSizeLimit : 100000000;
    nTraceLevelFile = 3;
    nTraceLevelDebug = 3;
    OutputToFile = true;
    OutputToDebug = false;
    OutputThreadID = true;
    OutputTickCount = false;
    OutputDateTimeInHeader = true;
    bEncryptLog = false;
    btbdLogFileChosen = false;
    szLogFileName[0] = L'\0';
}

void BuildNames()
{
    CTbdLineBuffer(szTbdGeneralKey, MAX_PATH).Append(kGeneralKey);
    CTbdLineBuffer programKey(szTbdProgramKey, MAX_PATH);
    programKey.Append(kGeneralKey);
    programKey.Append(L"\\");
    programKey.Append(psProgramName);

    wchar_t szTick[16];
    // The tick count gives each start its own event name. For example, tick 5000 and program
    // ToviImgMgr give DiroDuzUvevo_AlterEvent_5000_TOVIIMGMGR.
    _snwprintf(szTick, 16, L"%u_", (unsigned)::GetTickCount());
    szTick[15] = L'\0';
    CTbdLineBuffer eventName(szAlterEventName, MAX_PATH);
    eventName.Append(L"DiroDuzUvevo_AlterEvent_");
    eventName.Append(szTick);
    // Only the program name part is uppercased; the prefix and the tick stay as written.
    size_t nNameStart = eventName.Length();
    eventName.Append(psProgramName);
    ::CharUpperBuffW(szAlterEventName + nNameStart, (DWORD)(eventName.Length() - nNameStart));
}

void CreateLocks()
{
    ::InitializeCriticalSection(&csTbdLine);
    ::InitializeCriticalSection(&csTbdFile);
    bLocksCreated = true;
}

// Releases whatever a start made, whether or not it completed.
void ReleaseState(bool bWriteFooter)
{
    // Cleared before anything is released, so later calls find the library stopped.
    btbdInitialized = false;
    if (hAlterEvent)
        ::CloseHandle(hAlterEvent);
    hAlterEvent = nullptr;
    if (bWriteFooter)
        TbdWriteFooter();
    // A start that failed before CreateLocks leaves no sections to delete.
    if (bLocksCreated)
    {
        ::DeleteCriticalSection(&csTbdFile);
        ::DeleteCriticalSection(&csTbdLine);
        bLocksCreated = false;
    }
    TbdCloseLogFile();
    TbdLeaveLogWriters();
}

// The output name as given, replaced by the program key's "OutputFileName";
// a name without a drive becomes a file in the program's folder.
bool ChooseLogFilePath(const wchar_t* psLogFile, std::wstring* pPath)
{
    // A null or empty name falls back to DiroDuzUvevo.txt. A non-empty OutputFileName in the
    // program key overrides either.
    std::wstring name = (psLogFile && *psLogFile) ? psLogFile : kDefaultLogName;
    wchar_t szFromRegistry[MAX_PATH];
    if (TbdReadRegistryString(szTbdProgramKey, L"OutputFileName", szFromRegistry, MAX_PATH) && szFromRegistry[0])
        name = szFromRegistry;

    std::wstring folder;
    // A name containing ":\\" counts as a full path. When the program folder is unknown, the bare
    // name is used as given. For example, "a.txt" with folder C:\P gives C:\P\a.txt.
    if (name.find(L":\\") != std::wstring::npos || !TbdProgramFolder(&folder))
        *pPath = name;
    else
        *pPath = folder + L"\\" + name;
    // A path that does not fit is a log that cannot be created: cutting it
    // would write somewhere nobody asked for.
    return pPath->size() < MAX_PATH;
}

// How a start treats the log it opens.
enum ELogStart
{
    LOG_FRESH,   // emptied: the previous run's log is in "_Saved" (or there was none)
    LOG_SHARED,  // another process writes it now: added to, no copy made
    LOG_KEPT     // the "_Saved" copy failed: added to, so the previous run's log stays
};

bool IsNonEmptyFile(const wchar_t* psPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return ::GetFileAttributesExW(psPath, GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeHigh || data.nFileSizeLow);
}

// Copies the previous run's log (psSavedCopyOf) to "_Saved" before the log is
// emptied. When the copy fails and emptying would destroy that log, the log
// is kept instead.
ELogStart SavePreviousLog(const std::wstring& path, const wchar_t* psSavedCopyOf, DWORD* pdwError)
{
    *pdwError = 0;
    // Null means no copy was asked for, as in TbdInitialize: the log is emptied.
    if (!psSavedCopyOf)
        return LOG_FRESH;
    std::wstring saved = std::wstring(psSavedCopyOf) + L"_Saved";
    TbdClearReadOnly(saved.c_str());
    // The read-only attribute is cleared first, and bFailIfExists is FALSE, so an older "_Saved"
    // is overwritten.
    if (::CopyFileW(psSavedCopyOf, saved.c_str(), FALSE))
        return LOG_FRESH;
    *pdwError = ::GetLastError();
    // The log is kept only when the failed copy was of the very file about to be opened and that
    // file holds data. Otherwise emptying loses nothing. The comparison ignores case.
    if (::lstrcmpiW(path.c_str(), psSavedCopyOf) == 0 && IsNonEmptyFile(psSavedCopyOf))
        return LOG_KEPT;
    return LOG_FRESH;
}

// Says in the new run's first lines why the log was not started afresh.
void ReportLogStart(ELogStart start, const wchar_t* psSavedCopyOf, DWORD dwError)
{
    if (start == LOG_SHARED)
        TbdPrintMessage(TBDCT_LAST, 1,
                        L"TBD : Another run is writing this log now: no \"_Saved\" copy is made and this run's lines "
                        L"are added to the log");
    else if (start == LOG_KEPT)
        TbdPrintMessage(TBDCT_LAST, 3,
                        L"TBD : The previous log could not be copied to \"%s_Saved\" (error %u): it is kept above "
                        L"this run's lines",
                        psSavedCopyOf, (unsigned)dwError);
}

bool OpenLogFile(const wchar_t* psLogFile, const wchar_t* psSavedCopyOf)
{
    TbdAssert(INVALID_HANDLE_VALUE == hOutputFile);
    std::wstring path;
    bool bPathFits = ChooseLogFilePath(psLogFile, &path);
    ELogStart start = LOG_FRESH;
    DWORD dwSaveError = 0;
    if (bPathFits)
    {
        CTbdLineBuffer(szLogFileName, MAX_PATH).Append(path.c_str());
        btbdLogFileChosen = true;
        bool bOthersLive = false;
        // The mark is held until TbdLeaveLogWriters in ReleaseState, so a later start by another
        // process sees this one. A failed join leaves bOthersLive false, and the start goes on as
        // if alone.
        TbdJoinLogWriters(path.c_str(), &bOthersLive);
        start = bOthersLive ? LOG_SHARED : SavePreviousLog(path, psSavedCopyOf, &dwSaveError);
    }
    // LOG_FRESH opens with CREATE_ALWAYS and empties the file; the other two starts keep its
    // contents.
    bool bOpened = bPathFits && TbdOpenLogFile(path.c_str(), start != LOG_FRESH);

    DWORD dwEncrypt = 0;
    // Read whether or not the file opened, and from HKEY_CURRENT_USER only. A value of exactly 1
    // turns scrambling on and any other value turns it off. A missing value leaves the reset's
    // off.
    if (TbdReadRegistryDwordFrom(HKEY_CURRENT_USER, kEncryptKey, L"enable encrypt", &dwEncrypt))
        bEncryptLog = dwEncrypt == 1;
    if (!bOpened)
        return false;
    // The header goes first, so the reason for a shared or kept log stands right below it.
    TbdWriteHeader();
    ReportLogStart(start, psSavedCopyOf, dwSaveError);
    return true;
}

bool StartInitialized(const wchar_t* psLogFile, const wchar_t* psSavedCopyOf)
{
    BuildNames();
    CreateLocks();
    TbdAssert(0 == hAlterEvent);
    // Auto-reset and unsignalled at first: each signal from outside triggers one re-read at the
    // next poll.
    hAlterEvent = ::CreateEventW(nullptr, FALSE, FALSE, szAlterEventName);
    btbdInitialized = hAlterEvent != nullptr;
    if (!btbdInitialized)
        return false;

    // All classes start disabled; only registry values or TbdStartLogging's record enable them.
    for (int nClass = 0; nClass < TBD_CLASS_COUNT; ++nClass)
        bClassEnabled[nClass] = false;
    TbdApplyRegistryOverrides();

    // With file output off, the start succeeds without a log file. A log that cannot be opened
    // fails the whole start.
    if (OutputToFile && !OpenLogFile(psLogFile, psSavedCopyOf))
        btbdInitialized = false;
    return btbdInitialized;
}

bool AppDataFolder(int nFolder, wchar_t* psPath)
{
    psPath[0] = L'\0';
    // An empty path counts as failure even when the call succeeds.
    return SUCCEEDED(::SHGetFolderPathW(nullptr, nFolder, nullptr, SHGFP_TYPE_DEFAULT, psPath)) && psPath[0];
}

DWORD SystemMajorVersion()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL bRead = ::GetVersionExW(&info);
#pragma GCC diagnostic pop
    // 0 stands for failure, and TbdGetLogFolder then reports no folder.
    return bRead ? info.dwMajorVersion : 0;
}

TbdConfig DefaultConfig()
{
    TbdConfig config = {};
    // Used when TbdStartLogging gets null: threshold 3, the memory class off, the own version
    // logged.
    config.nDefaultLevel = 3;
    config.bTraceAllFunctions = 1;
    config.bTraceAllMemory = 0;
    config.bTraceInfo = 1;
    config.bTraceRead = 0;
    config.nLogSizeLimit = 1000000;
    config.hRootKey = nullptr;
    config.bLogOwnVersion = 1;
    return config;
}

// Refused with a failed-check line when the library has not started. Each change is itself traced
// at level 1.
void SetClassFromRecord(int nClass, BYTE bEnable)
{
    if (!btbdInitialized)
    {
        TbdAssert(btbdInitialized);
        return;
    }
    TbdPollAlterEvent();
    bClassEnabled[nClass] = bEnable != 0;
    TbdPrintMessage(TBCT_INFO, 1, L"TBD : Class enable state change: %s = %s", psClassTypeNames[nClass],
                    bEnable ? L"true" : L"false");
}

void LogVersion(const TbdConfig& config)
{
    // bLogOwnVersion logs the running module's version. Otherwise the named module is tried as
    // given, then in the program's folder.
    if (config.bLogOwnVersion)
    {
        TbdLogModuleVersion(nullptr);
        return;
    }
    if (TbdLogLibraryVersion(config.szModuleName))
        return;
    wchar_t szFolder[MAX_PATH];
    if (!TbdGetExeFolder(szFolder))
        return;
    std::wstring path = std::wstring(szFolder) + L"\\" + config.szModuleName;
    TbdLogLibraryVersion(path.c_str());
}
}

bool TbdGetLogFolder(wchar_t* psFolder)
{
    if (!psFolder)
        return false;
    psFolder[0] = L'\0';
    DWORD dwMajor = SystemMajorVersion();
    if (dwMajor == 0)
        return false;
    // On major version 4 and below the folder is empty but the call succeeds. The log then goes by
    // its bare name, which ChooseLogFilePath places in the program's folder.
    if (dwMajor <= 4)
        return true;

    wchar_t szPath[MAX_PATH];
    // The user's application data folder first, the common one when that cannot be had.
    if (!AppDataFolder(CSIDL_APPDATA, szPath) && !AppDataFolder(CSIDL_COMMON_APPDATA, szPath))
        return false;
    if (!::PathAppendW(szPath, L"Velmora"))
        return false;
    ::CreateDirectoryW(szPath, nullptr);
    if (!::PathAppendW(szPath, L"Logs"))
        return false;
    if (!::CreateDirectoryW(szPath, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    CTbdLineBuffer(psFolder, MAX_PATH).Append(szPath);
    return true;
}

bool TbdInitialize(const wchar_t* pszLogFile, int nLogSizeLimit, const wchar_t* pszProgramName)
{
    return TbdInitializeLog(pszLogFile, nLogSizeLimit, pszProgramName, nullptr);
}

bool TbdInitializeLog(const wchar_t* pszLogFile, int nLogSizeLimit, const wchar_t* pszProgramName,
                      const wchar_t* pszSavedCopyOf)
{
    // A second start while running keeps the first start's settings and reports success.
    if (btbdInitialized)
        return true;
    ResetSettings(pszProgramName, nLogSizeLimit);

    // Without a performance counter nothing else is set up. The counter's frequency is kept for
    // timing.
    btbdInitialized = ::QueryPerformanceFrequency(&liCounterFrequency) != FALSE;
    if (btbdInitialized)
        StartInitialized(pszLogFile, pszSavedCopyOf);

    TbdAssert(btbdInitialized);
    if (!btbdInitialized)
    {
        // Releases what the partial start made, with no footer.
        ReleaseState(false);
        return false;
    }
    return true;
}

void TbdShutdown()
{
    if (!btbdInitialized)
        return;
    ReleaseState(true);
}

bool TbdStartLogging(const TbdConfig* pConfig)
{
    TbdConfig config = pConfig ? *pConfig : DefaultConfig();
    // Forces a terminator, so an unterminated module name from the caller stays within its buffer.
    config.szModuleName[MAX_PATH - 1] = L'\0';

    wchar_t szLogPath[MAX_PATH];
    // The log is ToviImgMgr.txt in the log folder; with no folder, or a path that does not fit,
    // nothing starts.
    if (!TbdGetLogFolder(szLogPath) || !::PathAppendW(szLogPath, kLogName))
        return false;
    // The previous run's log is copied to "_Saved" as the log is opened,
    // once it is known that no other run writes it now.
    TbdInitializeLog(szLogPath, (int)config.nLogSizeLimit, kLogProgramName, szLogPath);

    TbdPrintMessage(TBCT_INFO, 1, L"Default logging level:");
    SetClassFromRecord(TBDCT_ALL_FUNCTIONS, config.bTraceAllFunctions);
    SetClassFromRecord(TBDCT_ALL_MEMORY, config.bTraceAllMemory);
    SetClassFromRecord(TBCT_INFO, config.bTraceInfo);
    SetClassFromRecord(TBCT_READ, config.bTraceRead);
    if (btbdInitialized)
    {
        TbdPollAlterEvent();
        // The record's threshold replaces the start's 3 only when the library is running.
        nTraceLevelFile = config.nDefaultLevel;
        nTraceLevelDebug = config.nDefaultLevel;
    }
    // Applied again after the record, so registry values still win over the record's classes and
    // threshold.
    TbdApplyRegistryOverrides();
    LogVersion(config);
    return true;
}
