/*
 * Implements the tovisim commands. Each one checks its arguments, calls the simulator DLL through
 * the function pointers of m_library, and turns the answer into an exit code: 0 on success,
 * kRefused after a failed call, and kBadArguments for bad input, with the usage text on standard
 * error. A folder argument without a path separator is resolved against the root that
 * GetImageStoreW reports. prefer, upgrade, delete and gps hold a CConnection, so they connect
 * first and disconnect on every return path. Prefer chains GetImageIDs, SetImagesPreference and
 * ResetDevice, and Delete walks the GetStoredImages answer to rebuild the record that
 * DeleteStoredImage takes.
 */
#include "SimCommands.h"

#include <cstring>
#include <cwchar>

#include "ConsoleOutput.h"
#include "SampleStore.h"
#include "SimErrors.h"
#include "SimText.h"

namespace
{
const int kRefused = 1;
const int kBadArguments = 2;
// A real modem takes a while to come back after a reset; a new one here does
// too, shorter than the agent's 2 s pause before it turns on GPS tracking.
const ULONG kDefaultResetDelayMs = 1500;

// Printed through a "%s" format rather than used as the format, so %TOVISIM_STATE% in the text
// reaches the console as written.
const wchar_t kUsage[] =
    L"usage: tovisim [--state <file>] [--repeat <n>] <command> [arguments]\n"
    L"       tovisim --version\n"
    L"\n"
    L"The modem's state is shared through a file: --state, else %TOVISIM_STATE%,\n"
    L"else tovisim.state beside ToviApi.dll.\n"
    L"\n"
    L"  create <storeRoot> <runningFolder> [maxPerType]  new modem running that folder's images (8 per type,\n"
    L"                                                   reset delay 1500 ms)\n"
    L"  empty <storeRoot> [maxPerType]                   new modem without images (reset delay 1500 ms)\n"
    L"  store <folder>...                                store folders' images, preference unchanged\n"
    L"  prefer <folder>                                  prefer a folder's stored images and reset\n"
    L"  upgrade <folder> [force]                         UpgradeFirmware3k from a folder\n"
    L"  delete <buildId>                                 delete a stored image\n"
    L"  gps <value>                                      SetPortAutomaticTracking\n"
    L"  show                                             stored images, preference, running pair, firmware\n"
    L"                                                   information, revision, GPS, connected processes,\n"
    L"                                                   last calls\n"
    L"  journal [clear]                                  the calls made to the modem API\n"
    L"  fault <entryPoint> <code> [count|always]         the entry point answers code (count 1)\n"
    L"  rawlist <entryPoint> <hexBytes> [count|always]   a list call answers these bytes\n"
    L"  override <technology> <carrier> <region> <gps>   firmware information override\n"
    L"  clear                                            remove faults, raw lists and the override\n"
    L"  delay <milliseconds>                             time the modem is away after a reset\n"
    L"  removal                                          the modem goes away and comes back\n"
    L"  service [stop]                                   the download service stand-in (or stop it)\n"
    L"  generate <root> [--version N] [--pri-version N] [--folders 0,6,...]\n"
    L"                                                   write a sample host image store\n"
    L"  help, -h, --help                                 this text\n"
    L"\n"
    L"A <folder> without a path separator is a folder name under the modem's image store root.\n"
    L"Numbers are decimal (0x for hexadecimal). prefer, upgrade, delete and gps connect for\n"
    L"their calls and disconnect afterwards, as a program does.\n";

// Prints the message, then the usage, on standard error and returns kBadArguments, so each command
// can return its result directly.
int BadArguments(const wchar_t* message)
{
    CConsoleOutput::Error(L"tovisim: %s\n\n", message);
    CSimCommands::PrintUsage(false);
    return kBadArguments;
}

// The device calls of a command go over a connection of this process, which
// ends with the command.
class CConnection
{
public:
    // Connects in the constructor and disconnects in the destructor only when the connect call
    // answered 0. Copying is deleted so that one object disconnects at most once; callers return
    // early on a failed Result.
    explicit CConnection(CSimLibrary& library) : m_library(library), m_result(library.pfnQCWWANConnect()) {}
    ~CConnection()
    {
        if (m_result == 0)
            m_library.pfnQCWWANDisconnect();
    }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;
    ULONG Result() const { return m_result; }

private:
    CSimLibrary& m_library;
    ULONG m_result;
};

// The separators space, comma, colon and hyphen are dropped, then every two hex digits make a
// byte, e.g. "0a:FF 10" gives 0A FF 10. An odd digit count or a non-hex digit fails, and empty
// text gives an empty list.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>& bytes)
{
    std::wstring digits;
    for (wchar_t c : text)
    {
        if (c != L' ' && c != L',' && c != L':' && c != L'-')
            digits += c;
    }
    if (digits.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
    {
        wchar_t pair[3] = {digits[i], digits[i + 1], 0};
        wchar_t* end = nullptr;
        unsigned long value = wcstoul(pair, &end, 16);
        if (end != pair + 2)
            return false;
        bytes.push_back((BYTE)value);
    }
    return true;
}
}

void CSimCommands::PrintUsage(bool asked)
{
    if (asked)
        CConsoleOutput::Print(L"%s", kUsage);
    else
        CConsoleOutput::Error(L"%s", kUsage);
}

// Reads decimal, or hexadecimal after 0x. Empty text, a sign and leading space are rejected up
// front even though wcstoull would accept them. For example, "010" gives 10, "0x1F" gives 31, "0x"
// fails on the leftover x, and 4294967296 fails as more than 32 bits.
bool CSimCommands::ParseNumber(const std::wstring& text, ULONG& value)
{
    if (text.empty() || text[0] == L'-' || text[0] == L'+' || iswspace(text[0]))
        return false;
    // A leading zero is no octal prefix: people write "010" for ten.
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    if (hex && !iswxdigit(text[2]))
        return false;
    wchar_t* end = nullptr;
    unsigned long long parsed = wcstoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (end == nullptr || *end != L'\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = (ULONG)parsed;
    return true;
}

bool CSimCommands::ParseCount(const std::wstring& text, ULONG& count)
{
    // "always" maps to TOVISIM_ALWAYS; anything else must be a number as ParseNumber reads it.
    if (text == L"always")
    {
        count = TOVISIM_ALWAYS;
        return true;
    }
    return ParseNumber(text, count);
}

namespace
{
// The simulator's own words for its codes; for any other code (the system's
// own, passed through from a file the library could not open or save) the
// system's message text.
std::wstring CodeMeaning(ULONG code)
{
    std::wstring meaning = CSimText::FromUtf8(SimError::Meaning(code));
    if (!meaning.empty())
        return meaning;
    wchar_t text[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                    ARRAYSIZE(text), nullptr);
    meaning.assign(text, length);
    // Trailing line breaks, spaces and periods are cut so the message fits inside the parentheses
    // of Result's line; an empty result falls back to "no description".
    while (!meaning.empty() &&
           (meaning.back() == L'\n' || meaning.back() == L'\r' || meaning.back() == L' ' || meaning.back() == L'.'))
        meaning.pop_back();
    return meaning.empty() ? L"no description" : meaning;
}
}

// A code of 0 passes through silently; any other code is printed with its meaning and becomes
// kRefused.
int CSimCommands::Result(const wchar_t* what, ULONG result)
{
    if (result == 0)
        return 0;
    CConsoleOutput::Error(L"tovisim: %s failed: %lu (%s)\n", what, result, CodeMeaning(result).c_str());
    return kRefused;
}

bool CSimCommands::ResolveFolder(const std::wstring& folder, std::wstring& path)
{
    if (folder.find_first_of(L"\\/:") != std::wstring::npos)
    {
        path = folder;
        return true;
    }
    wchar_t root[265] = {};
    ULONG result = m_library.pfnGetImageStoreW(260, root);
    if (result != 0)
    {
        Result(L"GetImageStoreW", result);
        return false;
    }
    path = root;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    path += L"\\" + folder;
    return true;
}

int CSimCommands::Create(const Args& args)
{
    // 8 images per type unless given. The reset delay is set to kDefaultResetDelayMs right after
    // creation, and the message appears only when both calls succeed.
    ULONG maximum = 8;
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && !ParseNumber(args[2], maximum)))
        return BadArguments(L"create needs <storeRoot> <runningFolder> [maxPerType]");
    ULONG result = m_library.pfnSimCreateModem(args[0].c_str(), args[1].c_str(), maximum);
    if (result != 0)
        return Result(L"SimCreateModem", result);
    result = m_library.pfnSimSetResetDelay(kDefaultResetDelayMs);
    if (result == 0)
        CConsoleOutput::Print(L"Modem created, running the images of folder %s; a reset takes %lu ms.\n",
                              args[1].c_str(), kDefaultResetDelayMs);
    return Result(L"SimSetResetDelay", result);
}

