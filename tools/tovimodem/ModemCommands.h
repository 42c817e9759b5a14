#pragma once
// The commands of tovimodem. Each takes the arguments after its name and
// returns the process's exit code (ModemSession.h).
#include <string>
#include <vector>

namespace ModemCommands
{
int List(const std::vector<std::wstring>& args);
int Info(const std::vector<std::wstring>& args);
int Select(const std::vector<std::wstring>& args);
int Delete(const std::vector<std::wstring>& args);
int Wait(const std::vector<std::wstring>& args);
// The message, then a pointer to the usage; EXIT_BAD_ARGUMENTS.
int BadArguments(const std::wstring& message);
}
