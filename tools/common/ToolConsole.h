#pragma once
// Output of the console tools (tovilog, tovimodem). Text in the system's ANSI
// code page goes out as it is when the output is a file or a pipe, so a
// decoded log stays byte for byte what the program wrote; a console gets it as
// wide text. JSON goes out as UTF-8.
#include <windows.h>

#include <string>

class CToolConsole
{
public:
    static void Out(const std::string& ansiText);
    static void OutUtf8(const std::string& utf8Text);
    // "<tool>: <message>\n" on the error output.
    static void Error(const std::wstring& message);
    // The tool whose name starts the error lines: "tovilog" unless set.
    static void SetToolName(const wchar_t* pszName);
    static void Print(const std::wstring& text);

    static std::string ToAnsi(const std::wstring& text);
    static std::wstring FromAnsi(const std::string& text);
    static std::string AnsiToUtf8(const std::string& text);
    static std::string ToUtf8(const std::wstring& text);
    // "error N: <the system's text>" for an error code.
    static std::wstring ErrorText(DWORD dwError);
    // The system's text for an error code alone, without its line break and
    // final full stop; empty when the system has none.
    static std::wstring SystemText(DWORD dwError);

private:
    static void Write(DWORD dwStdHandle, const std::string& bytes, UINT uCodePage);
    static const wchar_t* s_pszToolName;
};
