// CHiddenAgent: the firmware versions of the host image folders and of the
// modem, and whether a folder's images are already stored on the modem.
#include "agent/HiddenAgent.h"

#include <cstdint>

#include "agent/FirmwareVersion.h"
#include "agent/HostImageFile.h"
#include "agent/ImageStorePath.h"
#include "diroduzuvevo/DiroDuzUvevo.h"
#include "modem/ToviApiWrapper.h"

namespace
{
// Appended to a folder path to name the modem image file.
const wchar_t kModemImageTail[] = L"\\AMSS.mbn";
// Folder used for the modem image when a carrier folder has no AMSS.mbn of its own.
const wchar_t kDefaultFolder[] = L"6";
// Folder paths this long leave too little room for the image file names.
const size_t kMaxFolderPathLength = 250;
// Capacity offered to GetFirmwareRevision; the buffer has one more byte.
const ULONG kRevisionCapacity = 64;

// True only when the file can be opened for reading, so a file that exists but cannot be opened
// counts as missing.
bool HostFileExists(const std::wstring& csPath)
{
    CFileHandle hFile(::CreateFileW(csPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return hFile.valid();
}

// Technology, carrier ID, region and, for PRI images, GPS capability.
struct CImageIdentity
{
    int32_t nTechnology;
    int32_t nCarrier;
    int32_t nRegion;
    int32_t nGps;

    // nGps takes no part in the comparison. Two identities that differ only in GPS capability
    // compare equal.
    bool SameAs(const CImageIdentity& other) const
    {
        return nTechnology == other.nTechnology && nCarrier == other.nCarrier && nRegion == other.nRegion;
    }
};

// kUnknownIdentity is the starting value for host parses. kNoIdentity stays on the device side
// when the selected list holds no image of a type; it then matches only a host identity whose
// three compared fields are all 0.
const CImageIdentity kUnknownIdentity = {-1, -1, -1, -1};
const CImageIdentity kNoIdentity = {0, 0, 0, 0};

// The identity is reset before parsing, so a failed parse leaves -1 values rather than those of an
// earlier image.
bool DecodeModemIdentity(const std::wstring& csBuildId, CImageIdentity& identity)
{
    identity = kUnknownIdentity;
    if (!ParseAMSSVersion(csBuildId.c_str(), &identity.nTechnology, &identity.nCarrier, &identity.nRegion))
    {
        TbdPrintMessage(TBCT_INFO, 3, L"ParseAMSSVersion failed");
        return false;
    }
    return true;
}

// Unlike DecodeModemIdentity, this does not reset the identity, so callers set its starting value
// themselves.
bool DecodePriIdentity(ULONG ulVersionId, CImageIdentity& identity)
{
    if (!ParseUQCNVersion(ulVersionId, &identity.nTechnology, &identity.nCarrier, &identity.nRegion, &identity.nGps))
    {
        TbdPrintMessage(TBCT_INFO, 3, L"ParseUQCNVersion failed");
        return false;
    }
    return true;
}

// pszFormat must take the four identity fields, in declaration order, followed by the version.
void TraceIdentity(const wchar_t* pszFormat, const CImageIdentity& identity, int32_t nVersion)
{
    TbdPrintMessage(TBCT_INFO, 1, pszFormat, identity.nTechnology, identity.nCarrier, identity.nRegion, identity.nGps,
                    nVersion);
}

// The text is written into a zeroed buffer of BUILD_ID_TEXT_SIZE characters and returned as a
// string. IsImageExisted compares these strings against host build IDs.
std::wstring BuildIdText(const CImageElement& image)
{
    wchar_t szBuildId[BUILD_ID_TEXT_SIZE] = {};
    CFwImageStore::BuildIdToText(image, szBuildId);
    return szBuildId;
}
}

// An empty folder falls back to the modem's current carrier folder. The resolved path is kept in
// m_csImageFolder for the readers that follow.
bool CHiddenAgent::GetVersionInfo(std::wstring csFolder)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::GetVersionInfo");
    if (csFolder.empty())
        GetCarrierIndex(csFolder);
    if (csFolder.empty())
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Carrier index info is still missing");
        return false;
    }

