/*
 * Carries out tovimodem's commands. Each command reads its own arguments, opens a CModemSession
 * (wait only binds one), queries or changes the modem's image store through it, prints the result
 * and returns an exit code. CImageRef turns an image named on the command line, as a build ID or a
 * slot, into a stored image for select and delete. Session failures go through Fail, which prints
 * the session's failure and returns its exit code. Argument mistakes go through BadArguments. Wait
 * makes its own connection and firmware-info calls until the modem answers or the deadline passes.
 */
#include "ModemCommands.h"

#include <windows.h>

#include <algorithm>

#include "ModemReport.h"
#include "ModemSession.h"
#include "ReportJson.h"
#include "ReportText.h"
#include "ToolConsole.h"
#include "modem/ToviApiWrapper.h"
#include "platform/Pause.h"

namespace
{
// Wait's limits: 60 s when no --timeout is given, at most 86400 s (one day), and a poll every 250
// ms.
const ULONG kDefaultWaitSeconds = 60;
const ULONG kMaxWaitSeconds = 24 * 60 * 60;
const DWORD kWaitPollMs = 250;

// At most nine digits, so std::stoi and std::stoul on an accepted text cannot overflow: 999999999
// fits in an int. Empty text is rejected, and leading zeros are kept, so "007" counts as slot 7.
bool IsDecimal(const std::wstring& text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of(L"0123456789") == std::wstring::npos;
}

// Any type other than IMAGE_TYPE_MODEM is named PRI.
std::wstring TypeName(BYTE type)
{
    return type == IMAGE_TYPE_MODEM ? L"modem" : L"PRI";
}

std::wstring BuildIdText(const CImageElement& image)
{
    // The zeroed buffer keeps the result terminated; the wstring takes the text up to the first
    // NUL.
    wchar_t szBuildId[BUILD_ID_TEXT_SIZE] = {};
    CFwImageStore::BuildIdToText(image, szBuildId);
    return szBuildId;
}

std::wstring Describe(const CImageElement& image)
{
    return TypeName(image.ImageType) + L" image in slot " + std::to_wstring(image.StorageIndex) + L" (" +
           BuildIdText(image) + L")";
}

// Reports a failed run; with --json also as an object on the output.
int Fail(const CModemSession& session, bool bJson)
{
    // The exit code comes from the session's recorded failure. With --json the failure also goes
    // to the output, so a reader of the output still gets an object.
    const ModemFailure& failure = session.Failure();
    CToolConsole::Error(failure.text);
    if (bJson)
        CToolConsole::OutUtf8(FailureJson(failure));
    return failure.nExitCode;
}

// An image named on the command line: a build ID, or a slot. A slot alone
// is taken in the list of the given type; "modem:N" and "pri:N" name the type.
class CImageRef
{
public:
    // nType is the type the command expects, or -1 for either (delete). A prefix is matched
    // without regard to case and only with at least one character after it. "PRI:3" becomes typed
    // PRI with text "3", while "modem:" alone stays untyped text.
    CImageRef(const std::wstring& text, int nType) : m_text(text), m_nType(nType)
    {
        static const struct
        {
            const wchar_t* pszPrefix;
            BYTE type;
        } kPrefixes[] = {{L"modem:", IMAGE_TYPE_MODEM}, {L"pri:", IMAGE_TYPE_PRI}};
        for (const auto& prefix : kPrefixes)
        {
            size_t n = wcslen(prefix.pszPrefix);
            if (text.size() > n && _wcsnicmp(text.c_str(), prefix.pszPrefix, n) == 0)
            {
                m_bTyped = true;
                m_nTypeNamed = prefix.type;
                m_text = text.substr(n);
            }
        }
    }

