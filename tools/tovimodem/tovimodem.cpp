// tovimodem: what the modem stores and runs, from the command line, through
// the program's own binding of ToviApi.dll and its own image store.
#include <windows.h>

#include <string>
#include <vector>

#include "ModemCommands.h"
#include "ModemSession.h"
#include "ToolConsole.h"
#include "platform/FileVersion.h"

namespace
{
// Printed for the help aliases. The exit codes listed match the enum in ModemSession.h, 0 through
// 5.
const wchar_t kUsage[] =
    L"Usage: tovimodem <command> [arguments]\r\n"
    L"\r\n"
    L"  list [--json]              the preference (the pair the modem runs after a reset) and the stored\r\n"
    L"                             modem and PRI images: slot, failure count, build ID, image ID, preferred,\r\n"
    L"                             running, and what the build ID decodes to\r\n"
    L"  info [--json] [--check-carrier-folder]\r\n"
    L"                             firmware information, revision, the host image store and its folders,\r\n"
    L"                             and whether the modem prefers its carrier folder's images\r\n"
    L"  select MODEM PRI           makes two stored images the preference and resets the modem\r\n"
    L"  delete IMAGE               deletes one stored image\r\n"
    L"  wait [--timeout SECONDS]   waits until the modem answers again (default 60 s)\r\n"
    L"  --help, --version\r\n"
    L"\r\n"
    L"An image is a build ID or a slot: MODEM and PRI take a slot number alone, IMAGE takes modem:SLOT\r\n"
    L"or pri:SLOT.\r\n"
    L"Exit code: 0 done, 1 not on the carrier's folder (with --check-carrier-folder), 2 bad arguments\r\n"
    L"or an image that is not stored, 3 the modem refused (the call and its code are printed), 4 ToviApi.dll\r\n"
    L"missing or incomplete, 5 wait timed out.\r\n";

std::wstring OwnVersion()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    WORD parts[4] = {};
    if (!ReadFileVersion(szPath, parts))
        return L"unknown";
    return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]) + L"." +
           std::to_wstring(parts[3]);
}
}

int wmain(int argc, wchar_t** argv)
{
    CToolConsole::SetToolName(L"tovimodem");
    // argv[0] is dropped, so args holds only what the user typed.
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
        return ModemCommands::BadArguments(L"no command given");
    const std::wstring command = args[0];
    // Each command handler gets the arguments after the command word and returns the process's
    // exit code.
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    // Help and version only print and return EXIT_DONE; neither opens a modem session nor loads
    // the library.
    if (command == L"help" || command == L"-h" || command == L"--help" || command == L"/?")
    {
        CToolConsole::Print(kUsage);
        return EXIT_DONE;
    }
    if (command == L"--version" || command == L"version")
    {
        CToolConsole::Print(L"tovimodem " + OwnVersion() + L"\r\n");
        return EXIT_DONE;
    }
    // Command words are compared exactly and case-sensitively, so "List" falls through to the
    // unknown-command case.
    if (command == L"list")
        return ModemCommands::List(rest);
    if (command == L"info")
        return ModemCommands::Info(rest);
    if (command == L"select")
        return ModemCommands::Select(rest);
    if (command == L"delete")
        return ModemCommands::Delete(rest);
    if (command == L"wait")
        return ModemCommands::Wait(rest);
    // An unrecognised command is reported through the same path as an empty command line.
    return ModemCommands::BadArguments(L"unknown command " + command);
}
