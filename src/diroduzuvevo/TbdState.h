#pragma once
// The trace library's process-wide state (defined in TbdState.cpp). The
// library's own files share it; tests, benchmarks and test helper programs
// include this header to set enables and thresholds directly or to look at the
// open log. The program's other code uses only the calls of DiroDuzUvevo.h.
#include <windows.h>

#include "diroduzuvevo/DiroDuzUvevo.h"

extern bool btbdInitialized;
extern HANDLE hOutputFile;
extern HANDLE hAlterEvent;
extern const wchar_t* psProgramName;
extern wchar_t szLogFileName[MAX_PATH];
// Name of the alter event of the running start: another process that opens it
// and sets it makes the library read its registry settings again.
extern wchar_t szAlterEventName[MAX_PATH];
extern int nMaxLogSize;
extern int nTraceLevelFile;
extern int nTraceLevelDebug;
extern bool bClassEnabled[TBD_CLASS_COUNT];
extern bool OutputToFile;
extern bool OutputToDebug;
extern bool OutputThreadID;
extern bool OutputTickCount;
extern bool OutputDateTimeInHeader;
extern bool bEncryptLog;
extern LARGE_INTEGER liCounterFrequency;
extern const wchar_t* const psClassTypeNames[TBD_CLASS_COUNT];

// Tests watch the trace calls here: each message that passes the filter, with
// its class, level, format and finished text, on the tracing thread under the
// line lock. Null, the default, watches nothing. Returns the previous one.
typedef void (*TBD_LINE_OBSERVER)(int nClass, int nLevel, const wchar_t* psFormat, const wchar_t* psText);
TBD_LINE_OBSERVER TbdSetLineObserver(TBD_LINE_OBSERVER pfnObserver);
