/*
 * Writes tovimodem's output. To a console it writes the wide text as it is; to a file or pipe it
 * converts the text to bytes in the given code page and writes those. Print and Error use the ANSI
 * code page. PrintUtf8 widens its UTF-8 text and writes UTF-8 again when redirected, so no
 * character is lost.
 */
#include "ModemConsole.h"

namespace
{
// Two passes: the first asks for the byte count, the second converts. Empty text or a failed
// conversion yields an empty string, so nothing is written.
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

// The same two passes in the other direction; failure gives empty text.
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
}

void CModemConsole::Write(DWORD dwStdHandle, const std::wstring& text, UINT uCodePage)
{
    HANDLE hOut = ::GetStdHandle(dwStdHandle);
    // A process without that standard handle, or empty text, writes nothing and reports nothing.
    if (hOut == nullptr || hOut == INVALID_HANDLE_VALUE || text.empty())
        return;
    DWORD dwMode = 0;
    DWORD dwWritten = 0;
    // GetConsoleMode succeeds only for a console handle; there the code page is not used at all.
    if (::GetConsoleMode(hOut, &dwMode))
    {
        ::WriteConsoleW(hOut, text.data(), (DWORD)text.size(), &dwWritten, nullptr);
        return;
    }
    std::string bytes = Narrow(text, uCodePage);
    size_t offset = 0;
    // WriteFile may take only part of the bytes, so the loop goes on from the offset. A failure or
    // a zero-byte write drops the rest silently.
    while (offset < bytes.size())
    {
        if (!::WriteFile(hOut, bytes.data() + offset, (DWORD)(bytes.size() - offset), &dwWritten, nullptr) ||
            dwWritten == 0)
            return;
        offset += dwWritten;
    }
}

void CModemConsole::Print(const std::wstring& text)
{
    Write(STD_OUTPUT_HANDLE, text, CP_ACP);
}

void CModemConsole::PrintUtf8(const std::string& utf8Text)
{
    Write(STD_OUTPUT_HANDLE, Widen(utf8Text, CP_UTF8), CP_UTF8);
}

void CModemConsole::Error(const std::wstring& message)
{
    // Adds the program's prefix and a CRLF to each message.
    Write(STD_ERROR_HANDLE, L"tovimodem: " + message + L"\r\n", CP_ACP);
}

std::string CModemConsole::ToUtf8(const std::wstring& text)
{
    return Narrow(text, CP_UTF8);
}
