/*
 * Wraps the Win32 registry calls the tests need; each helper opens its key anew with the requested
 * view flag. The snapshot and the value guard build on these helpers: each records state in its
 * constructor and puts it back in its destructor, so their lifetimes must enclose the test's
 * changes. A snapshot also deletes its key on construction, and a guard always works in the
 * process's own view (view 0).
 */
#include "support/TestRegistry.h"

#include <string.h>

#include "platform/Handles.h"

namespace
{
std::wstring ParentOf(const std::wstring& path)
{
    // Example: "A\B\C" gives "A\B"; a path with no backslash gives an empty string.
    size_t pos = path.find_last_of(L'\\');
    return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

bool OpenKey(HKEY hRoot, const std::wstring& path, REGSAM view, REGSAM access, CRegKey& key)
{
    // ORing the view flag into the access mask is how Win32 picks the 32- or 64-bit view.
    if (::RegOpenKeyExW(hRoot, path.c_str(), 0, access | view, key.put()) == ERROR_SUCCESS)
        return true;
    // Whatever the failed call left there is no key of ours.
    key.release();
    return false;
}
}

namespace TestRegistry
{
bool KeyExists(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    CRegKey key;
    return OpenKey(hRoot, path, view, KEY_READ, key);
}

bool CreateKey(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    CRegKey key;
    if (::RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr) ==
        ERROR_SUCCESS)
        return true;
    key.release();
    return false;
}

void DeleteKey(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    {
        // Scoped so the opened key object's life ends before the key itself is deleted below.
        CRegKey key;
        // RegDeleteTreeW with no subkey name empties the key of subkeys and values;
        // RegDeleteKeyExW, which refuses a key that still has subkeys, then removes the key
        // itself.
        if (OpenKey(hRoot, path, view, KEY_ALL_ACCESS, key))
            ::RegDeleteTreeW(key.get(), nullptr);
    }
    ::RegDeleteKeyExW(hRoot, path.c_str(), view, 0);
}

bool SetBytes(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD type, const void* data,
              DWORD cb)
{
    CRegKey key;
    if (!OpenKey(hRoot, path, view, KEY_SET_VALUE, key))
        return false;
    return ::RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), cb) == ERROR_SUCCESS;
}

bool SetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD value)
{
    return SetBytes(hRoot, path, view, name, REG_DWORD, &value, sizeof(value));
}

bool SetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, const std::wstring& value)
{
    // The size counts the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
    return SetBytes(hRoot, path, view, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool GetBytes(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& type,
              std::vector<BYTE>& data)
{
    CRegKey key;
    if (!OpenKey(hRoot, path, view, KEY_QUERY_VALUE, key))
        return false;
    DWORD cb = 0;
    // This first query has no buffer and only learns the type and the size in bytes.
    LONG result = ::RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &cb);
    if (result == ERROR_SUCCESS)
    {
        data.assign(cb, 0);
        // A zero-size value is read with a null buffer; the resize keeps only the byte count the
        // second query reported.
        result = ::RegQueryValueExW(key.get(), name, nullptr, &type, data.empty() ? nullptr : data.data(), &cb);
        data.resize(cb);
    }
    return result == ERROR_SUCCESS;
}

bool GetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // A REG_DWORD must be exactly four bytes; any other size is refused rather than copied.
    if (!GetBytes(hRoot, path, view, name, type, data) || type != REG_DWORD || data.size() != sizeof(DWORD))
        return false;
    memcpy(&value, data.data(), sizeof(DWORD));
    return true;
}

bool GetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, std::wstring& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!GetBytes(hRoot, path, view, name, type, data) || type != REG_SZ)
        return false;
    // An odd byte count loses its last byte to the division. Trailing nulls are then stripped: the
    // 8 bytes of "abc" and its terminator give four characters, then "abc".
    value.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return true;
}

bool ValueExists(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    return GetBytes(hRoot, path, view, name, type, data);
}

void DeleteValue(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name)
{
    CRegKey key;
    if (OpenKey(hRoot, path, view, KEY_SET_VALUE, key))
        ::RegDeleteValueW(key.get(), name);
}
}

