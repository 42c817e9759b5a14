/*
 * Reads a file's fixed file version and renders the running program's own version as dotted text.
 * OwnFileVersionText finds its own path and passes it to ReadFileVersion, whose zeroed parts stay
 * whenever reading fails.
 */
#include "platform/FileVersion.h"

#include <new>
#include <vector>

bool ReadFileVersion(const wchar_t* pszPath, WORD parts[4])
{
    // Zeroing first means every early return leaves 0.0.0.0.
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    DWORD dwHandle = 0;
    DWORD cbBlock = ::GetFileVersionInfoSizeW(pszPath, &dwHandle);
    if (cbBlock == 0)
        return false;

    std::vector<BYTE> block;
    try
    {
        block.resize(cbBlock);
    }
    catch (const std::bad_alloc&)
    {
        return true;
    }
    if (!::GetFileVersionInfoW(pszPath, 0, cbBlock, block.data()))
        return true;
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT cbInfo = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&pInfo), &cbInfo) || !pInfo ||
        cbInfo < sizeof(VS_FIXEDFILEINFO))
        return true;
    // A dwFileVersionMS of 0x00010002 gives major 1, minor 2.
    parts[0] = HIWORD(pInfo->dwFileVersionMS);
    parts[1] = LOWORD(pInfo->dwFileVersionMS);
    parts[2] = HIWORD(pInfo->dwFileVersionLS);
    parts[3] = LOWORD(pInfo->dwFileVersionLS);
    return true;
}

std::wstring OwnFileVersionText()
{
    wchar_t szPath[MAX_PATH] = {};
    WORD parts[4] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    // A result equal to MAX_PATH means a truncated path, so the version stays zero.
    if (n > 0 && n < MAX_PATH)
        ReadFileVersion(szPath, parts);
    return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]) + L"." +
           std::to_wstring(parts[3]);
}
