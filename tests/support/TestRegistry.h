#pragma once
// Registry helpers for tests, all in one place and all with an explicit view
// (KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for the process's own): plain reads
// and writes, a key kept as it was for a test's life, and one value kept the
// same way.
#include <windows.h>

#include <string>
#include <vector>

namespace TestRegistry
{
bool KeyExists(HKEY hRoot, const std::wstring& path, REGSAM view);
bool CreateKey(HKEY hRoot, const std::wstring& path, REGSAM view);
void DeleteKey(HKEY hRoot, const std::wstring& path, REGSAM view);
bool SetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD value);
bool SetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, const std::wstring& value);
// Any type; the key must exist.
bool SetBytes(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD type, const void* data,
              DWORD cb);
// False when the value is missing or not a REG_DWORD.
bool GetDword(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& value);
// False when the value is missing or not a REG_SZ.
bool GetString(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, std::wstring& value);
// Any type; false when the value is missing.
bool GetBytes(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name, DWORD& type,
              std::vector<BYTE>& data);
bool ValueExists(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name);
void DeleteValue(HKEY hRoot, const std::wstring& path, REGSAM view, const wchar_t* name);
}

// Deletes the program key that the trace library makes (under both roots)
// when it starts with a test's own program name.
void DeleteTraceProgramKey(const std::wstring& programName);

// Keeps one registry key of one view as it was: the constructor records the
// key's values (and whether the key and its parent existed) and removes the
// key, so a test starts without it; the destructor removes whatever the test
// left and puts the recorded key back. Subkeys are not kept.
class CRegistrySnapshot
{
public:
    // view: KEY_WOW64_32KEY or KEY_WOW64_64KEY.
    CRegistrySnapshot(HKEY hRoot, const std::wstring& path, REGSAM view);
    ~CRegistrySnapshot();
    CRegistrySnapshot(const CRegistrySnapshot&) = delete;
    CRegistrySnapshot& operator=(const CRegistrySnapshot&) = delete;

private:
    struct Value
    {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };

    HKEY m_hRoot;
    std::wstring m_path;
    REGSAM m_view;
    bool m_bKeyExisted = false;
    bool m_bParentExisted = false;
    std::vector<Value> m_values;
};

// Remembers one registry value of the process's own view (or its absence) and
// puts it back when destroyed; in between the test may set or delete it.
class CRegValueGuard
{
public:
    CRegValueGuard(HKEY hRoot, const std::wstring& key, const std::wstring& value);
    ~CRegValueGuard();
    CRegValueGuard(const CRegValueGuard&) = delete;
    CRegValueGuard& operator=(const CRegValueGuard&) = delete;

    // Creates the key when it is missing.
    void SetDword(DWORD dwValue);
    void SetString(const std::wstring& text);
    void SetBytes(DWORD dwType, const void* pData, DWORD cbData);
    void Delete();

private:
    HKEY m_hRoot;
    std::wstring m_key;
    std::wstring m_value;
    bool m_bExisted;
    DWORD m_dwType;
    std::vector<BYTE> m_data;
};