    // The stored image named; false with the reason in words.
    bool Find(const CFwImageStore& store, CImageElement& image, std::wstring& error) const
    {
        // The checks run in order: a typed name of the wrong type, then a typed name that is not a
        // number. Then an untyped name is tried as a build ID, then as a slot. An all-digit text
        // that equals a stored build ID is therefore taken as that build ID, not as a slot.
        if (m_bTyped && m_nType >= 0 && m_nTypeNamed != m_nType)
        {
            error = L"expected a " + TypeName((BYTE)m_nType) + L" image, not " + TypeName((BYTE)m_nTypeNamed) + L":" +
                    m_text;
            return false;
        }
        // The type written in the text wins; otherwise the command's expected type, which may be
        // -1.
        const int nType = m_bTyped ? m_nTypeNamed : m_nType;
        if (m_bTyped && !IsDecimal(m_text))
        {
            error = L"a slot is a number: " + TypeName((BYTE)nType) + L":" + m_text;
            return false;
        }
        if (!m_bTyped && FindByBuildId(store, nType, image))
            return true;
        // Delete passes -1, so "5" that is no build ID ends here. Select's "5" for its first image
        // goes on to slot 5 of the modem list.
        if (IsDecimal(m_text) && nType < 0)
        {
            error = L"slot " + m_text + L" needs its type: modem:" + m_text + L" or pri:" + m_text;
            return false;
        }
        // std::stoi is safe here because IsDecimal allowed at most nine digits.
        if (IsDecimal(m_text) && FindBySlot(Images(store, (BYTE)nType), std::stoi(m_text), image))
            return true;
        error = L"no " + (nType < 0 ? std::wstring(L"") : TypeName((BYTE)nType) + L" ") +
                L"image with slot or build ID " + m_text + L" is stored on the modem";
        return false;
    }

private:
    // Any type other than modem reads the PRI list.
    static const std::list<CImageElement>& Images(const CFwImageStore& store, BYTE type)
    {
        return type == IMAGE_TYPE_MODEM ? store.m_lstModemImages : store.m_lstPriImages;
    }

    // The first stored image whose build ID text equals m_text is taken. With nType -1 the modem
    // list is searched before the PRI list.
    bool FindByBuildId(const CFwImageStore& store, int nType, CImageElement& image) const
    {
        for (BYTE type : {IMAGE_TYPE_MODEM, IMAGE_TYPE_PRI})
        {
            if (nType >= 0 && type != nType)
                continue;
            for (const CImageElement& stored : Images(store, type))
            {
                if (BuildIdText(stored) == m_text)
                {
                    image = stored;
                    return true;
                }
            }
        }
        return false;
    }

    // The first image of the list with that slot is taken.
    static bool FindBySlot(const std::list<CImageElement>& images, int nSlot, CImageElement& image)
    {
        for (const CImageElement& stored : images)
        {
            if (stored.StorageIndex == nSlot)
            {
                image = stored;
                return true;
            }
        }
        return false;
    }

    std::wstring m_text;
    int m_nType;
    bool m_bTyped = false;
    int m_nTypeNamed = -1;
};

// The options a command takes; false (reported) on anything else.
bool ReadOptions(const std::vector<std::wstring>& args, const std::vector<std::wstring>& known,
                 std::vector<std::wstring>& options, std::vector<std::wstring>& operands, int& nExit)
{
    // Any argument starting with "--" must be one of known, or the whole call fails with nExit
    // set. Every other argument is an operand. Order is kept, and a repeated option is accepted.
    // nExit is written only on failure.
    for (const std::wstring& arg : args)
    {
        // compare works on texts shorter than two characters too: "-" or "" simply differs and
        // becomes an operand.
        if (arg.compare(0, 2, L"--") != 0)
        {
            operands.push_back(arg);
            continue;
        }
        bool bKnown = false;
        for (const std::wstring& name : known)
            bKnown = bKnown || arg == name;
        if (!bKnown)
        {
            nExit = ModemCommands::BadArguments(L"unknown option " + arg);
            return false;
        }
        options.push_back(arg);
    }
    return true;
}

bool Has(const std::vector<std::wstring>& options, const wchar_t* pszName)
{
    for (const std::wstring& option : options)
    {
        if (option == pszName)
            return true;
    }
    return false;
}
}

