/*
 * Writes text to standard output or standard error and converts between UTF-16, the ANSI code page
 * and UTF-8. Write sends text to a console handle as UTF-16, widening it from the given code page
 * first; to a redirected handle it writes the raw bytes. Error prefixes each message with the tool
 * name, kept as a static pointer that SetToolName replaces. SystemText and ErrorText turn Win32
 * error codes into readable text.
 */
#include "ToolConsole.h"

#include <algorithm>

namespace
{
// The first call only measures the output length. An empty input, or a conversion that fails,
// gives an empty string.
std::wstring Widen(const std::string& text, UINT uCodePage)
{
    if (text.empty())
        return std::wstring();
    int n = ::MultiByteToWideChar(uCodePage, 0, text.data(), (int)text.size(), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    ::MultiByteToWideChar(uCodePage, 0, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}

std::string Narrow(const std::wstring& text, UINT uCodePage)
{
    if (text.empty())
        return std::string();
    int n = ::WideCharToMultiByte(uCodePage, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string bytes((size_t)n, '\0');
    ::WideCharToMultiByte(uCodePage, 0, text.data(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    return bytes;
}
}

void CToolConsole::Write(DWORD dwStdHandle, const std::string& bytes, UINT uCodePage)
{
    HANDLE hOut = ::GetStdHandle(dwStdHandle);
    // A missing standard handle or empty text writes nothing.
    if (hOut == nullptr || hOut == INVALID_HANDLE_VALUE || bytes.empty())
        return;
    DWORD dwMode = 0;
    DWORD dwWritten = 0;
    // GetConsoleMode succeeds only on a console handle, so redirected output falls through to
    // WriteFile.
    if (::GetConsoleMode(hOut, &dwMode))
    {
        std::wstring wide = Widen(bytes, uCodePage);
        ::WriteConsoleW(hOut, wide.data(), (DWORD)wide.size(), &dwWritten, nullptr);
        return;
    }
    size_t offset = 0;
    while (offset < bytes.size())
    {
        // Writes at most 1 << 20 = 1,048,576 bytes per call and resumes at however many bytes were
        // actually written. A failed or zero-byte write stops the loop, so it cannot spin forever.
        DWORD dwChunk = (DWORD)std::min<size_t>(bytes.size() - offset, 1 << 20);
        if (!::WriteFile(hOut, bytes.data() + offset, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            return;
        offset += dwWritten;
    }
}

void CToolConsole::Out(const std::string& ansiText)
{
    Write(STD_OUTPUT_HANDLE, ansiText, CP_ACP);
}

void CToolConsole::OutUtf8(const std::string& utf8Text)
{
    Write(STD_OUTPUT_HANDLE, utf8Text, CP_UTF8);
}

void CToolConsole::Print(const std::wstring& text)
{
    Out(ToAnsi(text));
}

const wchar_t* CToolConsole::s_pszToolName = L"tovilog";

void CToolConsole::SetToolName(const wchar_t* pszName)
{
    // Only the pointer is stored, so the string must outlive any later Error call.
    s_pszToolName = pszName;
}

void CToolConsole::Error(const std::wstring& message)
{
    // With the default name and message "bad", this writes "tovilog: bad\r\n" to standard error.
    Write(STD_ERROR_HANDLE, ToAnsi(s_pszToolName + std::wstring(L": ") + message + L"\r\n"), CP_ACP);
}

std::string CToolConsole::ToAnsi(const std::wstring& text)
{
    return Narrow(text, CP_ACP);
}

std::wstring CToolConsole::FromAnsi(const std::string& text)
{
    return Widen(text, CP_ACP);
}

std::string CToolConsole::ToUtf8(const std::wstring& text)
{
    return Narrow(text, CP_UTF8);
}

std::string CToolConsole::AnsiToUtf8(const std::string& text)
{
    return Narrow(Widen(text, CP_ACP), CP_UTF8);
}

std::wstring CToolConsole::SystemText(DWORD dwError)
{
    wchar_t* pszText = nullptr;
    // Language 0 lets the system choose the language. The system allocates the buffer, which is
    // freed below with LocalFree.
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
        0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::wstring text = n && pszText ? std::wstring(pszText, n) : std::wstring();
    if (pszText)
        ::LocalFree(pszText);
    // Strips any trailing CR, LF, spaces and periods, so the text can be followed by more
    // punctuation.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

std::wstring CToolConsole::ErrorText(DWORD dwError)
{
    std::wstring text = SystemText(dwError);
    // An error with no system text still gives "error N". Otherwise the result is "error N: text".
    return L"error " + std::to_wstring(dwError) + (text.empty() ? L"" : L": " + text);
}