// RegDeleteKeyW works in the process's own view and removes a key only while it has no subkeys;
// the same path is tried under both roots and a missing key is ignored.
void DeleteTraceProgramKey(const std::wstring& programName)
{
    // The library cuts the key's path at 259 characters.
    std::wstring key = (L"Software\\DiroDuzUvevo\\" + programName).substr(0, MAX_PATH - 1);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
}

CRegistrySnapshot::CRegistrySnapshot(HKEY hRoot, const std::wstring& path, REGSAM view)
    : m_hRoot(hRoot), m_path(path), m_view(view)
{
    // Checked before the key is deleted, so the destructor knows whether it may remove the parent
    // again.
    m_bParentExisted = TestRegistry::KeyExists(hRoot, ParentOf(path), view);
    CRegKey key;
    if (OpenKey(hRoot, path, view, KEY_READ, key))
    {
        m_bKeyExisted = true;
        // Only names are enumerated; each value's type and bytes come from a separate GetBytes
        // call, which opens the key again.
        for (DWORD index = 0;; ++index)
        {
            wchar_t name[16384];
            // Reset each round because RegEnumValueW overwrites it with the name's length; 16384
            // characters hold the longest value name the registry allows.
            DWORD cchName = 16384;
            DWORD type = 0;
            DWORD cb = 0;
            // The loop ends at ERROR_NO_MORE_ITEMS and also at any other error, so no value past a
            // failing index is recorded.
            if (::RegEnumValueW(key.get(), index, name, &cchName, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS)
                break;
            Value value;
            value.name = name;
            TestRegistry::GetBytes(hRoot, path, view, name, value.type, value.data);
            m_values.push_back(value);
        }
        // The handle is let go before DeleteKey removes the key.
        key.reset();
    }
    // Runs whether or not the key existed, so every test starts without it.
    TestRegistry::DeleteKey(hRoot, path, view);
}

CRegistrySnapshot::~CRegistrySnapshot()
{
    TestRegistry::DeleteKey(m_hRoot, m_path, m_view);
    if (!m_bParentExisted)
        ::RegDeleteKeyExW(m_hRoot, ParentOf(m_path).c_str(), m_view, 0);  // only when left empty
    if (!m_bKeyExisted)
        return;
    // The parent existed whenever the key did, so recreating the key never brings back a parent
    // just removed above.
    TestRegistry::CreateKey(m_hRoot, m_path, m_view);
    for (const Value& value : m_values)
        TestRegistry::SetBytes(m_hRoot, m_path, m_view, value.name.c_str(), value.type, value.data.data(),
                               static_cast<DWORD>(value.data.size()));
}

CRegValueGuard::CRegValueGuard(HKEY hRoot, const std::wstring& key, const std::wstring& value)
    : m_hRoot(hRoot), m_key(key), m_value(value), m_bExisted(false), m_dwType(0)
{
    // A false result (missing value or key) makes the destructor delete the value instead of
    // restoring it.
    m_bExisted = TestRegistry::GetBytes(m_hRoot, m_key, 0, m_value.c_str(), m_dwType, m_data);
}

CRegValueGuard::~CRegValueGuard()
{
    if (m_bExisted)
        SetBytes(m_dwType, m_data.data(), (DWORD)m_data.size());
    else
        Delete();
}

void CRegValueGuard::SetBytes(DWORD dwType, const void* pData, DWORD cbData)
{
    // Failure to create or write is silent; a test sees it only by reading the value back.
    if (TestRegistry::CreateKey(m_hRoot, m_key, 0))
        TestRegistry::SetBytes(m_hRoot, m_key, 0, m_value.c_str(), dwType, pData, cbData);
}

void CRegValueGuard::SetDword(DWORD dwValue)
{
    SetBytes(REG_DWORD, &dwValue, sizeof(dwValue));
}

void CRegValueGuard::SetString(const std::wstring& text)
{
    SetBytes(REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
}

void CRegValueGuard::Delete()
{
    TestRegistry::DeleteValue(m_hRoot, m_key, 0, m_value.c_str());
}
