// The agent command sequence, and the agent's entry into it. The entry is the
// agent's member (the agent runs the sequence) but lives here, beside what it
// runs: agent/ does not reach up into app/.
#include "app/AgentSequence.h"

#include <stdlib.h>

#include "agent/HiddenAgent.h"
#include "diroduzuvevo/DiroDuzUvevo.h"
#include "platform/Pause.h"
#include "qdl/QdlStatusMonitor.h"
#include "ui/ToviImgMgrDlg.h"

namespace
{
// Switch names are passed with their leading dash, exactly as written here, to HasSwitch and
// GetSwitchValue.
const wchar_t kShowMeTheGui[] = L"-SHOWMETHEGUI";
const wchar_t kGpsAuto[] = L"-GPSAUTO";
const wchar_t kDeleteAllImages[] = L"-DELETEALLIMAGES";
const wchar_t kDownloadAll[] = L"-DOWNLOADALL";
const wchar_t kFwUpdate[] = L"-FWUPDATE";
const wchar_t kAutoUpdate[] = L"-AUTOUPDATE";
const wchar_t kDefaultImage[] = L"-DEFAULTIMAGE";

// Modes are compared by exact wstring equality, so a lower-case "auto" counts as unknown and
// ChooseUpdateMode replaces it with AUTO.
const wchar_t kModeAuto[] = L"AUTO";
const wchar_t kModeForce[] = L"FORCE";
const wchar_t kModeOff[] = L"OFF";

// The carrier index that never becomes "CarrierIndex".
const long kUnsavedCarrierIndex = 65535;

// RunGpsStep takes the short pause only in OFF mode, which never downloads; every other run takes
// the 30-second pause.
const DWORD kPauseBeforeGpsOffMs = 2000;
const DWORD kPauseBeforeGpsMs = 30000;

void TraceInfo(const wchar_t* pszText)
{
    TbdPrintMessage(TBCT_INFO, 1, L"%s", pszText);
}

void TraceError(const wchar_t* pszText)
{
    TbdPrintMessage(TBCT_INFO, 3, L"%s", pszText);
}
}

// Each call builds a fresh sequence, so switch flags, mode and result never carry over from an
// earlier call.
int CHiddenAgent::Execute(const wchar_t* pszCommandLine)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::Execute");
    CAgentSequence sequence(*this);
    return sequence.Run(pszCommandLine);
}

CAgentSequence::CAgentSequence(CHiddenAgent& agent)
    : m_agent(agent), m_bGpsAuto(false), m_bImagesDeleted(false), m_bHostFwNewer(false), m_nResult(0)
{
}

int CAgentSequence::Run(const wchar_t* pszCommandLine)
{
    // A null command line falls back to the parameterless Parse; the returned switch count alone
    // decides whether anything runs.
    int nSwitches = pszCommandLine != nullptr ? m_switches.Parse(pszCommandLine) : m_switches.Parse();
    if (nSwitches == 0)
    {
        TraceInfo(L"No switches were given on the command line");
        return 0;
    }
    // -SHOWMETHEGUI wins before any store, registry or mode work is done.
    if (Has(kShowMeTheGui))
        return RunWindow();

    m_bGpsAuto = Has(kGpsAuto);
    // Deletion runs before the mode is chosen, because ChooseUpdateMode turns a completed deletion
    // into FORCE.
    DeleteAllImages();
    // The flag starts cleared, so only DownloadAllImages in this run lets RunImageStep activate
    // instead of upgrading.
    if (Has(kDownloadAll))
        m_agent.m_bAllImagesDownloaded = FALSE;
    // Either failure ends the run with 0, without RestoreQdlSettings and without the GPS step.
    if (!ChooseUpdateMode() || !ReadCarrierIndex())
        return 0;

    switch (Decide())
    {
    case DOWNLOAD_PHASE:
        return Download();
    case NO_DOWNLOAD_CHECK:
        return CheckNoDownload();
    default:
        return Close();
    }
}

