#pragma once
// One run's hold on the modem: ToviApi.dll bound through the program's own
// table (CToviApiWrapper), and one image store connected and loaded through
// the program's own CFwImageStore, with its connection retries and list
// parsing. The destructor disconnects and unloads the library. Nothing here
// starts the trace log or touches the registry: without a started log the
// program's trace calls do nothing.
#include <windows.h>

#include <string>

#include "modem/FwImageStore.h"

// The process's exit codes.
enum
{
    EXIT_DONE = 0,
    EXIT_NOT_ON_CARRIER_FOLDER = 1,  // info --check-carrier-folder only
    EXIT_BAD_ARGUMENTS = 2,          // also an image that is not stored
    EXIT_MODEM_REFUSED = 3,          // a modem API call failed; its code is printed
    EXIT_NO_LIBRARY = 4,             // ToviApi.dll missing or without its entry points
    EXIT_WAIT_TIMED_OUT = 5
};

// What went wrong: the call and the library's answer, or a text of our own.
struct ModemFailure
{
    int nExitCode = EXIT_DONE;
    std::wstring call;  // the modem API entry point, empty for other failures
    ULONG ulCode = 0;   // the library's answer (0 for a list that could not be read)
    std::wstring text;  // the whole message in words
};

class CModemSession
{
public:
    CModemSession() = default;
    ~CModemSession();
    CModemSession(const CModemSession&) = delete;
    CModemSession& operator=(const CModemSession&) = delete;

    // Binds the library; then connects and loads the three image lists.
    bool Open();
    // Binds the library only.
    bool Bind();

    CFwImageStore& Store() { return m_store; }
    const ModemFailure& Failure() const { return m_failure; }

    // Records a failed call of the modem API; always false.
    bool Refused(const wchar_t* pszCall, ULONG ulCode);
    // Records a failure of another kind; always false.
    bool Failed(int nExitCode, const std::wstring& text);

    // The library's code in words, with its number: "6 (no modem answered)".
    static std::wstring DescribeCode(ULONG ulCode);

private:
    bool LoadImages();

    CFwImageStore m_store;
    ModemFailure m_failure;
    bool m_bBound = false;
};
