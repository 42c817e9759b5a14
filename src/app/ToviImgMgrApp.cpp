/*
 * Starts the program's trace log, records the command line, and then either runs the agent
 * sequence when arguments were given or shows a box with the executable's four-part file version.
 * InitInstance returns FALSE on both paths, so the framework skips the message loop and goes on to
 * ExitInstance, which shuts the trace library down.
 */
#include "app/ToviImgMgrApp.h"

#include <commctrl.h>
#include <stdio.h>

#include "app/AgentMode.h"
#include "app/ProgramTraceConfig.h"
#include "diroduzuvevo/DiroDuzUvevo.h"
#include "platform/FileVersion.h"

CToviImgMgrApp theApp;

BOOL CToviImgMgrApp::InitInstance()
{
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);

    CWinApp::InitInstance();
    EnableControlContainer();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    StartLogging();
    // Written after StartLogging, so the line reaches the new log. An empty command line selects
    // the version box below.
    TbdPrintMessage(TBCT_INFO, 1, L"Command line options: %s", m_lpCmdLine);

    if (m_lpCmdLine[0] != L'\0')
        RunAgentMode();
    else
        ShowVersionBox();
    return FALSE;
}

int CToviImgMgrApp::ExitInstance()
{
    TbdShutdown();
    return CWinApp::ExitInstance();
}

void CToviImgMgrApp::StartLogging()
{
    const TbdConfig config = ProgramTraceConfig();
    // A log that cannot be started leaves every trace call a no-op; the run goes on.
    TbdStartLogging(&config);
}

void CToviImgMgrApp::ShowVersionBox()
{
    TbdPrintMessage(TBCT_INFO, 1, L"No command line options specified, application won't do anything");

    // Found by the system's module search, which starts in the program's folder.
    WORD parts[4];
    if (!ReadFileVersion(L"ToviImgMgr.exe", parts))
        return;
    wchar_t szText[MAX_PATH] = {};
    _snwprintf(szText, MAX_PATH - 1, L"ToviImgMgr %u.%u.%u.%u", (unsigned)parts[0], (unsigned)parts[1],
               (unsigned)parts[2], (unsigned)parts[3]);
    ::MessageBoxW(nullptr, szText, L"ToviImageManager", MB_OK);
}