int ModemCommands::BadArguments(const std::wstring& message)
{
    CToolConsole::Error(message);
    CToolConsole::Error(L"run \"tovimodem --help\" for the usage");
    return EXIT_BAD_ARGUMENTS;
}

int ModemCommands::List(const std::vector<std::wstring>& args)
{
    std::vector<std::wstring> options, operands;
    int nExit = EXIT_DONE;
    if (!ReadOptions(args, {L"--json"}, options, operands, nExit))
        return nExit;
    if (!operands.empty())
        return BadArguments(L"list takes no argument but --json");
    const bool bJson = Has(options, L"--json");

    CModemSession session;
    // The image store's lists are read only after the session opened; ListReport is built from
    // them.
    if (!session.Open())
        return Fail(session, bJson);
    ListReport report = MakeListReport(session.Store());
    if (bJson)
        CToolConsole::OutUtf8(ListJson(report));
    else
        CToolConsole::Print(ListText(report));
    return EXIT_DONE;
}

int ModemCommands::Info(const std::vector<std::wstring>& args)
{
    std::vector<std::wstring> options, operands;
    int nExit = EXIT_DONE;
    if (!ReadOptions(args, {L"--json", L"--check-carrier-folder"}, options, operands, nExit))
        return nExit;
    if (!operands.empty())
        return BadArguments(L"info takes no argument but --json and --check-carrier-folder");
    const bool bJson = Has(options, L"--json");

    CModemSession session;
    InfoReport report;
    // Short-circuit: MakeInfoReport runs only after Open succeeded, and both record their failure
    // in the session for Fail.
    if (!session.Open() || !MakeInfoReport(session, report))
        return Fail(session, bJson);
    if (bJson)
        CToolConsole::OutUtf8(InfoJson(report));
    else
        CToolConsole::Print(InfoText(report));
    // The report is printed before this exit code, so the output is whole even when the
    // carrier-folder check fails.
    if (Has(options, L"--check-carrier-folder") && !report.onCarrierFolder)
        return EXIT_NOT_ON_CARRIER_FOLDER;
    return EXIT_DONE;
}

int ModemCommands::Select(const std::vector<std::wstring>& args)
{
    // Exactly two operands and no options: "--json" here would be taken as an image name.
    if (args.size() != 2)
        return BadArguments(L"select takes two images: MODEM PRI (each a slot or a build ID)");

    CModemSession session;
    if (!session.Open())
        return Fail(session, false);
    CFwImageStore& store = session.Store();
    CImageElement modemImage, priImage;
    std::wstring error;
    // The PRI lookup runs only after the modem lookup succeeded; error holds the message of
    // whichever failed.
    if (!CImageRef(args[0], IMAGE_TYPE_MODEM).Find(store, modemImage, error) ||
        !CImageRef(args[1], IMAGE_TYPE_PRI).Find(store, priImage, error))
        return BadArguments(error);

    // As the window's Set Preference: the pair becomes the preference and the
    // modem resets to run it.
    if (!store.SetImagePref(modemImage, priImage))
    {
        // Refused records the failing call's name and code in the session; Fail then prints it and
        // returns its exit code.
        session.Refused(L"SetImagesPreference", store.m_ulLastResult);
        return Fail(session, false);
    }
    CToolConsole::Print(L"Preferred the " + Describe(modemImage) + L" and the " + Describe(priImage) +
                        L".\r\nThe modem restarts now; \"tovimodem wait\" waits until it answers again.\r\n");
    return EXIT_DONE;
}