int CSimCommands::Empty(const Args& args)
{
    ULONG maximum = 8;
    if (args.empty() || args.size() > 2 || (args.size() == 2 && !ParseNumber(args[1], maximum)))
        return BadArguments(L"empty needs <storeRoot> [maxPerType]");
    ULONG result = m_library.pfnSimCreateEmptyModem(args[0].c_str(), maximum);
    if (result != 0)
        return Result(L"SimCreateEmptyModem", result);
    result = m_library.pfnSimSetResetDelay(kDefaultResetDelayMs);
    if (result == 0)
        CConsoleOutput::Print(L"Modem created without images; a reset takes %lu ms.\n", kDefaultResetDelayMs);
    return Result(L"SimSetResetDelay", result);
}

// Folders are stored in order and the first failure ends the command; calls already made for
// earlier folders are not undone.
int CSimCommands::Store(const Args& args)
{
    if (args.empty())
        return BadArguments(L"store needs at least one <folder>");
    for (const std::wstring& folder : args)
    {
        std::wstring path;
        if (!ResolveFolder(folder, path))
            return kRefused;
        ULONG result = m_library.pfnSimStoreFolder(path.c_str());
        if (result != 0)
            return Result((L"SimStoreFolder " + path).c_str(), result);
    }
    return 0;
}

