/*
 * Starts a child process with its standard output and error each on its own pipe, drains both
 * pipes on two threads while waiting for it, and returns the exit code with the collected bytes.
 * The parent's copies of the write ends must be closed once the child has started, or the readers
 * never see the pipe end and the joins never return.
 */
#include "support/ToolRun.h"

#include <thread>

#include "platform/Handles.h"
#include "support/ProgramRun.h"

namespace
{
void ReadAll(HANDLE hRead, std::string* pText)
{
    char buffer[4096];
    DWORD dwRead = 0;
    // Stops once every write end is closed and ReadFile fails, or a read returns nothing.
    while (::ReadFile(hRead, buffer, sizeof(buffer), &dwRead, nullptr) && dwRead > 0)
        pText->append(buffer, dwRead);
}

bool MakePipe(CHandle* pRead, CHandle* pWrite)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hRead = nullptr, hWrite = nullptr;
    if (!::CreatePipe(&hRead, &hWrite, &sa, 0))
        return false;
    pRead->reset(hRead);
    pWrite->reset(hWrite);
    // Only the child's end is inherited.
    return ::SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0) != FALSE;
}
}

ToolResult RunTool(const std::wstring& program, const std::wstring& arguments, DWORD dwTimeoutMs,
                   const std::wstring& workingFolder)
{
    ToolResult result;
    // A name without a backslash is taken from the test program's folder.
    std::wstring path = program.find(L'\\') == std::wstring::npos ? TestProgramFolder() + L"\\" + program : program;
    CHandle outRead, outWrite, errRead, errWrite;
    if (!MakePipe(&outRead, &outWrite) || !MakePipe(&errRead, &errWrite))
        return result;
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = outWrite.get();
    si.hStdError = errWrite.get();
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer;
    // inheritance is on so the child receives both write ends.
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          workingFolder.empty() ? TestProgramFolder().c_str() : workingFolder.c_str(), &si, &pi))
        return result;
    CHandle process(pi.hProcess);
    CHandle thread(pi.hThread);
    outWrite.reset();
    errWrite.reset();

    // Reading while the child runs keeps it from blocking on a full pipe.
    std::thread outReader(ReadAll, outRead.get(), &result.out);
    std::thread errReader(ReadAll, errRead.get(), &result.err);
    // On a timeout nExit keeps -1; the wait below gives the ended process time to exit so its pipe
    // ends close and the readers finish.
    if (::WaitForSingleObject(process.get(), dwTimeoutMs) != WAIT_OBJECT_0)
        ::TerminateProcess(process.get(), 99);
    else
    {
        DWORD dwCode = 0;
        ::GetExitCodeProcess(process.get(), &dwCode);
        result.nExit = (long)dwCode;
    }
    ::WaitForSingleObject(process.get(), 10000);
    outReader.join();
    errReader.join();
    return result;
}
