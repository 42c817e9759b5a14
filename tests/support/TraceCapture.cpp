/*
 * Captures one test's trace session in two ways: every message the library passes to the line
 * observer is kept in a lock-guarded global list, and the trace file at a per-process temporary
 * path is reread and parsed on demand. The constructor must run before the code under test traces.
 * The destructor ends the session and deletes the file, and under PROGRAM_RULES it reports each
 * kept message that breaks the class and level rules as a non-fatal test failure.
 */
#include "support/TraceCapture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "diroduzuvevo/DiroDuzUvevo.h"
#include "diroduzuvevo/TbdState.h"
#include "platform/Handles.h"
#include "support/TestFiles.h"

namespace
{
// Guards g_messages, which the observer fills and Messages() copies.
CCriticalSection g_csMessages;
std::vector<CTracedMessage> g_messages;

void KeepMessage(int nClass, int nLevel, const wchar_t* psFormat, const wchar_t* psText)
{
    CLock lock(g_csMessages);
    g_messages.push_back({nClass, nLevel, psFormat ? psFormat : L"", psText ? psText : L""});
}

bool StartsWith(const std::wstring& text, const wchar_t* psPrefix)
{
    return text.compare(0, wcslen(psPrefix), psPrefix) == 0;
}

// Each tag's index is the level SplitLine returns for it.
const wchar_t* const kTags[] = {L" t :   ", L" i :   ", L" h : ", L" E :   "};

std::wstring Widen(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

// Splits a line into its level and its text; level -1 for lines without a tag
// (header, footer, empty lines).
int SplitLine(const std::wstring& line, std::wstring* text)
{
    // The tag follows the thread ID field " 0x%08x".
    size_t pos = line.find(L" 0x");
    if (pos == std::wstring::npos)
        return -1;
    // Skips " 0x" and eight hex digits: in "... 0x0000abcd i :   done" the level-1 tag follows,
    // and the text is "done".
    pos += 3 + 8;
    for (int level = 0; level < 4; ++level)
    {
        if (line.compare(pos, wcslen(kTags[level]), kTags[level]) == 0)
        {
            *text = line.substr(pos + wcslen(kTags[level]));
            return level;
        }
    }
    return -1;
}
}

CTraceCapture::CTraceCapture(ERules rules) : m_path(TestTempPath(L"tovi_trace.txt")), m_rules(rules)
{
    {
        CLock lock(g_csMessages);
        g_messages.clear();
    }
    // Any session already running is shut down, and a new one writes to this capture's file.
    TbdSetLineObserver(KeepMessage);
    TbdShutdown();
    TbdInitialize(m_path.c_str(), 0);
    for (int c = 0; c < TBD_CLASS_COUNT; ++c)
        bClassEnabled[c] = true;
    nTraceLevelFile = 0;
    nTraceLevelDebug = 0;
}

CTraceCapture::~CTraceCapture()
{
    // The session ends and the observer is removed before the messages are checked, so none
    // arrives during the check.
    TbdShutdown();
    TbdSetLineObserver(nullptr);
    ::DeleteFileW(m_path.c_str());
    if (m_rules != PROGRAM_RULES)
        return;
    for (const CTracedMessage& message : Messages())
    {
        std::string broken = RuleBroken(message);
        if (!broken.empty())
            ADD_FAILURE() << broken << ": \"" << AnsiBytes(message.text) << "\" (class " << message.nClass << ", level "
                          << message.nLevel << ")";
    }
}

std::string CTraceCapture::RuleBroken(const CTracedMessage& message)
{
    // Scope entry and exit lines are recognized only by their exact format strings.
    const bool bScope = message.format == L"+ %s" ||
                        message.format == L"- %s (Duration = %dms - Total time = %dms - Total calls = %d)";
    if (bScope)
        return message.nClass == TBDCT_ALL_FUNCTIONS && message.nLevel == 2 ? "" : "scope line not in TBDCT_ALL_FUNCTIONS at level 2";
    // The library's own version, check and refusal lines.
    if (message.nClass == TBDCT_LAST && (StartsWith(message.format, L"TBD : ") || StartsWith(message.format, L"Version: ")))
        return "";
    // Every other message must be in TBCT_INFO at level 0, 1 or 3; an empty result means no rule
    // is broken.
    if (message.nClass != TBCT_INFO)
        return "message not in TBCT_INFO";
    if (message.nLevel != 0 && message.nLevel != 1 && message.nLevel != 3)
        return "message not at level 0, 1 or 3";
    return "";
}

std::vector<CTracedMessage> CTraceCapture::Messages() const
{
    CLock lock(g_csMessages);
    return g_messages;
}


std::vector<std::wstring> CTraceCapture::Lines() const
{
    std::vector<std::wstring> lines;
    // Each call reads the file again, so lines written since the last call are included.
    std::wstring all = Widen(ReadFileBytes(m_path));
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = all.size();
        lines.push_back(all.substr(start, end - start));
        // A final CRLF leaves start at the end, so no empty last line is added: "a\r\nb\r\n" gives
        // "a" and "b".
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> CTraceCapture::Texts() const
{
    std::vector<std::wstring> texts;
    for (const std::wstring& line : Lines())
    {
        std::wstring text;
        if (SplitLine(line, &text) >= 0)
            texts.push_back(text);
    }
    return texts;
}

std::vector<std::wstring> CTraceCapture::TextsAtLevel(int level) const
{
    std::vector<std::wstring> texts;
    for (const std::wstring& line : Lines())
    {
        std::wstring text;
        if (SplitLine(line, &text) == level)
            texts.push_back(text);
    }
    return texts;
}

int CTraceCapture::Count(const std::wstring& text) const
{
    int n = 0;
    for (const std::wstring& t : Texts())
        n += (t == text) ? 1 : 0;
    return n;
}

int CTraceCapture::IndexOf(const std::wstring& text, int from) const
{
    std::vector<std::wstring> texts = Texts();
    // A negative start counts as 0; the index is into Texts(), the tagged lines only, not into
    // Lines().
    for (size_t i = from < 0 ? 0 : (size_t)from; i < texts.size(); ++i)
        if (texts[i] == text)
            return (int)i;
    return -1;
}