int CSimCommands::Prefer(const Args& args)
{
    if (args.size() != 1)
        return BadArguments(L"prefer needs <folder>");
    std::wstring path;
    if (!ResolveFolder(args[0], path))
        return kRefused;
    CConnection connection(m_library);
    if (connection.Result() != 0)
        return Result(L"QCWWANConnect", connection.Result());
    BYTE list[256] = {};
    // A size of 0 makes GetImageIDs use its 256-byte default, which list matches.
    ULONG size = 0;
    ULONG result = m_library.pfnGetImageIDs(path.c_str(), &size, list);
    if (result != 0)
        return Result(L"GetImageIDs", result);
    BYTE missing[256] = {};
    // count goes in as the capacity of missing and comes back as the number of images not yet
    // stored; modem index 0xFF and no forced download are passed.
    ULONG count = 2;
    result = m_library.pfnSetImagesPreference(size, list, 0, 0xFF, &count, missing);
    if (result != 0)
        return Result(L"SetImagesPreference", result);
    if (count != 0)
    {
        CConsoleOutput::Error(L"tovisim: %lu image(s) of %s are not stored; store or upgrade first\n", count,
                              path.c_str());
        return kRefused;
    }
    result = m_library.pfnResetDevice();
    if (result == 0)
        CConsoleOutput::Print(L"Preferred the images of %s; the modem reset.\n", path.c_str());
    return Result(L"ResetDevice", result);
}

int CSimCommands::Upgrade(const Args& args)
{
    // Only the literal word force turns the force flag on.
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != L"force"))
        return BadArguments(L"upgrade needs <folder> [force]");
    std::wstring path;
    if (!ResolveFolder(args[0], path))
        return kRefused;
    CConnection connection(m_library);
    if (connection.Result() != 0)
        return Result(L"QCWWANConnect", connection.Result());
    ULONG result = m_library.pfnUpgradeFirmware3k(path.c_str(), args.size() == 2 ? 1 : 0);
    if (result == 0)
        CConsoleOutput::Print(L"Upgraded from %s; the modem reset.\n", path.c_str());
    return Result(L"UpgradeFirmware3k", result);
}