    CImageStorePath store;
    if (store.Load() != 0)
        return false;
    std::wstring csFolderPath;
    if (!store.FolderPath(csFolder.c_str(), csFolderPath))
        return false;
    m_csImageFolder = csFolderPath;
    // Paths of 250 characters or more are rejected before any image file name is appended.
    if (m_csImageFolder.length() >= kMaxFolderPathLength)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Invalid file path");
        return false;
    }

    // The readers run in this order and stop at the first failure. Members a skipped reader would
    // set keep their earlier values.
    return ReadHostModemVersion(store) && ReadHostPriVersion() && ReadDeviceFwRevision();
}

// A carrier folder may ship only its PRI image; the modem image then comes
// from the default folder.
bool CHiddenAgent::ReadHostModemVersion(const CImageStorePath& store)
{
    std::wstring csModemImage;
    if (!CImageStorePath::FilePath(m_csImageFolder, kModemImageTail, csModemImage))
        return false;
    if (!HostFileExists(csModemImage))
    {
        TbdPrintMessage(TBCT_INFO, 1, L"no AMSS firmware exist in %s, use default 6 folder instead",
                        csModemImage.c_str());
        std::wstring csDefaultFolder;
        // The fallback to folder "6" applies only to the modem image. The PRI image is always
        // looked for in the carrier folder.
        if (!store.FolderPath(kDefaultFolder, csDefaultFolder) ||
            !CImageStorePath::FilePath(csDefaultFolder, kModemImageTail, csModemImage))
            return false;
    }

    CHostImageInfo info;
    if (!ReadHostImageInfo(csModemImage, info))
        return false;
    TbdPrintMessage(TBCT_INFO, 1, L"m_csHostModemVersion %s", info.szBuildId);
    m_csHostModemVersion = info.szBuildId;
    return true;
}

bool CHiddenAgent::ReadHostPriVersion()
{
    std::wstring csPriImage;
    if (!FindHostPriImage(m_csImageFolder, csPriImage))
        return false;

    CHostImageInfo info;
    if (!ReadHostImageInfo(csPriImage, info))
        return false;
    TbdPrintMessage(TBCT_INFO, 1, L"m_csHostPriVersion %s", info.szBuildId);
    m_csHostPriVersion = info.szBuildId;
    TbdPrintMessage(TBCT_INFO, 1, L"m_ulHostPriVersionID %s", info.szBuildId);
    // The numeric PRI version kept here is decoded into the host PRI identity by IsHostFWNewer.
    m_ulHostPriVersionID = info.ulVersionId;
    return true;
}

bool CHiddenAgent::ReadDeviceFwRevision()
{
    TbdPrintMessage(TBCT_INFO, 1, L"Host firmware version");
    // One byte more than the capacity offered keeps a full revision terminated.
    CHAR szRevision[kRevisionCapacity + 1] = {};
    ULONG ulResult = CToviApiWrapper::m_pfnGetFirmwareRevision(kRevisionCapacity, szRevision);
    if (ulResult != 0)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"GetFirmwareRevision failed: %i", ulResult);
        return false;
    }
    // The revision text is turned into a number. IsHostFWNewer decodes that number as the modem's
    // PRI identity.
    m_ulDeviceFwRevisionID = ParseRevisionNumber(szRevision);
    return true;
}

