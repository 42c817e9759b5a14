#pragma once
// A trace log's bytes, told apart from other files and unscrambled. A log
// starts with its header line ("\r\n======= <program> -"); one that the size
// limit emptied starts with a trace line instead (program name, blank, time
// stamp). Either can be scrambled with the trace library's mask. No Windows
// headers: the fuzzers build it natively.
#include <string>
#include <vector>

class CLogFile
{
public:
    enum Kind
    {
        NOT_A_LOG,
        EMPTY,
        LOG
    };

    // Takes a file's bytes; false when they are not a log (Kind() says why).
    bool Load(const std::string& bytes);

    Kind GetKind() const { return m_kind; }
    bool Scrambled() const { return m_bScrambled; }
    // The log starts with its header; false for a log emptied at the size limit.
    bool HasHeader() const { return m_bHasHeader; }
    // The file ends inside its header or inside a line, as a copy cut short does.
    bool CutShort() const { return m_bCutShort; }
    // The plain text of the log.
    const std::string& Text() const { return m_sText; }
    // The text split at "\r\n" (a lone "\n" too); the last line when the text
    // does not end with a line break is kept as it is.
    std::vector<std::string> Lines() const;

    // Whether a file's first bytes (as many as kProbeBytes, or all there are)
    // start a log, plain or scrambled.
    static bool Recognise(const std::string& probe, bool* pbScrambled, bool* pbHeader, bool* pbCutShort);
    static constexpr size_t kProbeBytes = 1100;

private:
    static bool LooksLikeLog(const std::string& text, bool* pbHeader, bool* pbCutShort);

    Kind m_kind = NOT_A_LOG;
    bool m_bScrambled = false;
    bool m_bHasHeader = false;
    bool m_bCutShort = false;
    std::string m_sText;
};

// The header's opening, as the trace library writes it.
extern const char TOVILOG_HEADER_START[];

// A log read as a stream of chunks, for logs of any size: the bytes are
// unscrambled and split into lines as they come, and a line longer than
// kMaxLine keeps only its first kMaxLine bytes, so that memory does not
// grow with the log. Start with the file's first bytes, then Feed every
// chunk from the file's start, the first bytes included, then End.
class CLogStream
{
public:
    static constexpr size_t kMaxLine = 256 * 1024;

    // False when the first bytes start no log (Kind says why).
    bool Start(const std::string& probe, bool bWholeFile);
    // Calls onLine for every line that ends in the chunk.
    template <class OnLine> void Feed(const char* pBytes, size_t nCount, OnLine onLine);
    // The last line, when the log does not end with a line break.
    template <class OnLine> void End(OnLine onLine);

    CLogFile::Kind GetKind() const { return m_kind; }
    bool Scrambled() const { return m_bScrambled; }
    bool HasHeader() const { return m_bHasHeader; }
    bool CutShort() const { return m_bCutShort; }
    size_t LinesCut() const { return m_nLinesCut; }
    // Bytes kept of the line not yet ended: never more than kMaxLine + 1.
    size_t Held() const { return m_sLine.size(); }

    // The plain bytes of the chunk fed last (unscrambled when the log is scrambled).
    const std::string& LastPlain() const { return m_sChunk; }

private:
    void Plain(const char* pBytes, size_t nCount, std::string* pText) const;

    template <class OnLine> void EndLine(OnLine& onLine, bool bBreak);

    CLogFile::Kind m_kind = CLogFile::NOT_A_LOG;
    bool m_bScrambled = false;
    bool m_bHasHeader = false;
    bool m_bCutShort = false;
    bool m_bProbeCutShort = false;
    bool m_bLineCut = false;
    size_t m_nLinesCut = 0;
    char m_chLast[2] = {0, 0};
    std::string m_sLine;
    std::string m_sChunk;
};

template <class OnLine> void CLogStream::EndLine(OnLine& onLine, bool bBreak)
{
    if (bBreak && !m_sLine.empty() && m_sLine.back() == '\r')
        m_sLine.pop_back();
    if (m_sLine.size() > kMaxLine)
        m_sLine.resize(kMaxLine), m_bLineCut = true;
    if (m_bLineCut)
        ++m_nLinesCut;
    onLine(m_sLine);
    m_sLine.clear();
    m_bLineCut = false;
}

template <class OnLine> void CLogStream::Feed(const char* pBytes, size_t nCount, OnLine onLine)
{
    if (nCount == 0)
        return;
    Plain(pBytes, nCount, &m_sChunk);
    size_t start = 0;
    while (start < m_sChunk.size())
    {
        size_t end = m_sChunk.find('\n', start);
        size_t length = (end == std::string::npos ? m_sChunk.size() : end) - start;
        // One byte over the limit is kept for the "\r" of a line of exactly kMaxLine bytes.
        size_t room = m_sLine.size() < kMaxLine + 1 ? kMaxLine + 1 - m_sLine.size() : 0;
        if (length > room)
            length = room, m_bLineCut = true;
        m_sLine.append(m_sChunk, start, length);
        if (end == std::string::npos)
            break;
        EndLine(onLine, true);
        start = end + 1;
    }
    m_chLast[0] = nCount >= 2 ? m_sChunk[nCount - 2] : m_chLast[1];
    m_chLast[1] = m_sChunk[nCount - 1];
}

template <class OnLine> void CLogStream::End(OnLine onLine)
{
    // Every line, the header's and the footer's included, ends with "\r\n".
    m_bCutShort = m_bProbeCutShort || m_chLast[0] != '\r' || m_chLast[1] != '\n';
    if (!m_sLine.empty() || m_bLineCut)
        EndLine(onLine, false);
}