// The window works with a store of its own; every other switch is ignored.
int CAgentSequence::RunWindow()
{
    TraceInfo(L"-SHOWMETHEGUI specified, running in UI mode");
    CToviImgMgrDlg dlg;
    dlg.DoModal();
    return 0;
}

void CAgentSequence::DeleteAllImages()
{
    if (!Has(kDeleteAllImages))
        return;
    std::wstring csValue;
    if (!ReadValue(kDeleteAllImages, csValue))
    {
        TraceInfo(L"No parameter specified with -DELETEALLIMAGES command, treated as NO DELETE.");
        return;
    }
    // Only the exact value "1" deletes; any other value, such as "0" or "yes", leaves the images.
    if (csValue != L"1")
        return;
    CFwImageStore& store = m_agent.m_FwImageStore;
    if (!store.m_bInitialized)
    {
        TraceError(L"FwImageStore is un-initialized");
        return;
    }
    if (!store.DeleteAllImages())
        TraceError(L"Failed to delete all images.");
    // The flag is set once deletion was attempted; ChooseUpdateMode reads it to turn AUTO, FORCE
    // or an unknown mode into FORCE.
    m_bImagesDeleted = true;
    store.LoadDeviceImages();
}

// False when the run stops here.
bool CAgentSequence::ChooseUpdateMode()
{
    if (Has(kFwUpdate))
    {
        // A missing value or anything other than AUTO, FORCE or OFF falls back to AUTO: a bare
        // -FWUPDATE becomes AUTO.
        if (!ReadValue(kFwUpdate, m_csUpdateMode) ||
            (m_csUpdateMode != kModeAuto && m_csUpdateMode != kModeForce && m_csUpdateMode != kModeOff))
            m_csUpdateMode = kModeAuto;
        if (m_bImagesDeleted && m_csUpdateMode != kModeOff)
        {
            TraceInfo(L"All images have been deleted from the modem. We need to force the image download.");
            m_csUpdateMode = kModeForce;
        }
        return true;
    }
    if (Has(kAutoUpdate))
    {
        // No carrier index is known yet: the question is about the carrier the modem runs.
        m_bHostFwNewer = m_agent.IsFWNewer(m_csCarrierIndex);
        return true;
    }
    // With -DOWNLOADALL alone the mode stays empty, so Decide returns on the still-false
    // m_bHostFwNewer, and CheckNoDownload then starts Download.
    if (Has(kDownloadAll))
    {
        TraceInfo(L"Down load all image.");
        return true;
    }
    TraceError(L"None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided.");
    return false;
}

// False when the run stops here.
bool CAgentSequence::ReadCarrierIndex()
{
    if (!Has(kDefaultImage))
        return true;
    // An empty value counts as missing and stops the run.
    if (!ReadValue(kDefaultImage, m_csCarrierIndex) || m_csCarrierIndex.empty())
    {
        TraceError(L"No carrier index specified with -DEFAULTIMAGE option.");
        return false;
    }
    return true;
}

CAgentSequence::NextStep CAgentSequence::Decide()
{
    // Modes are tested as OFF, AUTO, then FORCE; the empty mode left by -AUTOUPDATE or
    // -DOWNLOADALL falls through to the last line.
    if (m_csUpdateMode == kModeOff)
        return DecideOff();
    if (m_csUpdateMode == kModeAuto)
        return DecideAuto();
    if (m_csUpdateMode == kModeForce)
    {
        TraceInfo(L"-FWUPDATE FORCE. Firmware will be updated");
        return DOWNLOAD_PHASE;
    }
    // No -FWUPDATE: -AUTOUPDATE has decided, or nothing has.
    return m_bHostFwNewer ? DOWNLOAD_PHASE : NO_DOWNLOAD_CHECK;
}

