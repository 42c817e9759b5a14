/*
 * Records what this process sends to the debugger. The constructor empties the one list that all
 * instances share and installs a vectored handler ahead of the others. The handler copies each
 * debug-print text into that list under the mutex, Strings and Contains read a copy of it, and the
 * destructor removes the handler.
 */
#include "support/DebugOutputCapture.h"

#include <mutex>

namespace
{
// Raised by the debugger-output call with the text's length and address.
const DWORD kDebugPrintException = 0x40010006;

std::mutex g_debugMutex;
std::vector<std::string> g_debugStrings;

LONG CALLBACK RecordDebugOutput(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
    if (pRecord->ExceptionCode == kDebugPrintException && pRecord->NumberParameters >= 2)
    {
        const char* psText = reinterpret_cast<const char*>(pRecord->ExceptionInformation[1]);
        size_t nLength = (size_t)pRecord->ExceptionInformation[0];
        if (psText)
        {
            std::string text(psText, nLength);
            // Trailing NULs counted in the length are dropped, so Contains and exact comparisons
            // see only the text itself.
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            std::lock_guard<std::mutex> lock(g_debugMutex);
            g_debugStrings.push_back(text);
        }
    }
    // Continuing the search passes the exception on to the next handlers, so the text is recorded
    // without the exception being consumed here.
    return EXCEPTION_CONTINUE_SEARCH;
}
}

CDebugOutputCapture::CDebugOutputCapture()
{
    {
        std::lock_guard<std::mutex> lock(g_debugMutex);
        g_debugStrings.clear();
    }
    m_hHandler = ::AddVectoredExceptionHandler(1, RecordDebugOutput);
}

CDebugOutputCapture::~CDebugOutputCapture()
{
    if (m_hHandler)
        ::RemoveVectoredExceptionHandler(m_hHandler);
}

std::vector<std::string> CDebugOutputCapture::Strings() const
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugStrings;
}

bool CDebugOutputCapture::Contains(const std::string& text) const
{
    for (const std::string& s : Strings())
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}
