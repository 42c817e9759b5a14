#pragma once
// Output of tovimodem: text in the system's ANSI code page to a file or a
// pipe, wide text to a console; JSON always as UTF-8.
#include <windows.h>

#include <string>

class CModemConsole
{
public:
    static void Print(const std::wstring& text);
    static void PrintUtf8(const std::string& utf8Text);
    // "tovimodem: <message>" on the error output.
    static void Error(const std::wstring& message);

    static std::string ToUtf8(const std::wstring& text);

private:
    static void Write(DWORD dwStdHandle, const std::wstring& text, UINT uCodePage);
};
