/*
 * Implements "tovilog level": it parses a trace level, class switches and threshold options, then
 * writes or removes the program's trace settings through CTraceLevelSettings. It reports what
 * changed and warns about current-user values that would override what was written. After a
 * successful write or removal, it signals every ToviImgMgr running in this session through its
 * alter event. The exit code is 2 for bad arguments, 1 when the settings fail, and otherwise the
 * signalling result.
 */
#include "LevelCommand.h"

#include <windows.h>

#include "AlterEvents.h"
#include "ToolConsole.h"
#include "TraceLevelSettings.h"

namespace
{
const wchar_t kProgramUpper[] = L"TOVIIMGMGR";

int BadArguments(const std::wstring& message)
{
    CToolConsole::Error(message + L" (tovilog help shows the commands)");
    // Exit code 2 for any argument error, the same code tovilog run uses.
    return 2;
}

std::wstring Joined(const std::vector<std::wstring>& items)
{
    std::wstring text;
    for (const std::wstring& item : items)
        text += (text.empty() ? L"" : L", ") + item;
    return text;
}

// Sets the alter event of every running ToviImgMgr of this session.
int SignalRunningPrograms()
{
    std::vector<std::wstring> names;
    std::wstring error;
    // A failed lookup returns 1 before anything is signalled. An empty list is success, since the
    // settings are already stored for the next start.
    if (!CAlterEvents::Find(kProgramUpper, &names, &error))
    {
        CToolConsole::Error(L"cannot look for running programs: " + error);
        return 1;
    }
    if (names.empty())
    {
        CToolConsole::Print(L"No ToviImgMgr is running in this session; the settings apply at its next start.\r\n");
        return 0;
    }
    // One failed signal does not stop the others. Each is reported, and the exit code becomes 1 if
    // any failed.
    int nExit = 0;
    for (const std::wstring& name : names)
    {
        DWORD dwError = 0;
        if (CAlterEvents::Signal(name, &dwError))
            CToolConsole::Print(L"Signalled " + name + L"\r\n");
        else
        {
            CToolConsole::Error(L"cannot signal " + name + L" (" + CToolConsole::ErrorText(dwError) + L")");
            nExit = 1;
        }
    }
    return nExit;
}

}

int LevelCommand(const std::vector<std::wstring>& args)
{
    bool bReset = false, bMachine = false, bFile = false, bDebug = false;
    std::wstring levelName;
    std::vector<CTraceLevelSettings::ClassSetting> classes;
    // Options may come in any order and --class may repeat. The first word that is not an option
    // is the level, and a second one is rejected.
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        if (arg == L"--reset")
            bReset = true;
        else if (arg == L"--machine")
            bMachine = true;
        else if (arg == L"--file")
            bFile = true;
        else if (arg == L"--debug")
            bDebug = true;
        else if (arg == L"--class")
        {
            CTraceLevelSettings::ClassSetting setting;
            // The ++i inside the condition runs only when a value exists, so a trailing --class is
            // rejected without reading past the end.
            if (i + 1 >= args.size() || !CTraceLevelSettings::ParseClass(args[++i], &setting))
                return BadArguments(L"--class takes NAME=on or NAME=off, NAME one of TBDCT_ALL, TBDCT_ALL_FUNCTIONS, "
                             L"TBDCT_ALL_MEMORY, TBCT_INFO, TBCT_READ");
            classes.push_back(setting);
        }
        else if (arg.compare(0, 2, L"--") == 0)
            return BadArguments(L"unknown option " + arg);
        else if (levelName.empty())
        {
            if (!CTraceLevelSettings::ParseLevel(arg, &levelName))
                return BadArguments(L"unknown level " + arg + L": use TBDOL_TRACE, TBDOL_INFORMATION, TBDOL_ERROR or "
                             L"TBDOL_NONE");
        }
        else
            return BadArguments(L"level takes one LEVEL");
    }
    // Neither flag means BOTH thresholds. Each flag limits the write to one threshold.
    if (bFile && bDebug)
        return BadArguments(L"--file and --debug exclude each other (without either, both thresholds are set)");

    // --machine chooses which settings location CTraceLevelSettings uses. Where() names it in the
    // messages below.
    CTraceLevelSettings settings(bMachine);
    std::wstring error;
    if (bReset)
    {
        // Only --machine may come with --reset. Any level, class or threshold flag is an argument
        // error.
        if (!levelName.empty() || !classes.empty() || bFile || bDebug)
            return BadArguments(L"--reset takes no level and no classes");
        std::vector<std::wstring> removed;
        if (!settings.Remove(&removed, &error))
        {
            CToolConsole::Error(error);
            return 1;
        }
        CToolConsole::Print(removed.empty() ? L"Nothing to remove under " + settings.Where() + L"\r\n"
                                            : L"Removed from " + settings.Where() + L": " + Joined(removed) + L"\r\n");
        // Even after a removal, running programs are signalled. The note that follows explains
        // what that does and does not change.
        int nExit = SignalRunningPrograms();
        CToolConsole::Print(L"A running program keeps the levels it has now: a removed value changes nothing when it "
                            L"reads its settings again, only its next start goes back to the defaults.\r\n");
        return nExit;
    }
    // A threshold flag alone writes nothing, so at least a level or one class is required.
    if (levelName.empty() && classes.empty())
        return BadArguments(L"level needs LEVEL, --class or --reset");

    CTraceLevelSettings::Threshold threshold =
        bFile ? CTraceLevelSettings::FILE_ONLY : (bDebug ? CTraceLevelSettings::DEBUG_ONLY : CTraceLevelSettings::BOTH);
    if (!settings.Write(levelName, threshold, classes, &error))
    {
        CToolConsole::Error(error);
        return 1;
    }
    std::vector<std::wstring> written;
    if (!levelName.empty())
    {
        // The listed values follow the threshold. FILE_ONLY lists only TraceLevelFile, DEBUG_ONLY
        // only TraceLevelDebug, and BOTH lists both.
        if (threshold != CTraceLevelSettings::DEBUG_ONLY)
            written.push_back(L"TraceLevelFile = " + levelName);
        if (threshold != CTraceLevelSettings::FILE_ONLY)
            written.push_back(L"TraceLevelDebug = " + levelName);
    }
    for (const CTraceLevelSettings::ClassSetting& setting : classes)
        written.push_back(setting.name + (setting.bEnabled ? L" = 1" : L" = 0"));
    CToolConsole::Print(L"Wrote " + settings.Where() + L": " + Joined(written) + L"\r\n");
    std::vector<std::wstring> shadowing = settings.ShadowingUserValues(levelName, threshold, classes);
    // This goes out as a warning on the error output. The exit code below still comes only from
    // signalling.
    if (!shadowing.empty())
        CToolConsole::Error(L"warning: HKEY_CURRENT_USER\\" + std::wstring(CTraceLevelSettings::ProgramKey) +
                            L" also holds " + Joined(shadowing) + L", which the program reads first");
    return SignalRunningPrograms();
}