int ModemCommands::Delete(const std::vector<std::wstring>& args)
{
    if (args.size() != 1)
        return BadArguments(L"delete takes one image: a build ID, or modem:SLOT or pri:SLOT");

    CModemSession session;
    if (!session.Open())
        return Fail(session, false);
    CFwImageStore& store = session.Store();
    CImageElement image;
    std::wstring error;
    // -1 accepts either type, so a bare slot number needs "modem:" or "pri:" unless it equals a
    // build ID.
    if (!CImageRef(args[0], -1).Find(store, image, error))
        return BadArguments(error);

    if (!store.DeleteImage(image))
    {
        session.Refused(L"DeleteStoredImage", store.m_ulLastResult);
        return Fail(session, false);
    }
    CToolConsole::Print(L"Deleted the " + Describe(image) + L".\r\n");
    return EXIT_DONE;
}

// Waits in steps of its own rather than with the store's connection retries,
// which give up after five seconds whatever the time-out asked for.
int ModemCommands::Wait(const std::vector<std::wstring>& args)
{
    ULONG ulSeconds = kDefaultWaitSeconds;
    // --timeout may be given more than once; the last one wins. Each must be followed by a number
    // of seconds from 0 to 86400.
    for (size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] != L"--timeout")
            return BadArguments(L"wait takes only --timeout SECONDS, not " + args[i]);
        // IsDecimal runs before std::stoul so that no non-numeric text reaches it. The nine-digit
        // cap keeps the value within ULONG.
        if (i + 1 >= args.size() || !IsDecimal(args[i + 1]) || std::stoul(args[i + 1]) > kMaxWaitSeconds)
            return BadArguments(L"--timeout takes a number of seconds from 0 to " + std::to_wstring(kMaxWaitSeconds));
        ulSeconds = std::stoul(args[++i]);
    }

    CModemSession session;
    // Only Bind: the loop below makes its own connect and disconnect calls through
    // CToviApiWrapper.
    if (!session.Bind())
        return Fail(session, false);
    const ULONGLONG ullStart = ::GetTickCount64();
    // The deadline is in milliseconds and computed in 64 bits. With --timeout 0 the deadline
    // equals the start, so one try that finds no device ends the wait as timed out.
    const ULONGLONG ullDeadline = ullStart + ulSeconds * 1000ULL;
    for (;;)
    {
        // The modem answers when it takes a connection and a device call.
        ULONG ulResult = CToviApiWrapper::m_pfnQCWWANConnect();
        const wchar_t* pszCall = L"QCWWANConnect";
        // GetFirmwareInfo is asked only after a successful connect, and every such connect is
        // followed by a disconnect. pszCall always names the call whose code is in ulResult.
        if (ulResult == 0)
        {
            ULONG ulId = 0, ulTechnology = 0, ulCarrier = 0, ulRegion = 0, ulGps = 0;
            ulResult = CToviApiWrapper::m_pfnGetFirmwareInfo(&ulId, &ulTechnology, &ulCarrier, &ulRegion, &ulGps);
            pszCall = L"GetFirmwareInfo";
            CToviApiWrapper::m_pfnQCWWANDisconnect();
        }
        if (ulResult == 0)
        {
            CToolConsole::Print(L"The modem answered after " + std::to_wstring(::GetTickCount64() - ullStart) +
                                L" ms.\r\n");
            return EXIT_DONE;
        }
        // Only "no device" is retried; any other code ends the wait at once as a refusal.
        if (ulResult != QCWWAN_NO_DEVICE)
        {
            session.Refused(pszCall, ulResult);
            return Fail(session, false);
        }
        const ULONGLONG ullNow = ::GetTickCount64();
        if (ullNow >= ullDeadline)
        {
            CToolConsole::Error(L"the modem did not answer within " + std::to_wstring(ulSeconds) + L" s (" + pszCall +
                                L": " + CModemSession::DescribeCode(ulResult) + L")");
            return EXIT_WAIT_TIMED_OUT;
        }
        // The pause never passes the deadline. With 100 ms left it sleeps 100 ms, and a further
        // no-device answer then times out.
        ToviPause((DWORD)std::min<ULONGLONG>(kWaitPollMs, ullDeadline - ullNow));
    }
}
