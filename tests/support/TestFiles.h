#pragma once
// Files and texts as tests see them: raw bytes on disk, paths of the test's
// own in the temporary folder, and the ANSI bytes a log file holds.
#include <string>

// The file's bytes as they are on disk; empty when it can not be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// A path in the temporary folder that holds this process's ID.
std::wstring TestTempPath(const std::wstring& name);
// A line's bytes as the log file holds them (the system's ANSI code page).
std::string AnsiBytes(const std::wstring& text);
