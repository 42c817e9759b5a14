#pragma once
// The commands that read a log: decode, show, summary and check. Each
// returns the process's exit code: 0 done, 1 the output could not be
// written, 2 bad input; check has codes of its own (CheckExitCode).
#include <string>
#include <vector>

namespace LogCommands
{
int Decode(const std::vector<std::wstring>& args);
int Show(const std::vector<std::wstring>& args);
int Summary(const std::vector<std::wstring>& args);
// The verdict in one line, and an exit code from it (CheckExitCode).
int Check(const std::vector<std::wstring>& args);
// The verdict of one log in one line, and check's exit code for it (the
// reason printed, and CHECK_BAD_INPUT, when the file is no log).
int JudgeLog(const std::wstring& path, std::string* pOneLine);
// The verdicts of every log under the given files and folders.
int Fleet(const std::vector<std::wstring>& args);
// The current user's log, as "path" prints it; empty when there is none.
std::wstring DefaultLogPath();
int Path(const std::vector<std::wstring>& args);
}