int CSimCommands::Delete(const Args& args)
{
    if (args.size() != 1)
        return BadArguments(L"delete needs <buildId>");
    // The build ID is compared as ANSI bytes against those in the list.
    std::string wanted = CSimText::ToAnsi(args[0]);
    CConnection connection(m_library);
    if (connection.Result() != 0)
        return Result(L"QCWWANConnect", connection.Result());
    std::vector<BYTE> list(2560);
    ULONG size = (ULONG)list.size();
    ULONG result = m_library.pfnGetStoredImages(&size, &list[0]);
    if (result != 0)
        return Result(L"GetStoredImages", result);
    // A raw list longer than the buffer comes back cut, its count still the
    // full length: only what the buffer holds is read.
    if (size > list.size())
        size = (ULONG)list.size();
    // Number of lists, then per list a 4-byte header and its entries.
    size_t pos = 1;
    // size > 0 is tested before list[0] is read, so an empty answer starts no loop. Each bound
    // below stops at the end of what was read instead of trusting the counts.
    for (BYTE n = 0; size > 0 && n < list[0] && pos + 4 <= size; ++n)
    {
        BYTE type = list[pos];
        BYTE entries = list[pos + 3];
        pos += 4;
        // An entry has 19 fixed bytes with its build-ID length at offset 18, then the build ID;
        // e.g. a length of 10 makes 29 bytes.
        for (BYTE e = 0; e < entries && pos + 19 <= size; ++e)
        {
            BYTE length = list[pos + 18];
            if (pos + 19 + length > size)
                break;
            std::string buildId(reinterpret_cast<const char*>(&list[pos + 19]), length);
            if (buildId == wanted)
            {
                // The record is the list's type byte followed by entry bytes 2 through the end of
                // the build ID, 17 + length of them, e.g. 28 bytes for a 10-character ID. Only the
                // first match is deleted.
                std::vector<BYTE> record(18 + length);
                record[0] = type;
                std::memcpy(&record[1], &list[pos + 2], 17 + length);
                result = m_library.pfnDeleteStoredImage((ULONG)record.size(), &record[0]);
                if (result == 0)
                    CConsoleOutput::Print(L"Deleted %s.\n", args[0].c_str());
                return Result(L"DeleteStoredImage", result);
            }
            pos += 19 + length;
        }
    }
    CConsoleOutput::Error(L"tovisim: no stored image has the build ID %s\n", args[0].c_str());
    return kRefused;
}

int CSimCommands::Gps(const Args& args)
{
    ULONG value = 0;
    if (args.size() != 1 || !ParseNumber(args[0], value))
        return BadArguments(L"gps needs <value>");
    CConnection connection(m_library);
    if (connection.Result() != 0)
        return Result(L"QCWWANConnect", connection.Result());
    return Result(L"SetPortAutomaticTracking", m_library.pfnSetPortAutomaticTracking(value));
}

int CSimCommands::Show(const Args& args)
{
    if (!args.empty())
        return BadArguments(L"show takes no arguments");
    ULONG result = 0;
    // The text is printed even when SimDescribe fails, and the failure is reported after it.
    std::wstring text = m_library.ReadText(m_library.pfnSimDescribe, &result);
    CConsoleOutput::Print(L"%s", text.c_str());
    return Result(L"SimDescribe", result);
}

int CSimCommands::Journal(const Args& args)
{
    // "clear" is accepted only as the sole argument.
    if (args.size() == 1 && args[0] == L"clear")
        return Result(L"SimClearJournal", m_library.pfnSimClearJournal());
    if (!args.empty())
        return BadArguments(L"journal takes nothing or \"clear\"");
    ULONG result = 0;
    std::wstring text = m_library.ReadText(m_library.pfnSimGetJournal, &result);
    CConsoleOutput::Print(L"%s", text.c_str());
    return Result(L"SimGetJournal", result);
}

int CSimCommands::Fault(const Args& args)
{
    ULONG code = 0, count = 1;
    if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[1], code) ||
        (args.size() == 3 && !ParseCount(args[2], count)))
        return BadArguments(L"fault needs <entryPoint> <code> [count|always]");
    std::string entry = CSimText::ToAnsi(args[0]);
    ULONG result = m_library.pfnSimSetFault(entry.c_str(), code, count);
    // ERROR_INVALID_PARAMETER from SimSetFault is taken as an unknown entry point and reported as
    // bad arguments with exit code 2, not as a refused call.
    if (result == ERROR_INVALID_PARAMETER)
        return BadArguments((L"no modem API entry point is called " + args[0]).c_str());
    return Result(L"SimSetFault", result);
}

