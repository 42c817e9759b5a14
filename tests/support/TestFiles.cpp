/*
 * Small helpers for tests, each a single Win32 call or a short read loop: whole-file reads,
 * existence checks, per-process temporary paths and wide-to-ANSI conversion. They share no state
 * and may be called in any order.
 */
#include "support/TestFiles.h"

#include <windows.h>

#include <stdio.h>

#include "platform/Handles.h"

std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    // The share flags let the file be read while another handle still writes to it, renames it or
    // deletes it.
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return bytes;
    char chunk[65536];
    DWORD read = 0;
    // The loop ends at end of file, where ReadFile succeeds with zero bytes, or at the first
    // failed read.
    while (::ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return bytes;
}

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring TestTempPath(const std::wstring& name)
{
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    wchar_t path[MAX_PATH] = {};
    // The buffer starts zeroed and at most MAX_PATH-1 characters are written, so the last one
    // stays a terminator even when the path is cut.
    _snwprintf(path, MAX_PATH - 1, L"%s%s_%lu", folder, name.c_str(), ::GetCurrentProcessId());
    return path;
}

std::string AnsiBytes(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    return bytes;
}
