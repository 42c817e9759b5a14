/*
 * Holds the agent's HKEY_LOCAL_MACHINE key as two handles, one per registry view, selected by the
 * WOW64 access flag. Open tries both views and succeeds if either opens. Reads take the first open
 * view that answers, the 32-bit one first, while writes and deletes go through ChangeOpenViews to
 * every open view. Each per-view helper traces its own outcome with that view's format. The public
 * queries and changes refuse to run and trace when no view is open, while PeekDwordValue then
 * simply returns false.
 */
#include "agent/QdlSettingsKey.h"

#include <initializer_list>

#include "diroduzuvevo/DiroDuzUvevo.h"

namespace
{
const wchar_t kAutoImageDownloadBySim[] = L"AutoImageDownloadbySIM";
const wchar_t kImageManagerParam[] = L"ImageManagerParam";
}

const wchar_t* const CQdlSettingsKey::s_pszKeyPath = L"Software\\Velmora Inc\\QDL";

// In the open formats the %s takes the key path and %i the RegOpenKeyExW result; in the query,
// write, update and delete formats %s is the value name.
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_OpenFailed = {L"Failed to open %s in 32-bit registry view - %i",
                                                                     L"Failed to open %s in 64-bit registry view - %i"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_QueryFailed = {
    L"Failed to query %s in 32-bit registry view - %i", L"Failed to query %s in 64-bit registry view - %i"};
// Here and in s_SetDword the %i prints the DWORD value itself, not a result code; s_SetText prints
// the text in its place.
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_Got = {L"Got %s - %i in 32-bit registry view",
                                                              L"Got %s - %i in 64-bit registry view"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_WriteFailed = {
    L"Failed to write %s in 32-bit registry view - %i", L"Failed to write %s in 64-bit registry view - %i"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_SetDword = {L"Set %s - %i in 32-bit registry view",
                                                                   L"Set %s - %i in 64-bit registry view"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_UpdateFailed = {
    L"Failed to update %s in 32-bit registry view - %i", L"Failed to update %s in 64-bit registry view - %i"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_SetText = {L"Set %s - %s in 32-bit registry view",
                                                                  L"Set %s - %s in 64-bit registry view"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_DeleteFailed = {
    L"Failed to delete %s in 32-bit registry view - %i", L"Failed to delete %s in 64-bit registry view - %i"};
const CQdlSettingsKey::CViewFormats CQdlSettingsKey::s_Deleted = {
    L"Registry value deleted: %s in 32-bit registry view", L"Registry value deleted: %s in 64-bit registry view"};

REGSAM CQdlSettingsKey::ViewAccess(ERegistryView view)
{
    // Any view other than the 32-bit one maps to the 64-bit flag; ORed into the access mask, it
    // sends the same HKLM path to the chosen view's key.
    return view == REGISTRY_VIEW_32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

bool CQdlSettingsKey::AnyViewOpen() const
{
    return IsOpen(REGISTRY_VIEW_32) || IsOpen(REGISTRY_VIEW_64);
}

bool CQdlSettingsKey::Open()
{
    // Both views are opened before the results are combined, so a failed 32-bit open never skips
    // the 64-bit one, as a short-circuited || of the two calls would.
    const bool bOpened32 = OpenView(REGISTRY_VIEW_32);
    const bool bOpened64 = OpenView(REGISTRY_VIEW_64);
    return bOpened32 || bOpened64;
}

bool CQdlSettingsKey::OpenView(ERegistryView view)
{
    // KEY_ALL_ACCESS is requested because the same handle later serves reads, writes and deletes.
    LONG lResult = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, s_pszKeyPath, 0, KEY_ALL_ACCESS | ViewAccess(view),
                                   m_hKey[view].put());
    if (lResult != ERROR_SUCCESS)
    {
        m_hKey[view].release();  // whatever the failed call left there is no key of ours
        TbdPrintMessage(TBCT_INFO, 1, s_OpenFailed.For(view), s_pszKeyPath, lResult);
        return false;
    }
    return true;
}

bool CQdlSettingsKey::QueryAutoImageDownloadBySim(DWORD& dwValue)
{
    if (!AnyViewOpen())
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Registry key not opened");
        return false;
    }
    // The first view that delivers the value answers; the other is not asked.
    for (ERegistryView view : {REGISTRY_VIEW_32, REGISTRY_VIEW_64})
    {
        if (IsOpen(view) && QueryDword(view, kAutoImageDownloadBySim, dwValue))
            return true;
    }
    return false;
}

bool CQdlSettingsKey::PeekDwordValue(const wchar_t* pszName, DWORD& dwValue)
{
    for (ERegistryView view : {REGISTRY_VIEW_32, REGISTRY_VIEW_64})
    {
        // Goes through ReadDword directly rather than QueryDword, so neither a missing value nor
        // an unopened view writes a trace line.
        if (IsOpen(view) && ReadDword(view, pszName, dwValue) == ERROR_SUCCESS)
            return true;
    }
    return false;
}

bool CQdlSettingsKey::QueryDword(ERegistryView view, const wchar_t* pszName, DWORD& dwValue)
{
    LONG lResult = ReadDword(view, pszName, dwValue);
    if (lResult != ERROR_SUCCESS)
    {
        TbdPrintMessage(TBCT_INFO, 1, s_QueryFailed.For(view), pszName, lResult);
        return false;
    }
    TbdPrintMessage(TBCT_INFO, 1, s_Got.For(view), pszName, dwValue);
    return true;
}

// The stored type is not checked: four bytes are read as they are.
LONG CQdlSettingsKey::ReadDword(ERegistryView view, const wchar_t* pszName, DWORD& dwValue)
{
    // The local buffer leaves dwValue untouched on failure. With cbData at four bytes, a larger
    // stored value fails with ERROR_MORE_DATA; a smaller one, such as two bytes of binary data,
    // succeeds with the upper bytes 0 because dwRead starts at 0.
    DWORD dwRead = 0;
    DWORD cbData = sizeof(dwRead);
    LONG lResult = ::RegQueryValueExW(m_hKey[view].get(), pszName, nullptr, nullptr, reinterpret_cast<BYTE*>(&dwRead),
                                      &cbData);
    if (lResult == ERROR_SUCCESS)
        dwValue = dwRead;
    return lResult;
}

template <typename Change>
bool CQdlSettingsKey::ChangeOpenViews(Change change)
{
    if (!AnyViewOpen())
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Registry key not opened");
        return false;
    }
    // bResult is overwritten for each view. With both views open, a 32-bit failure followed by a
    // 64-bit success returns true, and the reverse returns false.
    bool bResult = false;
    for (ERegistryView view : {REGISTRY_VIEW_32, REGISTRY_VIEW_64})
    {
        if (IsOpen(view))
            bResult = change(view);
    }
    return bResult;
}

bool CQdlSettingsKey::SetDwordValue(const wchar_t* pszName, DWORD dwValue)
{
    return ChangeOpenViews([&](ERegistryView view) { return SetDword(view, pszName, dwValue); });
}

bool CQdlSettingsKey::SetImageManagerParam(const wchar_t* pszText)
{
    return ChangeOpenViews([&](ERegistryView view) { return SetText(view, kImageManagerParam, pszText); });
}

bool CQdlSettingsKey::DeleteValue(const wchar_t* pszName)
{
    return ChangeOpenViews([&](ERegistryView view) { return Delete(view, pszName); });
}

bool CQdlSettingsKey::SetDword(ERegistryView view, const wchar_t* pszName, DWORD dwValue)
{
    LONG lResult = ::RegSetValueExW(m_hKey[view].get(), pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                    sizeof(dwValue));
    if (lResult != ERROR_SUCCESS)
    {
        TbdPrintMessage(TBCT_INFO, 1, s_WriteFailed.For(view), pszName, lResult);
        return false;
    }
    TbdPrintMessage(TBCT_INFO, 1, s_SetDword.For(view), pszName, dwValue);
    return true;
}

bool CQdlSettingsKey::SetText(ERegistryView view, const wchar_t* pszName, const wchar_t* pszText)
{
    // The byte count includes the terminating null, as REG_SZ expects: "AUTO" gives (4 + 1) * 2 =
    // 10 bytes.
    const DWORD cbText = static_cast<DWORD>((wcslen(pszText) + 1) * sizeof(wchar_t));
    LONG lResult = ::RegSetValueExW(m_hKey[view].get(), pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
                                    cbText);
    if (lResult != ERROR_SUCCESS)
    {
        TbdPrintMessage(TBCT_INFO, 1, s_UpdateFailed.For(view), pszName, lResult);
        return false;
    }
    TbdPrintMessage(TBCT_INFO, 1, s_SetText.For(view), pszName, pszText);
    return true;
}

bool CQdlSettingsKey::Delete(ERegistryView view, const wchar_t* pszName)
{
    // A value that is not there fails with the API's error code and is traced like any other
    // failure.
    LONG lResult = ::RegDeleteValueW(m_hKey[view].get(), pszName);
    if (lResult != ERROR_SUCCESS)
    {
        TbdPrintMessage(TBCT_INFO, 1, s_DeleteFailed.For(view), pszName, lResult);
        return false;
    }
    TbdPrintMessage(TBCT_INFO, 1, s_Deleted.For(view), pszName);
    return true;
}

void CQdlSettingsKey::Close()
{
    // Both slots are reset, whichever of the views opened.
    m_hKey[REGISTRY_VIEW_32].reset();
    m_hKey[REGISTRY_VIEW_64].reset();
}
