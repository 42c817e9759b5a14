/*
 * Each process has one notifier that waits on a named auto-reset event for one state file and this
 * process's ID. Register creates that event and hands the wait to the system thread pool.
 * OnRemoval runs the callback on the wait thread and records which thread it is. StopWaiting
 * checks that record so it never waits for itself. DropGone and SignalAll only open the same event
 * names for other listed process IDs, so they work on any loaded state without an instance.
 */
#include "RemovalNotifier.h"

#include "SimText.h"
#include "StateFile.h"

CRemovalNotifier& CRemovalNotifier::Instance()
{
    // Created on first call. The wait's context pointer is this object's address, so the object
    // must outlive every wait it registers.
    static CRemovalNotifier notifier;
    return notifier;
}

std::wstring CRemovalNotifier::EventName(const std::wstring& statePath, DWORD processId)
{
    // The process ID is part of the name, so each process gets its own event for the same state
    // key, and any process can open another's event by building the same name.
    return CSimText::Format(L"ToviSim.Removal.%s.%lu", CStateFile::PathKey(statePath).c_str(), processId);
}

bool CRemovalNotifier::Register(TOVI_DEVICE_REMOVAL_CALLBACK pCallback, const std::wstring& statePath)
{
    CLock lock(m_cs);
    // The callback is swapped even while a wait is already running, so a second Register for the
    // same path only changes what OnRemoval calls.
    m_pCallback = pCallback;
    // A wait for another state file is dropped so that the event below is created under the new
    // path's name.
    if (m_hWait && m_statePath != statePath)
        StopWaiting();
    // A null callback leaves an existing wait in place. OnRemoval then sees null and returns
    // without doing anything.
    if (pCallback == nullptr || m_hWait)
        return true;

    // FALSE, FALSE makes the event auto-reset and unsignalled, so each SetEvent from another
    // process wakes this wait once.
    m_hEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, EventName(statePath, ::GetCurrentProcessId()).c_str()));
    // Run in the wait thread itself: unregistering then never needs a new
    // thread of the pool, which could not start while the library is being
    // freed (the loader's lock is held).
    if (!m_hEvent || !::RegisterWaitForSingleObject(&m_hWait, m_hEvent.get(), &CRemovalNotifier::OnRemoval, this,
                                                    INFINITE, WT_EXECUTEINWAITTHREAD))
    {
        // On failure the members go back to the not-waiting state, so a later Register tries again
        // from scratch.
        m_hWait = nullptr;
        m_hEvent.reset();
        return false;
    }
    m_statePath = statePath;
    return true;
}

void CRemovalNotifier::Shutdown()
{
    // Cleared before taking the lock, so a callback about to start returns early even while the
    // lock is held elsewhere.
    m_pCallback = nullptr;
    CLock lock(m_cs);
    StopWaiting();
}

void CRemovalNotifier::StopWaiting()
{
    if (m_hWait == nullptr)
        return;
    // A callback that frees the library or registers again runs on the wait
    // thread: it cannot wait for itself.
    CHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // True when StopWaiting is reached from inside the callback, for example when the callback
    // calls Register with another path.
    bool ownThread = m_dwDeliveringThread == ::GetCurrentThreadId();
    if (done && !ownThread)
    {
        // With an event, UnregisterWaitEx signals it once a running callback has finished.
        // ERROR_IO_PENDING means the callback is still running, and the wait for it is capped at
        // kShutdownWaitMs.
        if (::UnregisterWaitEx(m_hWait, done.get()) || ::GetLastError() == ERROR_IO_PENDING)
            ::WaitForSingleObject(done.get(), kShutdownWaitMs);
    }
    else
        ::UnregisterWaitEx(m_hWait, nullptr);
    m_hWait = nullptr;
    m_hEvent.reset();
    m_statePath.clear();
}

VOID CALLBACK CRemovalNotifier::OnRemoval(PVOID pContext, BOOLEAN)
{
    CRemovalNotifier* self = static_cast<CRemovalNotifier*>(pContext);
    TOVI_DEVICE_REMOVAL_CALLBACK pCallback = self->m_pCallback;
    if (pCallback == nullptr)
        return;
    // Recorded for StopWaiting: a callback that unregisters from this thread must not wait for its
    // own completion.
    self->m_dwDeliveringThread = ::GetCurrentThreadId();
    pCallback();
    self->m_dwDeliveringThread = 0;
}

void CRemovalNotifier::DropGone(CModemState& state, const std::wstring& statePath)
{
    std::vector<uint32_t> alive;
    for (uint32_t processId : state.listeners)
    {
        CHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(statePath, processId).c_str()));
        if (event)
            alive.push_back(processId);
    }
    state.listeners = alive;
}

void CRemovalNotifier::SignalAll(const CModemState& state, const std::wstring& statePath)
{
    for (uint32_t processId : state.listeners)
    {
        CHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(statePath, processId).c_str()));
        if (event)
            ::SetEvent(event.get());
    }
}