// Returns false only when the host and modem agree on technology, carrier and region for both
// images, and neither host version is above the modem's. Any identity that cannot be decoded
// returns true.
bool CHiddenAgent::IsHostFWNewer()
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::IsHostFWNewer");
    CImageIdentity hostModem;
    if (!DecodeModemIdentity(m_csHostModemVersion, hostModem))
        return true;
    CImageIdentity hostPri = kUnknownIdentity;
    if (!DecodePriIdentity(m_ulHostPriVersionID, hostPri))
        return true;
    const int32_t nHostModemVersion = GetVersionNumber(m_csHostModemVersion.c_str());
    const int32_t nHostPriVersion = GetVersionNumber(m_csHostPriVersion.c_str());
    TraceIdentity(L"Host modem: Tech: %d, Carrier: %d, Region: %d, GPS: %d, Version: %d", hostModem, nHostModemVersion);
    TraceIdentity(L"Host pri: Tech: %d, Carrier: %d, Region: %d, GPS: %d, Version: %d", hostPri, nHostPriVersion);

    CImageIdentity deviceModem = kNoIdentity;
    CImageIdentity devicePri = kNoIdentity;
    int32_t nDeviceModemVersion = 0;
    int32_t nDevicePriVersion = 0;
    // The modem side comes from the selected image list loaded at initialization. If the list
    // holds two images of one type, the later one decides.
    for (const CImageElement& image : m_FwImageStore.m_lstSelectedImages)
    {
        const std::wstring csBuildId = BuildIdText(image);
        if (image.ImageType == IMAGE_TYPE_MODEM)
        {
            if (!DecodeModemIdentity(csBuildId, deviceModem))
                return true;
            nDeviceModemVersion = GetVersionNumber(csBuildId.c_str());
            TraceIdentity(L"Device modem: Tech: %d, Carrier: %d, Region: %d, GPS: %d, Version: %d", deviceModem,
                          nDeviceModemVersion);
        }
        else if (image.ImageType == IMAGE_TYPE_PRI)
        {
            // The modem's PRI identity comes from its firmware revision number.
            if (!DecodePriIdentity(m_ulDeviceFwRevisionID, devicePri))
                return true;
            nDevicePriVersion = GetVersionNumber(csBuildId.c_str());
            TraceIdentity(L"Device pri: Tech: %d, Carrier: %d, Region: %d, GPS: %d, Version: %d", devicePri,
                          nDevicePriVersion);
        }
    }

    const bool bSameImages = hostModem.SameAs(deviceModem) && hostPri.SameAs(devicePri);
    // The versions are compared as unsigned. For example, a host modem version of 5 against a
    // modem version of 4 makes bNotNewer false, and the function returns true.
    const bool bNotNewer = static_cast<uint32_t>(nHostModemVersion) <= static_cast<uint32_t>(nDeviceModemVersion) &&
                           static_cast<uint32_t>(nHostPriVersion) <= static_cast<uint32_t>(nDevicePriVersion);
    return !(bSameImages && bNotNewer);
}

bool CHiddenAgent::IsFWNewer(std::wstring csFolder)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::IsFWNewer");
    // Versions that cannot be read count as newer, so the firmware gets updated.
    if (!GetVersionInfo(csFolder))
        return true;
    // An empty build ID read from a host file ends here. The function then reports false, so no
    // update follows.
    if (!m_csHostModemVersion.empty() && !m_csHostPriVersion.empty())
        return IsHostFWNewer();
    TbdPrintMessage(TBCT_INFO, 3, L"Failed to retrieve firmware versions on the host");
    return false;
}

// The modem and PRI images of the folder must both be in the modem's lists. There is no fallback
// to folder "6" here, so a folder without its own AMSS.mbn reports false.
bool CHiddenAgent::IsFWExisted(std::wstring csFolder)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::IsFWExisted");
    CImageStorePath store;
    if (store.Load() != 0)
        return false;
    std::wstring csFolderPath;
    if (!store.FolderPath(csFolder.c_str(), csFolderPath))
        return false;
    m_csImageFolder = csFolderPath;

    std::wstring csModemImage;
    if (!CImageStorePath::FilePath(m_csImageFolder, kModemImageTail, csModemImage) || !IsHostImageOnModem(csModemImage))
        return false;
    std::wstring csPriImage;
    if (!FindHostPriImage(m_csImageFolder, csPriImage) || !IsHostImageOnModem(csPriImage))
        return false;

    TbdPrintMessage(TBCT_INFO, 1, L"Firmware existed");
    return true;
}

// Reads the type and build ID from the host file, then looks for that build ID in the modem's list
// of the same type.
bool CHiddenAgent::IsHostImageOnModem(const std::wstring& csImagePath)
{
    CHostImageInfo info;
    if (!ReadHostImageInfo(csImagePath, info))
        return false;
    if (!IsImageExisted(info.imageType, info.szBuildId))
    {
        TbdPrintMessage(TBCT_INFO, 1, L"Firmware does not exist");
        return false;
    }
    return true;
}

// Searches the modem and PRI lists held in m_FwImageStore, which are not reloaded here. An image
// type other than modem or PRI returns false.
bool CHiddenAgent::IsImageExisted(BYTE imageType, const std::wstring& csBuildId)
{
    TBD_FUNCTION_TRACE(L"CHiddenAgent::IsImageExisted");
    const std::list<CImageElement>* plstImages = nullptr;
    if (imageType == IMAGE_TYPE_MODEM)
        plstImages = &m_FwImageStore.m_lstModemImages;
    else if (imageType == IMAGE_TYPE_PRI)
        plstImages = &m_FwImageStore.m_lstPriImages;
    else
        return false;

    for (const CImageElement& image : *plstImages)
    {
        if (BuildIdText(image) == csBuildId)
            return true;
    }
    return false;
}
