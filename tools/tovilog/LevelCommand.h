#pragma once
// "tovilog level": writes the trace overrides of ToviImgMgr under the
// program key and signals every running ToviImgMgr of the session to read
// them again. Exit code: 0 done, 1 the system refused, 2 bad arguments.
#include <string>
#include <vector>

int LevelCommand(const std::vector<std::wstring>& args);
