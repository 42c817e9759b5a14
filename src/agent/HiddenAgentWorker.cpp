// CHiddenAgent: the download phase's worker thread and the download status
// callback. The sequence starts, stops and awaits the worker through these;
// the destructor awaits it once more, with its own shorter limit.
#include "agent/HiddenAgent.h"

namespace
{
const DWORD kWorkerThreadKilled = 1;
}

void CHiddenAgent::OnQdlStatusChanged(DWORD dwStatus)
{
    // The callback is removed before the agent goes; an agent that is gone
    // anyway is not touched.
    CHiddenAgent* pAgent = Instance();
    if (pAgent == nullptr)
        return;
    ::InterlockedExchange(reinterpret_cast<volatile LONG*>(&pAgent->m_dwQdlStatus), static_cast<LONG>(dwStatus));
    if (pAgent->m_hQdlStatusEvent)
        ::SetEvent(pAgent->m_hQdlStatusEvent.get());
}

DWORD WINAPI CHiddenAgent::WorkerThreadProc(LPVOID /*pAgent*/)
{
    return 0;
}

bool CHiddenAgent::StartWorkerThread()
{
    DWORD dwThreadId = 0;
    m_hWorkerThread.reset(::CreateThread(nullptr, 0, WorkerThreadProc, this, 0, &dwThreadId));
    m_dwWorkerThreadId = dwThreadId;
    return m_hWorkerThread.valid();
}

void CHiddenAgent::StopWorkerThread()
{
    m_bStopWorker = TRUE;
    if (m_hQdlStatusEvent)
        ::SetEvent(m_hQdlStatusEvent.get());
}

// The handle stays: the destructor waits for the thread again.
void CHiddenAgent::WaitForWorkerThread(DWORD dwTimeoutMs)
{
    if (!m_hWorkerThread)
        return;
    if (::WaitForSingleObject(m_hWorkerThread.get(), dwTimeoutMs) == WAIT_TIMEOUT)
        ::TerminateThread(m_hWorkerThread.get(), kWorkerThreadKilled);
}
