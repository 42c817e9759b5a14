#pragma once
// "tovilog run": what a deployment tool starts in place of the program. It
// runs the ToviImgMgr.exe beside tovilog with the given switches, waits for it
// (within a time limit), reads the log this run wrote, prints its verdict,
// copies the log and the verdict under the machine's name when asked, and
// exits with the verdict's code.
#include <string>
#include <vector>

#include "RunVerdict.h"

namespace DeploymentRun
{
// Exit codes of the run itself, before there is a log to judge.
const int kExitProgramMissing = 1;  // no ToviImgMgr.exe beside tovilog, or it cannot be started
const int kExitBadArguments = 2;
// A run ended at the time limit, or without a log of its own, is incomplete.
const int kExitIncomplete = CHECK_INCOMPLETE;

// The time limit when --timeout is not given: an agent run with -DOWNLOADALL
// pauses 30 s per image folder, so a long one takes some ten minutes.
const unsigned kDefaultTimeoutSeconds = 1800;

struct Verdict
{
    std::wstring text;  // one line, for the console and the JSON line
    int nExit;          // the process's exit code
};

// The verdict of a run's log, as "tovilog check" gives it, and of a run that
// left none (an empty path).
Verdict VerdictOf(const std::wstring& logPath, bool bTimedOut);

// tovilog run [--log-copy FOLDER] [--timeout SECONDS] -- SWITCHES...
int Run(const std::vector<std::wstring>& args);
}