int CSimCommands::RawList(const Args& args)
{
    ULONG count = 1;
    std::vector<BYTE> bytes;
    if (args.size() < 2 || args.size() > 3 || !ParseHexBytes(args[1], bytes) ||
        (args.size() == 3 && !ParseCount(args[2], count)))
        return BadArguments(L"rawlist needs <entryPoint> <hexBytes> [count|always]");
    std::string entry = CSimText::ToAnsi(args[0]);
    // Empty hex text passes a null pointer with size 0.
    ULONG result = m_library.pfnSimSetRawList(entry.c_str(), bytes.empty() ? nullptr : &bytes[0],
                                              (ULONG)bytes.size(), count);
    if (result == ERROR_INVALID_PARAMETER)
        return BadArguments(L"rawlist takes GetImagesPreference, GetStoredImages or GetImageIDs");
    return Result(L"SimSetRawList", result);
}

int CSimCommands::Override(const Args& args)
{
    ULONG values[4] = {};
    bool valid = args.size() == 4;
    // Stops at the first value that fails to parse; all four are needed.
    for (size_t i = 0; valid && i < 4; ++i)
        valid = ParseNumber(args[i], values[i]);
    if (!valid)
        return BadArguments(L"override needs <technology> <carrier> <region> <gps>");
    return Result(L"SimOverrideFirmwareInfo",
                  m_library.pfnSimOverrideFirmwareInfo(values[0], values[1], values[2], values[3]));
}

int CSimCommands::Clear(const Args& args)
{
    if (!args.empty())
        return BadArguments(L"clear takes no arguments");
    return Result(L"SimClearFaults", m_library.pfnSimClearFaults());
}

int CSimCommands::Delay(const Args& args)
{
    ULONG milliseconds = 0;
    if (args.size() != 1 || !ParseNumber(args[0], milliseconds))
        return BadArguments(L"delay needs <milliseconds>");
    return Result(L"SimSetResetDelay", m_library.pfnSimSetResetDelay(milliseconds));
}

int CSimCommands::Removal(const Args& args)
{
    if (!args.empty())
        return BadArguments(L"removal takes no arguments");
    return Result(L"SimSimulateRemoval", m_library.pfnSimSimulateRemoval());
}

int CSimCommands::Generate(const Args& args)
{
    if (args.empty())
        return BadArguments(L"generate needs <root>");
    SampleStoreOptions options;
    // Options come in name and value pairs after the root. A repeated --version or --pri-version
    // keeps the last value, while a repeated --folders adds to the list.
    for (size_t i = 1; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size())
            return BadArguments((args[i] + L" needs a value").c_str());
        const std::wstring& value = args[i + 1];
        if (args[i] == L"--version")
        {
            if (!ParseNumber(value, options.modemVersion))
                return BadArguments(L"--version needs a number");
        }
        else if (args[i] == L"--pri-version")
        {
            if (!ParseNumber(value, options.priVersion))
                return BadArguments(L"--pri-version needs a number");
        }
        else if (args[i] == L"--folders")
        {
            size_t start = 0;
            // Using <= lets an empty last item after a trailing comma be parsed, so "0,6," is
            // refused like "0,,6".
            while (start <= value.size())
            {
                size_t comma = value.find(L',', start);
                std::wstring item = value.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
                ULONG folder = 0;
                if (!ParseNumber(item, folder) || folder > 16)
                    return BadArguments(L"--folders takes numbers from 0 to 16, separated by commas");
                options.folders.push_back((int)folder);
                if (comma == std::wstring::npos)
                    break;
                start = comma + 1;
            }
        }
        else
            return BadArguments((L"unknown option " + args[i]).c_str());
    }
    if (!WriteSampleStore(args[0], options))
    {
        CConsoleOutput::Error(L"tovisim: could not write the sample store under %s\n", args[0].c_str());
        return kRefused;
    }
    std::vector<int> folders = options.folders;
    // With no --folders given, the listing covers folders 0 to 16.
    if (folders.empty())
        for (int folder = 0; folder <= 16; ++folder)
            folders.push_back(folder);
    for (int number : folders)
    {
        SampleFolder folder = DescribeSampleFolder(number, options.modemVersion, options.priVersion);
        // The PRI version ID is printed as eight hex digits.
        CConsoleOutput::Print(L"%2d  carrier %3lu  AMSS.mbn %-22s  %s %-18s version ID %08lX\n", number,
                              folder.carrierId, CSimText::FromAnsi(folder.modem.buildId).c_str(),
                              folder.pri.fileName.c_str(), CSimText::FromAnsi(folder.pri.buildId).c_str(),
                              folder.pri.versionId);
    }
    return 0;
}
