#pragma once
// Collects what this process sends to the debugger output while it exists.
#include <windows.h>

#include <string>
#include <vector>

class CDebugOutputCapture
{
public:
    CDebugOutputCapture();
    ~CDebugOutputCapture();
    CDebugOutputCapture(const CDebugOutputCapture&) = delete;
    CDebugOutputCapture& operator=(const CDebugOutputCapture&) = delete;

    std::vector<std::string> Strings() const;
    // Whether some string sent contains the text.
    bool Contains(const std::string& text) const;

private:
    PVOID m_hHandler;
};
