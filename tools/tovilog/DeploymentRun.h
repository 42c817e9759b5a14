#pragma once
// "tovilog run": what a deployment tool starts in place of the program. It
// runs the ToviImgMgr.exe beside tovilog with the given switches, waits for it
// (within a time limit), reads the log this run wrote, prints its verdict,
// copies the log and the verdict under the machine's name when asked, and
// exits with the verdict's code.
#include <string>
#include <vector>

namespace DeploymentRun
{
// Exit codes of the run itself, before there is a log to judge.
const int kExitProgramMissing = 1;  // no ToviImgMgr.exe beside tovilog, or it cannot be started
const int kExitBadArguments = 2;
// "tovilog check"'s code for a run that did not come to an end it can judge:
// ended at the time limit, or no log of its own.
const int kExitIncomplete = 4;

// The time limit when --timeout is not given: an agent run with -DOWNLOADALL
// pauses 30 s per image folder, so a long one takes some ten minutes.
const unsigned kDefaultTimeoutSeconds = 1800;

struct Verdict
{
    std::wstring text;  // one line, for the console and the JSON line
    int nExit;          // the process's exit code
};

// The verdict of a finished run's log, and of a run that left none
// (an empty path).
Verdict VerdictOf(const std::wstring& logPath, bool bTimedOut);

// tovilog run [--log-copy FOLDER] [--timeout SECONDS] -- SWITCHES...
int Run(const std::vector<std::wstring>& args);
}
