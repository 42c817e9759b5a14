/*
 * Runs each simulated entry point as one locked load, change and save cycle on the state file. Run
 * serves the API calls (faults, availability, journal) and Control serves the test controls.
 * Faults and raw lists are used up per entry point name, and their counts live in the saved state,
 * so they are shared across processes. The save is also where a pending removal reaches the
 * listeners. Time is system FILETIME in 100-nanosecond units, the unit awayUntil is kept in.
 */
#include "SimCall.h"

#include <algorithm>
#include <cstring>

#include "RemovalNotifier.h"
#include "SimErrors.h"
#include "SimProcess.h"
#include "SimulatedModem.h"

namespace
{
uint64_t Now()
{
    FILETIME now = {};
    ::GetSystemTimeAsFileTime(&now);
    // Example: a reset delay of 100 ms adds 1,000,000 to this count.
    return ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
}
}

CSimCall::CSimCall(const char* entryPoint, Kind kind)
    : m_entryPoint(entryPoint), m_kind(kind), m_file(CStateFile::DefaultPath(CSimProcess::StateBesideModule()))
{
}

// Nothing may leave an entry point of the library as an exception: its
// caller is code of another module. The lock is released on the way out.
ULONG CSimCall::Run(const std::string& args, const Body& body)
{
    try
    {
        return RunLocked(args, body);
    }
    catch (...)
    {
        // Any exception, including bad_alloc from the containers, is answered with kOutOfMemory.
        // The lock's destructor still runs while the stack unwinds.
        return SimError::kOutOfMemory;
    }
}

ULONG CSimCall::Control(const Body& body, ControlMode mode)
{
    try
    {
        return ControlLocked(body, mode);
    }
    catch (...)
    {
        return SimError::kOutOfMemory;
    }
}

bool CSimCall::TakeFault(CModemState& state, ULONG& code)
{
    for (size_t i = 0; i < state.faults.size(); ++i)
    {
        SimFault& fault = state.faults[i];
        if (fault.entryPoint != m_entryPoint)
            continue;
        code = fault.code;
        // A count of kAlways is never decremented. Otherwise a count of 3 answers three calls, and
        // the third call erases the fault.
        if (fault.count != CModemState::kAlways && --fault.count == 0)
            state.faults.erase(state.faults.begin() + i);
        return true;
    }
    return false;
}

bool CSimCall::TakeRawList(CModemState& state, std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < state.rawLists.size(); ++i)
    {
        SimRawList& raw = state.rawLists[i];
        if (raw.entryPoint != m_entryPoint)
            continue;
        bytes = raw.bytes;
        // Same counting as TakeFault. The bytes are copied out before the erase can invalidate
        // raw.
        if (raw.count != CModemState::kAlways && --raw.count == 0)
            state.rawLists.erase(state.rawLists.begin() + i);
        return true;
    }
    return false;
}

ULONG CSimCall::RunLocked(const std::string& args, const Body& body)
{
    CStateLock lock(m_file);
    if (!lock.Locked())
        return SimError::kTimeout;
    CModemState state;
    ULONG result = m_file.Load(state);
    // A state that cannot be loaded ends the call with no journal line. After loading, the answers
    // come in a fixed order: no connection (device calls only), then a pending fault, then no
    // modem or modem away (all but host calls), and only then the body.
    if (result != SimError::kNone)
        return result;
    // A call without a connection never reaches the modem, so it takes no
    // fault either.
    if (m_kind == kDevice && !CSimProcess::IsConnected(state))
        result = SimError::kNotConnected;
    else if (TakeFault(state, result))
    {
    }
    else if (m_kind != kHost && (!state.present || IsAway(state)))
        result = SimError::kNoDevice;
    else
        result = body(state);
    state.AddJournalLine(m_entryPoint + "(" + args + ") = " + std::to_string(result));
    // A change that cannot be saved did not happen: the call fails with the
    // save's error, and the modem and the journal stay as they were.
    ULONG saved = Save(m_file, state);
    // A save error replaces whatever the body returned.
    return saved != SimError::kNone ? saved : result;
}

