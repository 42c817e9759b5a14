#pragma once
// The trace configuration that the program's start-up hands to the trace
// library: the program's classes at threshold 1 (progress and errors, no
// detail), a log of at most 1000000 bytes, the registry's trace settings
// under HKEY_CURRENT_USER, and the program's own version in the log. The
// trace library's tests start it with this same record.
#include <wchar.h>

#include "diroduzuvevo/DiroDuzUvevo.h"

inline TbdConfig ProgramTraceConfig()
{
    TbdConfig config = {};
    config.nDefaultLevel = 1;
    config.bTraceAllFunctions = 1;
    config.bTraceAllMemory = 1;
    config.bTraceInfo = 1;
    config.bTraceRead = 0;
    config.nLogSizeLimit = 1000000;
    config.hRootKey = HKEY_CURRENT_USER;
    config.bLogOwnVersion = 1;
    wcscpy_s(config.szModuleName, L"ToviImgMgr");
    return config;
}
