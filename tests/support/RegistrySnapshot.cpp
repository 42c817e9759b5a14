/*
 * Registry helpers for tests that take the 32- or 64-bit view as an explicit argument, plus the
 * bodies of CRegistrySnapshot, which builds on them. Each anonymous helper opens its key with only
 * the access that call needs and closes it before returning, so no handle outlives a call. The
 * snapshot combines KeyExists, QueryValue and DeleteKey when constructed, and DeleteKey, CreateKey
 * and SetValue when destroyed.
 */
#include "support/RegistrySnapshot.h"

#include <string.h>

namespace
{
// Everything before the last backslash. A path with none gives an empty string, which names hRoot
// itself when opened.
std::wstring ParentOf(const std::wstring& path)
{
    size_t pos = path.find_last_of(L'\\');
    return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

// The view flag is ORed into the access mask; nullptr stands for any failure to open.
HKEY OpenKey(HKEY hRoot, const std::wstring& path, REGSAM view, REGSAM access)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(hRoot, path.c_str(), 0, access | view, &hKey) != ERROR_SUCCESS)
        return nullptr;
    return hKey;
}

bool QueryValue(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& type,
                std::vector<BYTE>& data)
{
    HKEY hKey = OpenKey(hRoot, path, view, KEY_QUERY_VALUE);
    if (hKey == nullptr)
        return false;
    // The first query only asks for the size; the buffer is then sized to it and trimmed to what
    // the second query reports. A zero-length value passes nullptr, and a value that grew between
    // the two calls makes the second query fail, so false is returned.
    DWORD cb = 0;
    LONG result = ::RegQueryValueExW(hKey, name, nullptr, &type, nullptr, &cb);
    if (result == ERROR_SUCCESS)
    {
        data.assign(cb, 0);
        result = ::RegQueryValueExW(hKey, name, nullptr, &type, data.empty() ? nullptr : data.data(), &cb);
        data.resize(cb);
    }
    ::RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

bool SetValue(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD type, const void* data,
              DWORD cb)
{
    HKEY hKey = OpenKey(hRoot, path, view, KEY_SET_VALUE);
    if (hKey == nullptr)
        return false;
    LONG result = ::RegSetValueExW(hKey, name, 0, type, static_cast<const BYTE*>(data), cb);
    ::RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}
}

namespace TestRegistry
{
bool KeyExists(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    HKEY hKey = OpenKey(hRoot, path, view, KEY_READ);
    if (hKey == nullptr)
        return false;
    ::RegCloseKey(hKey);
    return true;
}

bool CreateKey(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return false;
    ::RegCloseKey(hKey);
    return true;
}

// Clears the subkeys and values through an opened handle first, then removes the key itself in the
// given view. Every step ignores failure, so a missing key is not an error.
void DeleteKey(HKEY hRoot, const std::wstring& path, REGSAM view)
{
    HKEY hKey = OpenKey(hRoot, path, view, KEY_ALL_ACCESS);
    if (hKey != nullptr)
    {
        ::RegDeleteTreeW(hKey, nullptr);
        ::RegCloseKey(hKey);
    }
    ::RegDeleteKeyExW(hRoot, path.c_str(), view, 0);
}

bool SetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD value)
{
    return SetValue(hRoot, path, view, name, REG_DWORD, &value, sizeof(value));
}

bool SetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, const std::wstring& value)
{
    // The size counts the terminating NUL: "abc" is written as 4 wide characters, 8 bytes.
    return SetValue(hRoot, path, view, name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool DeleteValue(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name)
{
    HKEY hKey = OpenKey(hRoot, path, view, KEY_SET_VALUE);
    if (hKey == nullptr)
        return false;
    LONG result = ::RegDeleteValueW(hKey, name);
    ::RegCloseKey(hKey);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool GetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // Only a REG_DWORD of exactly four bytes is accepted.
    if (!QueryValue(hRoot, path, view, name, type, data) || type != REG_DWORD || data.size() != sizeof(DWORD))
        return false;
    memcpy(&value, data.data(), sizeof(DWORD));
    return true;
}

bool GetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, std::wstring& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(hRoot, path, view, name, type, data) || type != REG_SZ)
        return false;
    // An odd byte count loses its last byte. Trailing NULs stored with the value are stripped, so
    // a string written by SetString reads back unchanged.
    value.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return true;
}

bool ValueExists(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    return QueryValue(hRoot, path, view, name, type, data);
}
}

CRegistrySnapshot::CRegistrySnapshot(HKEY hRoot, const std::wstring& path, REGSAM view)
    : m_hRoot(hRoot), m_path(path), m_view(view)
{
    // The parent is checked first so the destructor knows whether removing it restores the earlier
    // state.
    m_bParentExisted = TestRegistry::KeyExists(hRoot, ParentOf(path), view);
    HKEY hKey = OpenKey(hRoot, path, view, KEY_READ);
    if (hKey != nullptr)
    {
        m_bKeyExisted = true;
        // Enumeration asks only for each name, and the data is read afterwards through QueryValue.
        // Any error, including the end of the list, stops the loop.
        for (DWORD index = 0;; ++index)
        {
            // 16384 characters holds the longest value name the registry allows plus its
            // terminator; cchName is reset on each pass because the call overwrites it.
            wchar_t name[16384];
            DWORD cchName = 16384;
            DWORD type = 0;
            DWORD cb = 0;
            if (::RegEnumValueW(hKey, index, name, &cchName, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS)
                break;
            Value value;
            value.name = name;
            QueryValue(hRoot, path, view, name, value.type, value.data);
            m_values.push_back(value);
        }
        ::RegCloseKey(hKey);
    }
    // The key is removed after recording, subkeys included, so the test starts without it.
    TestRegistry::DeleteKey(hRoot, path, view);
}

CRegistrySnapshot::~CRegistrySnapshot()
{
    // The parent is removed only when it did not exist before, which also means the key did not,
    // so the early return follows. Otherwise the key is recreated and each recorded value is
    // written back with its original type and bytes.
    TestRegistry::DeleteKey(m_hRoot, m_path, m_view);
    if (!m_bParentExisted)
        ::RegDeleteKeyExW(m_hRoot, ParentOf(m_path).c_str(), m_view, 0);  // only when left empty
    if (!m_bKeyExisted)
        return;
    TestRegistry::CreateKey(m_hRoot, m_path, m_view);
    for (const Value& value : m_values)
        SetValue(m_hRoot, m_path, m_view, value.name.c_str(), value.type, value.data.data(),
                 static_cast<DWORD>(value.data.size()));
}