ULONG CSimCall::Save(const CStateFile& file, const CModemState& state)
{
    ULONG result = file.Save(state);
    // Signals only once the file holds the removal, so a failed save signals no one.
    if (result == SimError::kNone && state.removalPending)
        CRemovalNotifier::SignalAll(state, file.Path());
    return result;
}

ULONG CSimCall::ControlLocked(const Body& body, ControlMode mode)
{
    CStateFile file(CStateFile::DefaultPath(CSimProcess::StateBesideModule()));
    CStateLock lock(file);
    if (!lock.Locked())
        return SimError::kTimeout;
    CModemState state;
    ULONG result = file.Load(state);
    // kFresh turns a corrupt file into a new default state instead of an error. Other load errors
    // still end the call.
    if (result == SimError::kStateCorrupt && mode == kFresh)
        state = CModemState();
    else if (result != SimError::kNone)
        return result;
    result = body(state);
    // kRead never saves, so anything the body changes (such as DropEnded in SimDescribe) stays in
    // memory only.
    if (mode != kRead && result == SimError::kNone)
        result = Save(file, state);
    return result;
}

void CSimCall::TakeAway(CModemState& state, const std::wstring& statePath)
{
    CSimulatedModem(state).Restart();
    // Milliseconds become FILETIME units by multiplying by 10,000: 2,500 ms gives Now() +
    // 25,000,000. Zero leaves awayUntil at 0, which IsAway never finds in the future.
    state.awayUntil = state.resetDelayMs ? Now() + (uint64_t)state.resetDelayMs * 10000 : 0;
    // Dead listeners are pruned under the same lock, before the save that signals the rest.
    CRemovalNotifier::DropGone(state, statePath);
    state.removalPending = true;
}

void CSimCall::ForgetThisLoad()
{
    CStateFile file(CStateFile::DefaultPath(CSimProcess::StateBesideModule()));
    // Waits up to 2000 ms. On a timeout, this process's entries stay in the file.
    if (!file.Lock(2000))
        return;
    CModemState state;
    if (file.Load(state) == SimError::kNone)
    {
        size_t connections = state.connections.size();
        size_t listeners = state.listeners.size();
        CSimProcess::Disconnect(state);
        DWORD self = ::GetCurrentProcessId();
        state.listeners.erase(std::remove(state.listeners.begin(), state.listeners.end(), self), state.listeners.end());
        // Saves only when an entry of this process was actually removed, so otherwise the file is
        // left untouched.
        if (connections != state.connections.size() || listeners != state.listeners.size())
            file.Save(state);
    }
    file.Unlock();
}

bool CSimCall::IsAway(const CModemState& state)
{
    return state.awayUntil > Now();
}

uint64_t CSimCall::AwayMilliseconds(const CModemState& state)
{
    uint64_t now = Now();
    // Rounds up to whole milliseconds: 15,000 units left gives (15,000 + 9,999) / 10,000 = 2 ms.
    return state.awayUntil > now ? (state.awayUntil - now + 9999) / 10000 : 0;
}

ULONG SimWriteList(const std::vector<uint8_t>& bytes, bool raw, ULONG capacity, ULONG* pSize, BYTE* pBuffer)
{
    if (pSize == nullptr || pBuffer == nullptr)
        return SimError::kInvalidParameter;
    // The count gets the full length even when the copy is refused, so the caller can size a new
    // buffer.
    if (!raw && bytes.size() > capacity)
    {
        *pSize = (ULONG)bytes.size();
        return SimError::kInsufficientBuffer;
    }
    // For a raw list longer than the capacity, only capacity bytes are copied, while *pSize still
    // reports the full length.
    size_t copied = std::min<size_t>(bytes.size(), capacity);
    if (copied)
        std::memcpy(pBuffer, bytes.data(), copied);
    *pSize = (ULONG)bytes.size();
    return SimError::kNone;
}