// Never downloads: the modem only switches to images it already stores.
CAgentSequence::NextStep CAgentSequence::DecideOff()
{
    // Without -DEFAULTIMAGE the index is empty, so IsFWExisted is never asked and no reset
    // happens.
    if (!m_csCarrierIndex.empty() && m_agent.IsFWExisted(m_csCarrierIndex))
    {
        TraceInfo(L"-FWUPDATE OFF. Modem is reset as desired firmware exists");
        m_agent.ResetModemDevice(m_agent.m_csImageFolder);
    }
    else
    {
        TraceInfo(L"-FWUPDATE OFF. Desired firmware doesn't exists on the modem");
    }
    return CLOSING_STEP;
}

CAgentSequence::NextStep CAgentSequence::DecideAuto()
{
    // Without -DEFAULTIMAGE the index is empty here, as it is for -AUTOUPDATE.
    m_bHostFwNewer = m_agent.IsFWNewer(m_csCarrierIndex);
    if (!m_bHostFwNewer)
    {
        TraceInfo(L"-FWUPDATE AUTO. Firmware will not be updated as the host firmware is not newer");
        return NO_DOWNLOAD_CHECK;
    }
    if (m_agent.IsFWExisted(m_csCarrierIndex))
    {
        TraceInfo(L"-FWUPDATE AUTO. Host FW is newer, but no FW update as FW is already on the modem.");
        return NO_DOWNLOAD_CHECK;
    }
    TraceInfo(L"-FWUPDATE AUTO. Host FW is newer, FW will be updated.");
    return DOWNLOAD_PHASE;
}

int CAgentSequence::CheckNoDownload()
{
    // -DOWNLOADALL overrides every no-download decision and goes through the full download phase.
    if (Has(kDownloadAll))
        return Download();
    // Newer images already stored: switching to them needs no download phase.
    if (m_bHostFwNewer && !m_csCarrierIndex.empty())
        m_agent.SetUserDefaultImage(m_csCarrierIndex, 0);
    return Close();
}

// The way out of every run that has no download phase.
int CAgentSequence::Close()
{
    // Every run without a download phase restores the settings here. No closing path changes
    // m_nResult, so without -GPSAUTO this returns 0.
    m_agent.RestoreQdlSettings();
    return m_bGpsAuto ? RunGpsStep() : m_nResult;
}

int CAgentSequence::Download()
{
    // All images are downloaded before the status callback is registered and before the worker
    // starts.
    if (Has(kDownloadAll))
        DownloadAllImages();

    // A failure to register the callback or to start the worker is traced and does not stop the
    // image step; WaitForWorkerThread returns at once when no thread handle exists.
    if (RegisterQdlStatusCallback(CHiddenAgent::OnQdlStatusChanged) != 0)
        TraceError(L"Failed to register QDL status change callback");
    else
        TraceInfo(L"QDL status change callback registered");
    if (!m_agent.StartWorkerThread())
        TbdPrintMessage(TBCT_INFO, 3, L"Failed to start the worker thread: %i", (int)::GetLastError());

    RunImageStep();

    // The wait comes before the callback is removed, so status changes can still wake the worker
    // until it ends or is terminated when kWorkerWaitMs runs out.
    m_agent.WaitForWorkerThread(CHiddenAgent::kWorkerWaitMs);
    if (RegisterQdlStatusCallback(nullptr) != 0)
        TraceError(L"Failed to remove QDL status change callback");
    else
        TraceInfo(L"QDL status change callback removed");

    // m_nResult holds the image step's result, or DownloadAllImages' result when no image-step
    // branch applied; the GPS step replaces it.
    return m_bGpsAuto ? RunGpsStep() : m_nResult;
}

void CAgentSequence::DownloadAllImages()
{
    m_nResult = m_agent.DownloadAllImages();
    if (m_nResult != 0)
        TbdPrintMessage(TBCT_INFO, 3, L"DownloadAllImages failed: %i", m_nResult);
    // Also after a failure: the default image step then only activates.
    m_agent.m_bAllImagesDownloaded = TRUE;
    m_agent.RestoreQdlSettings();
}

