// The control entry points of the simulated ToviApi.dll (SimControl.h).
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "HostImageFolder.h"
#include "SimCall.h"
#include "SimControl.h"
#include "SimErrors.h"
#include "SimProcess.h"
#include "SimText.h"
#include "SimulatedModem.h"

namespace
{
// The names SimSetFault accepts. A fault only fires for a CSimCall built with the identical
// entryPoint string, because TakeFault compares names exactly.
const char* const kEntryPoints[] = {
    "QCWWANConnect",   "QCWWANDisconnect",   "GetImagesPreference",      "GetStoredImages",
    "SetImagesPreference", "ResetDevice",    "DeleteStoredImage",        "SetDeviceRemovalCallback",
    "GetImageStoreW",  "GetImageIDs",        "GetImageInfo3KW",          "GetFirmwareInfo",
    "GetFirmwareRevision", "SetPortAutomaticTracking", "UpgradeFirmware3k",
};
// Only these entry points can be given raw list bytes.
const char* const kListEntryPoints[] = {"GetImagesPreference", "GetStoredImages", "GetImageIDs"};

template <size_t N>
bool IsOneOf(LPCSTR name, const char* const (&names)[N])
{
    // A null name is refused here instead of being passed to strcmp.
    if (name == nullptr)
        return false;
    for (const char* candidate : names)
    {
        if (std::strcmp(candidate, name) == 0)
            return true;
    }
    return false;
}

std::wstring FullPath(LPCWSTR path)
{
    wchar_t full[MAX_PATH + 1] = {};
    // On success the length excludes the terminator. When the buffer is too small, the function
    // returns the size it needs instead, so zero or anything above MAX_PATH falls back to the path
    // as given.
    DWORD length = ::GetFullPathNameW(path, MAX_PATH + 1, full, nullptr);
    return length > 0 && length <= MAX_PATH ? std::wstring(full) : std::wstring(path);
}

std::wstring JoinFolder(const std::wstring& root, LPCWSTR folder)
{
    std::wstring path = root;
    // Trailing separators are stripped, so "C:\store\" and "C:\store" both join to
    // "C:\store\<folder>".
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path + L"\\" + folder;
}

bool ValidMaximum(ULONG maxImagesPerType)
{
    // At least one slot per type, and the count stays within one byte.
    return maxImagesPerType >= 1 && maxImagesPerType <= 0xFF;
}

ULONG CopyText(const std::wstring& text, LPWSTR pszBuffer, ULONG capacity, ULONG* pNeeded)
{
    // The length in wide characters plus the terminator. *pNeeded is set before any check, so a
    // caller can ask for the size with a null buffer.
    ULONG needed = (ULONG)text.size() + 1;
    if (pNeeded)
        *pNeeded = needed;
    if (pszBuffer == nullptr || capacity < needed)
    {
        // A buffer that is too small is emptied when it has room for the terminator, so it never
        // holds a partial text.
        if (pszBuffer && capacity > 0)
            pszBuffer[0] = L'\0';
        return SimError::kInsufficientBuffer;
    }
    std::memcpy(pszBuffer, text.c_str(), needed * sizeof(wchar_t));
    return SimError::kNone;
}
}

ULONG WINAPI SimCreateModem(LPCWSTR pszStoreRoot, LPCWSTR pszRunningFolder, ULONG maxImagesPerType)
{
    if (pszStoreRoot == nullptr || *pszStoreRoot == L'\0' || pszRunningFolder == nullptr ||
        !ValidMaximum(maxImagesPerType))
        return SimError::kInvalidParameter;
    std::wstring root = FullPath(pszStoreRoot);
    SimImage modemImage, priImage;
    // The running images are read from the host folder before the state lock is taken. The folder
    // must give a modem image of type 0 and a PRI image of type 1; anything else is kBadFormat.
    ULONG result = CHostImageFolder::Read(JoinFolder(root, pszRunningFolder), modemImage, priImage);
    if (result == SimError::kNone && (modemImage.type != 0 || priImage.type != 1))
        result = SimError::kBadFormat;
    if (result != SimError::kNone)
        return result;
    // kFresh: a corrupt state file is replaced by this new modem instead of being refused.
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // The old modem is wiped, and then the running images are stored, preferred and run, so
        // the new modem starts on those images.
        state.Reset();
        state.present = true;
        state.root = CSimText::ToUtf8(root);
        state.maxImagesPerType = maxImagesPerType;
        CSimulatedModem modem(state);
        ULONG stored = modem.StoreImages({modemImage, priImage}, false, nullptr);
        // A failed store makes Control skip the save, so the file keeps the old modem.
        if (stored != SimError::kNone)
            return stored;
        // The result is not checked here: both images were just stored, which is the condition
        // SetPreference states.
        modem.SetPreference({modemImage, priImage}, false);
        modem.Restart();
        return SimError::kNone;
    }, CSimCall::kFresh);
}

ULONG WINAPI SimCreateEmptyModem(LPCWSTR pszStoreRoot, ULONG maxImagesPerType)
{
    if (pszStoreRoot == nullptr || *pszStoreRoot == L'\0' || !ValidMaximum(maxImagesPerType))
        return SimError::kInvalidParameter;
    std::wstring root = FullPath(pszStoreRoot);
    // kFresh as above. Nothing is stored and nothing runs.
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        state.Reset();
        state.present = true;
        state.root = CSimText::ToUtf8(root);
        state.maxImagesPerType = maxImagesPerType;
        return SimError::kNone;
    }, CSimCall::kFresh);
}

