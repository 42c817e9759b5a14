// tovilog: reads, decodes and summarises the trace logs of ToviImgMgr, and
// changes the trace level of a running ToviImgMgr.
#include <windows.h>

#include <string>
#include <vector>

#include "DeploymentRun.h"
#include "LevelCommand.h"
#include "LogCommands.h"
#include "ToolConsole.h"
#include "platform/FileVersion.h"

namespace
{
const wchar_t kUsage[] =
    L"Usage: tovilog <command> [arguments]\r\n"
    L"\r\n"
    L"  path                       where the current user's log lives, with its _Saved and _BACKUP copies\r\n"
    L"  decode LOG [OUT]           the plain text of a log, scrambled or not (to OUT, else to the output)\r\n"
    L"  show [LOG] [--level E,i,h,t] [--thread ID] [--grep TEXT] [--no-scopes]\r\n"
    L"                             the log's lines, filtered by their fields\r\n"
    L"  summary [LOG] [--json]     one run's verdict (outcome, reason, advice, the modem before, the folder\r\n"
    L"                             it was left on), then its story: command line, mode, decisions,\r\n"
    L"                             operations, errors, timed operations, length, whether it ended normally\r\n"
    L"  check [LOG]                the verdict in one line, and an exit code from it (below)\r\n"
    L"  fleet PATH... [--csv FILE] [--jsonl FILE] [--html FILE]\r\n"
    L"                             the verdicts of every log under the files and folders (recursively):\r\n"
    L"                             counts by outcome, reason and folder left on, and the notebooks that need\r\n"
    L"                             attention; a run is labelled with the name of its log's folder\r\n"
    L"  level LEVEL [--file | --debug] [--class NAME=on|off]... [--machine]\r\n"
    L"                             writes trace overrides for ToviImgMgr and signals every running one\r\n"
    L"  level --reset [--machine]  removes the values that level writes, and signals again\r\n"
    L"  run [--log-copy FOLDER] [--timeout SECONDS] -- SWITCHES...\r\n"
    L"                             runs the ToviImgMgr.exe beside tovilog with SWITCHES, prints the verdict of\r\n"
    L"                             its log, copies log and verdict to FOLDER\\<machine>, exits with check's\r\n"
    L"                             codes (1 also: no program to run); the run is ended after SECONDS (1800)\r\n"
    L"  --version                  the tool's version\r\n"
    L"\r\n"
    L"LOG defaults to the current user's log. LEVEL: TBDOL_TRACE, TBDOL_INFORMATION, TBDOL_ERROR,\r\n"
    L"TBDOL_NONE (or trace, info, error, none, 0..3). NAME: TBDCT_ALL, TBDCT_ALL_FUNCTIONS,\r\n"
    L"TBDCT_ALL_MEMORY, TBCT_INFO, TBCT_READ.\r\n"
    L"Exit code: 0 done, 1 the system refused (the reason is printed), 2 bad arguments or input.\r\n"
    L"check exits with: 0 the run succeeded (done, or nothing to do), 1 it failed (or the log holds no agent\r\n"
    L"run), 2 bad arguments or a file that is no log, 3 it failed because the modem could not be reached\r\n"
    L"(run again later), 4 incomplete (no footer: killed, crashed or still running).\r\n";

// Asked for, the usage goes to the output; after a mistake, to the error
// output, so that nothing reaches a file or pipe that expected a result.
int Usage(const std::wstring& error)
{
    if (error.empty())
    {
        CToolConsole::Print(kUsage);
        return 0;
    }
    CToolConsole::Error(error + L"\r\n\r\n" + kUsage);
    return 2;
}
}

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage(L"no command given");
    const std::wstring command = args[0];
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    if (command == L"help" || command == L"-h" || command == L"--help" || command == L"/?")
        return Usage(L"");
    if (command == L"--version")
    {
        CToolConsole::Print(L"tovilog " + OwnFileVersionText() + L"\r\n");
        return 0;
    }
    if (command == L"path")
        return LogCommands::Path(rest);
    if (command == L"decode")
        return LogCommands::Decode(rest);
    if (command == L"show")
        return LogCommands::Show(rest);
    if (command == L"summary")
        return LogCommands::Summary(rest);
    if (command == L"check")
        return LogCommands::Check(rest);
    if (command == L"fleet")
        return LogCommands::Fleet(rest);
    if (command == L"level")
        return LevelCommand(rest);
    if (command == L"run")
        return DeploymentRun::Run(rest);
    return Usage(L"unknown command " + command);
}