void CAgentSequence::RunImageStep()
{
    // The flag is 1 only for FORCE, including a mode that was forced because the images were
    // deleted.
    const ULONG ulForce = ForceFlag();
    // Within -DEFAULTIMAGE, a download made in this run chooses activation over upgrade. Without
    // -DEFAULTIMAGE, -AUTOUPDATE wins over -FWUPDATE and updates without force.
    if (Has(kDefaultImage) && m_agent.m_bAllImagesDownloaded)
    {
        ActivateDownloadedImages(ulForce);
    }
    else if (Has(kDefaultImage))
    {
        UpgradeToCarrier(ulForce);
    }
    else if (Has(kAutoUpdate))
    {
        m_nResult = m_agent.UpdateCurrentImage(0);
    }
    else if (Has(kFwUpdate))
    {
        // Only a successful -FWUPDATE update restores the settings here; the -AUTOUPDATE branch
        // does not restore them.
        m_nResult = m_agent.UpdateCurrentImage(ulForce);
        if (m_nResult == 0)
            m_agent.RestoreQdlSettings();
    }
}

void CAgentSequence::ActivateDownloadedImages(ULONG ulForce)
{
    m_nResult = m_agent.SetDownloadedDefaultImage(m_csCarrierIndex);
    if (m_nResult != 0)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"SetDownloadedDefaultImage failed: %i", m_nResult);
        // A failure stops the worker instead of restoring the settings; Download still awaits the
        // worker afterwards.
        m_agent.StopWorkerThread();
        return;
    }
    // Leading blanks, a sign and the digits up to the first other character;
    // no digit gives 0, and a number out of range stops at the range's end.
    const long nCarrierIndex = wcstol(m_csCarrierIndex.c_str(), nullptr, 10);
    // "65535" is activated but not saved; "0012" saves 12.
    if (nCarrierIndex != kUnsavedCarrierIndex)
        m_agent.SaveCarrierIndex(static_cast<DWORD>(nCarrierIndex), ulForce);
    m_agent.RestoreQdlSettings();
}

void CAgentSequence::UpgradeToCarrier(ULONG ulForce)
{
    // A failure stops the worker and leaves the settings as they are; a success restores them.
    m_nResult = m_agent.SetUserDefaultImage(m_csCarrierIndex, ulForce);
    if (m_nResult != 0)
        m_agent.StopWorkerThread();
    else
        m_agent.RestoreQdlSettings();
}

int CAgentSequence::RunGpsStep()
{
    if (m_csUpdateMode == kModeOff)
    {
        TraceInfo(L"Sleep 2s before EnableGpsAuto");
        ToviPause(kPauseBeforeGpsOffMs);
    }
    else
    {
        TraceInfo(L"Sleep 30s before EnableGpsAuto");
        ToviPause(kPauseBeforeGpsMs);
    }
    // A failed lookup leaves the text empty, as a -GPSAUTO without a value has it.
    std::wstring csValue;
    ReadValue(kGpsAuto, csValue);
    m_nResult = m_agent.EnableGpsAuto(csValue);
    return m_nResult;
}

bool CAgentSequence::Has(const wchar_t* pszSwitch) const
{
    return m_switches.HasSwitch(pszSwitch);
}

bool CAgentSequence::ReadValue(const wchar_t* pszSwitch, std::wstring& csValue) const
{
    // An exception of any type from GetSwitchValue becomes false with csValue cleared, so callers
    // never see a partly assigned value.
    try
    {
        csValue = m_switches.GetSwitchValue(pszSwitch);
        return true;
    }
    catch (...)
    {
        csValue.clear();
        return false;
    }
}

ULONG CAgentSequence::ForceFlag() const
{
    return m_csUpdateMode == kModeForce ? 1 : 0;
}