ULONG WINAPI SimStoreFolder(LPCWSTR pszFolderPath)
{
    if (pszFolderPath == nullptr)
        return SimError::kInvalidParameter;
    SimImage modemImage, priImage;
    // The folder is read outside the lock; only the store itself runs under it.
    ULONG result = CHostImageFolder::Read(pszFolderPath, modemImage, priImage);
    if (result != SimError::kNone)
        return result;
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // A store into a missing modem is refused, and no save follows the error.
        if (!state.present)
            return SimError::kNoDevice;
        return CSimulatedModem(state).StoreImages({modemImage, priImage}, false, nullptr);
    });
}

ULONG WINAPI SimSetFault(LPCSTR pszEntryPoint, ULONG code, ULONG count)
{
    if (!IsOneOf(pszEntryPoint, kEntryPoints))
        return SimError::kInvalidParameter;
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // Any earlier fault for this entry point is replaced, so each name has at most one fault.
        // A count of 0 only clears it.
        state.faults.erase(std::remove_if(state.faults.begin(), state.faults.end(),
                                          [&](const SimFault& f) { return f.entryPoint == pszEntryPoint; }),
                           state.faults.end());
        if (count == 0)
            return SimError::kNone;
        SimFault fault;
        fault.entryPoint = pszEntryPoint;
        fault.code = code;
        fault.count = count;
        state.faults.push_back(fault);
        return SimError::kNone;
    });
}

ULONG WINAPI SimSetRawList(LPCSTR pszEntryPoint, const BYTE* pBytes, ULONG byteCount, ULONG count)
{
    // A null pointer is accepted only together with zero bytes, which gives an empty raw list.
    if (!IsOneOf(pszEntryPoint, kListEntryPoints) || (pBytes == nullptr && byteCount > 0))
        return SimError::kInvalidParameter;
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // As with faults, each entry point has at most one raw list, and a count of 0 only removes
        // it.
        state.rawLists.erase(std::remove_if(state.rawLists.begin(), state.rawLists.end(),
                                            [&](const SimRawList& r) { return r.entryPoint == pszEntryPoint; }),
                             state.rawLists.end());
        if (count == 0)
            return SimError::kNone;
        SimRawList raw;
        raw.entryPoint = pszEntryPoint;
        if (byteCount)
            raw.bytes.assign(pBytes, pBytes + byteCount);
        raw.count = count;
        state.rawLists.push_back(raw);
        return SimError::kNone;
    });
}

ULONG WINAPI SimClearFaults(void)
{
    return CSimCall::Control([](CModemState& state) -> ULONG {
        // Also ends the firmware-information override set by SimOverrideFirmwareInfo.
        state.faults.clear();
        state.rawLists.clear();
        state.overrideSet = false;
        return SimError::kNone;
    });
}

ULONG WINAPI SimOverrideFirmwareInfo(ULONG technology, ULONG carrier, ULONG region, ULONG gps)
{
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // The four values are kept in overrideInfo in this order until SimClearFaults clears the
        // override.
        state.overrideSet = true;
        state.overrideInfo[0] = technology;
        state.overrideInfo[1] = carrier;
        state.overrideInfo[2] = region;
        state.overrideInfo[3] = gps;
        return SimError::kNone;
    });
}

ULONG WINAPI SimSetResetDelay(ULONG milliseconds)
{
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        // Used at the next reset, when TakeAway turns it into awayUntil; 0 means the modem is
        // never away.
        state.resetDelayMs = milliseconds;
        return SimError::kNone;
    });
}

ULONG WINAPI SimSimulateRemoval(void)
{
    // Computed the same way as Control's own path, so TakeAway names the events of the state file
    // that Control locks.
    std::wstring statePath = CStateFile(CStateFile::DefaultPath(CSimProcess::StateBesideModule())).Path();
    return CSimCall::Control([&](CModemState& state) -> ULONG {
        if (!state.present)
            return SimError::kNoDevice;
        // TakeAway sets removalPending, so the listeners are signalled by Control's save once it
        // succeeds.
        CSimCall::TakeAway(state, statePath);
        return SimError::kNone;
    });
}

ULONG WINAPI SimGetJournal(LPWSTR pszBuffer, ULONG capacity, ULONG* pNeeded)
{
    std::string text;
    ULONG result = CSimCall::Control(
        [&](CModemState& state) -> ULONG {
            for (const std::string& line : state.journal)
                text += line + "\n";
            return SimError::kNone;
        },
        CSimCall::kRead);
    // The text is built in UTF-8 under the lock and converted to UTF-16 only after the lock is
    // released.
    return result != SimError::kNone ? result : CopyText(CSimText::FromUtf8(text), pszBuffer, capacity, pNeeded);
}

ULONG WINAPI SimClearJournal(void)
{
    return CSimCall::Control([](CModemState& state) -> ULONG {
        state.journal.clear();
        return SimError::kNone;
    });
}

ULONG WINAPI SimDescribe(LPWSTR pszBuffer, ULONG capacity, ULONG* pNeeded)
{
    std::wstring statePath = CStateFile(CStateFile::DefaultPath(CSimProcess::StateBesideModule())).Path();
    std::string text;
    ULONG result = CSimCall::Control(
        [&](CModemState& state) -> ULONG {
            // Only the connections of processes that still run (the state
            // itself is not written by a reading call).
            CSimProcess::DropEnded(state);
            // AwayMilliseconds rounds up, so a modem away for less than a millisecond still shows
            // as 1.
            text = CSimulatedModem(state).Describe(CSimText::ToUtf8(statePath), CSimCall::AwayMilliseconds(state));
            return SimError::kNone;
        },
        CSimCall::kRead);
    return result != SimError::kNone ? result : CopyText(CSimText::FromUtf8(text), pszBuffer, capacity, pNeeded);
}
