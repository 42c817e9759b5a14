/*
 * Tells trace logs apart from other files by their first bytes and unscrambles them, both for a
 * whole file held in memory (CLogFile) and for chunked reading (CLogStream). LooksLikeLog accepts
 * either the header's opening or a trace line, and allows for a copy that ends early. Recognise
 * and Load try the bytes as they are before unscrambling them, so a plain log is never taken for
 * scrambled. Load and Start reset the object first, so one instance can be reused.
 */
#include "LogFile.h"

#include "LogLine.h"
#include "diroduzuvevo/TbdLineLayout.h"

const char TOVILOG_HEADER_START[] = "\r\n======= ";

namespace
{
// Gives text of the same length as the input, written by TbdScrambleBytes into the preallocated
// string; empty input skips the call.
std::string Unscramble(const std::string& bytes)
{
    std::string text(bytes.size(), '\0');
    if (!bytes.empty())
        TbdScrambleBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                         reinterpret_cast<unsigned char*>(&text[0]), bytes.size());
    return text;
}

// As the line parser has it: printable ASCII.
bool IsProgramNameChar(char c)
{
    return c > ' ' && c < 0x7f;
}
}

bool CLogFile::LooksLikeLog(const std::string& text, bool* pbHeader, bool* pbCutShort)
{
    const std::string start(TOVILOG_HEADER_START);
    const std::string probe = text.substr(0, CLogFile::kProbeBytes);
    *pbHeader = false;
    *pbCutShort = false;
    // Bytes shorter than the header's opening count only as its prefix; a file holding just
    // "\r\n===" is a header cut short.
    if (probe.size() < start.size())
    {
        // A copy cut inside the header's opening.
        if (start.compare(0, probe.size(), probe) != 0)
            return false;
        *pbHeader = true;
        *pbCutShort = true;
        return true;
    }
    if (probe.compare(0, start.size(), start) == 0)
    {
        // rest runs from after the opening to the first "\r\n", or to the probe's end. For "app
        // -x" the name is three characters and " -" follows. A header line longer than the probe
        // has no "\r\n" in it and so counts as cut short here.
        size_t end = probe.find("\r\n", start.size());
        std::string rest = probe.substr(start.size(), end == std::string::npos ? std::string::npos : end - start.size());
        size_t name = 0;
        while (name < rest.size() && IsProgramNameChar(rest[name]))
            ++name;
        // "<program> -" must follow, unless the file ends before it does.
        bool bComplete = end != std::string::npos;
        if (name == 0 && !rest.empty())
            return false;
        if (bComplete && rest.compare(name, 2, " -") != 0)
            return false;
        *pbHeader = true;
        *pbCutShort = !bComplete;
        return true;
    }
    // Emptied at the size limit: the first line is a trace line.
    size_t end = probe.find("\r\n");
    std::string first = probe.substr(0, end);
    CLogLine line;
    // A first line that the line parser accepts and that carries a time marks a log whose header
    // the size limit removed.
    if (line.Parse(first) && !line.m_sTime.empty())
        return true;
    // A first line cut short still shows its program name and its time stamp.
    size_t blank = first.find(' ');
    // Applies only when the probe holds no line break. A name of printable characters must come
    // before the first blank, followed by 12 characters that IsTimeStamp accepts; blank + 13
    // checks that they are all there.
    if (end == std::string::npos && blank != std::string::npos && blank > 0 && first.size() >= blank + 13 &&
        IsTimeStamp(first.substr(blank + 1, 12)))
    {
        for (size_t i = 0; i < blank; ++i)
        {
            if (!IsProgramNameChar(first[i]))
                return false;
        }
        *pbCutShort = true;
        return true;
    }
    return false;
}

bool CLogFile::Recognise(const std::string& probe, bool* pbScrambled, bool* pbHeader, bool* pbCutShort)
{
    *pbScrambled = false;
    if (LooksLikeLog(probe, pbHeader, pbCutShort))
        return true;
    if (!LooksLikeLog(Unscramble(probe), pbHeader, pbCutShort))
        return false;
    *pbScrambled = true;
    return true;
}

bool CLogFile::Load(const std::string& bytes)
{
    *this = CLogFile();
    if (bytes.empty())
    {
        m_kind = EMPTY;
        return false;
    }
    bool bHeader = false, bCutShort = false;
    std::string text;
    if (LooksLikeLog(bytes, &bHeader, &bCutShort))
        text = bytes;
    else
    {
        text = Unscramble(bytes);
        if (!LooksLikeLog(text, &bHeader, &bCutShort))
            return false;
        m_bScrambled = true;
    }
    m_kind = LOG;
    m_bHasHeader = bHeader;
    // Every line, the header's and the footer's included, ends with "\r\n".
    m_bCutShort = bCutShort || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0;
    m_sText.swap(text);
    return true;
}

// Splits at '\n' and drops one '\r' before it, so "a\r\nb" gives "a" and "b". A final "\r\n" adds
// no empty line, because the loop stops at the end of the text.
std::vector<std::string> CLogFile::Lines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < m_sText.size())
    {
        size_t end = m_sText.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(m_sText.substr(start));
            break;
        }
        size_t length = end - start;
        if (length > 0 && m_sText[end - 1] == '\r')
            --length;
        lines.push_back(m_sText.substr(start, length));
        start = end + 1;
    }
    return lines;
}

// An empty probe marks the file EMPTY. Recognise sees at most kProbeBytes.
bool CLogStream::Start(const std::string& probe, bool bWholeFile)
{
    *this = CLogStream();
    if (probe.empty())
    {
        m_kind = CLogFile::EMPTY;
        return false;
    }
    if (!CLogFile::Recognise(probe.substr(0, CLogFile::kProbeBytes), &m_bScrambled, &m_bHasHeader, &m_bProbeCutShort))
        return false;
    // A first line longer than the probe is not cut short for that.
    if (!bWholeFile && probe.size() >= CLogFile::kProbeBytes)
        m_bProbeCutShort = false;
    m_kind = CLogFile::LOG;
    return true;
}

// Copies the chunk, and for a scrambled log writes the unscrambled bytes over the copy with the
// same mask Unscramble uses.
void CLogStream::Plain(const char* pBytes, size_t nCount, std::string* pText) const
{
    pText->assign(pBytes, nCount);
    if (m_bScrambled && nCount > 0)
        TbdScrambleBytes(reinterpret_cast<const unsigned char*>(pBytes), reinterpret_cast<unsigned char*>(&(*pText)[0]),
                         nCount);
}
