// Every live writer of a log keeps a named mutex of that log open for its
// whole life. A start that finds the mutex already there knows that another
// process (a second run, or the window while an agent run starts) is writing
// the log now: it must not copy the live log over "_Saved" nor empty it.
#include <stdio.h>

#include "diroduzuvevo/TbdInternal.h"
#include "platform/Handles.h"

namespace
{
CHandle hLogWriterMark;

// One name per log file, whatever the case of its path: named objects allow
// no backslash and are at most MAX_PATH long, so the path goes in as a hash.
std::wstring WriterMarkName(const wchar_t* psLogPath, const wchar_t* psNamespace)
{
    std::wstring path(psLogPath);
    if (!path.empty())
        ::CharUpperBuffW(&path[0], (DWORD)path.size());
    unsigned long long hash = 14695981039346656037ull;
    for (wchar_t ch : path)
    {
        hash ^= (unsigned long long)ch;
        hash *= 1099511628211ull;
    }
    wchar_t szName[80];
    _snwprintf(szName, 80, L"%sDiroDuzUvevo_LogWriter_%016llx", psNamespace, hash);
    szName[79] = L'\0';
    return szName;
}
}

bool TbdJoinLogWriters(const wchar_t* psLogPath, bool* pbOthersLive)
{
    *pbOthersLive = false;
    hLogWriterMark.reset();
    // The global namespace also finds a writer in another session; where it
    // may not be used, the session's own still finds the common case.
    for (const wchar_t* psNamespace : {L"Global\\", L""})
    {
        hLogWriterMark.reset(::CreateMutexW(nullptr, FALSE, WriterMarkName(psLogPath, psNamespace).c_str()));
        if (hLogWriterMark)
        {
            *pbOthersLive = ::GetLastError() == ERROR_ALREADY_EXISTS;
            return true;
        }
    }
    return false;
}

void TbdLeaveLogWriters()
{
    hLogWriterMark.reset();
}
