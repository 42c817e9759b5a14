#include "ModemSession.h"

#include "ToolConsole.h"
#include "modem/ToviApiWrapper.h"

namespace
{
// The one code the library's contract names; the others are the platform's
// codes of the same meaning, which the system can put in words.
const ULONG kNoModem = QCWWAN_NO_DEVICE;

std::wstring ModulePath(HMODULE hModule)
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(hModule, szPath, MAX_PATH);
    return szPath;
}
}

CModemSession::~CModemSession()
{
    if (m_bBound && CToviApiWrapper::m_bLoaded && m_store.m_bConnectedToDevice)
        m_store.DisconnectDevice();
    CToviApiWrapper::DeInit();
}

bool CModemSession::Bind()
{
    if (CToviApiWrapper::Initialize())
    {
        m_bBound = true;
        return true;
    }
    // A library that loaded but lacks an entry point stays loaded: name it, as
    // the one found may not be the one meant.
    if (CToviApiWrapper::m_hToviApi != nullptr)
        return Failed(EXIT_NO_LIBRARY, ModulePath(CToviApiWrapper::m_hToviApi) +
                                           L" does not export every entry point the program needs");
    return Failed(EXIT_NO_LIBRARY, L"ToviApi.dll could not be loaded (" + DescribeCode(::GetLastError()) + L")");
}

bool CModemSession::Open()
{
    if (!Bind())
        return false;
    ULONG ulResult = m_store.ConnectDevice();
    if (ulResult != 0)
        return Refused(L"QCWWANConnect", ulResult);
    return LoadImages();
}

bool CModemSession::LoadImages()
{
    // A load that fails with the library's answer 0 found a list it could not read.
    if (!m_store.LoadSelectedImages())
        return m_store.m_ulLastResult != 0 ? Refused(L"GetImagesPreference", m_store.m_ulLastResult)
                                           : Failed(EXIT_MODEM_REFUSED, L"the modem's preference list is malformed");
    if (!m_store.LoadDeviceImages())
        return m_store.m_ulLastResult != 0
                   ? Refused(L"GetStoredImages", m_store.m_ulLastResult)
                   : Failed(EXIT_MODEM_REFUSED, L"the modem's list of stored images is malformed");
    m_store.m_bInitialized = 1;
    return true;
}

bool CModemSession::Refused(const wchar_t* pszCall, ULONG ulCode)
{
    m_failure.nExitCode = EXIT_MODEM_REFUSED;
    m_failure.call = pszCall;
    m_failure.ulCode = ulCode;
    m_failure.text = std::wstring(pszCall) + L" failed: " + DescribeCode(ulCode);
    return false;
}

bool CModemSession::Failed(int nExitCode, const std::wstring& text)
{
    m_failure = ModemFailure();
    m_failure.nExitCode = nExitCode;
    m_failure.text = text;
    return false;
}

std::wstring CModemSession::DescribeCode(ULONG ulCode)
{
    std::wstring words = ulCode == kNoModem ? L"no modem answered" : CToolConsole::SystemText(ulCode);
    return std::to_wstring(ulCode) + L" (" + (words.empty() ? L"unknown error" : words) + L")";
}
