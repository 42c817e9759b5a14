/*
 * Builds the reports that list and info print. MakeListReport turns the image store's stored modem
 * and PRI lists and its preference into ImageRows. MakeInfoReport adds the modem's firmware
 * information and revision, its carrier's folder, and the host image store's folders with the
 * build IDs of their images. Each row is made by MakeRow, which decodes the build ID into version,
 * technology, carrier and region. JudgeCarrierFolder runs last, as it needs both the folders and
 * the preference.
 */
#include "ModemReport.h"

#include <string.h>

#include <algorithm>

#include "ModemSession.h"
#include "agent/CarrierTable.h"
#include "agent/FirmwareVersion.h"
#include "agent/HiddenAgent.h"
#include "agent/HostImageFile.h"
#include "agent/ImageStorePath.h"
#include "modem/ToviApiWrapper.h"

namespace
{
// Joined to a host folder's path to find that folder's modem image.
const wchar_t kModemImageTail[] = L"\\AMSS.mbn";
const ULONG kRevisionCapacity = 64;

std::wstring BuildIdText(const CImageElement& image)
{
    wchar_t szBuildId[BUILD_ID_TEXT_SIZE] = {};
    CFwImageStore::BuildIdToText(image, szBuildId);
    return szBuildId;
}

// Type, ImageID bytes and build ID text must all agree.
bool SameImage(const CImageElement& a, const CImageElement& b)
{
    return a.ImageType == b.ImageType && memcmp(a.ImageID, b.ImageID, IMAGE_ID_SIZE) == 0 &&
           BuildIdText(a) == BuildIdText(b);
}

// With bStored false, slot and failureCount keep the ImageRow defaults. Preference rows are made
// this way, and MakePreference fills in the slot afterwards.
ImageRow MakeRow(const CImageElement& image, bool bStored)
{
    ImageRow row;
    row.type = image.ImageType;
    if (bStored)
    {
        row.slot = image.StorageIndex;
        row.failureCount = image.FailureCount;
    }
    row.buildId = BuildIdText(image);
    wchar_t szImageId[IMAGE_ID_HEX_SIZE] = {};
    CFwImageStore::ImageIdToHex(image.ImageID, szImageId);
    row.imageId = szImageId;
    row.version = GetVersionNumber(row.buildId.c_str());
    row.decoded = ParseAMSSVersion(row.buildId.c_str(), &row.technology, &row.carrier, &row.region);
    return row;
}

StoredList MakeStoredList(const CFwImageStore& store, BYTE type, const std::list<CImageElement>& images)
{
    StoredList list;
    list.type = type;
    // m_ImageListInfo is indexed by the image type itself.
    const ImageListInfo& info = store.m_ImageListInfo[type];
    // The header is only there when the modem sent a list of this type.
    if (info.ImageType == type && info.MaxImages > 0)
    {
        list.maxImages = info.MaxImages;
        // An executing index of 0xFF becomes -1, so the report shows no running slot.
        list.executingSlot = info.ExecutingImage == 0xFF ? -1 : info.ExecutingImage;
    }
    for (const CImageElement& image : images)
    {
        ImageRow row = MakeRow(image, true);
        row.running = row.slot == list.executingSlot;
        for (const CImageElement& selected : store.m_lstSelectedImages)
            row.preferred = row.preferred || SameImage(image, selected);
        list.images.push_back(row);
    }
    return list;
}

std::vector<ImageRow> MakePreference(const CFwImageStore& store)
{
    std::vector<ImageRow> rows;
    for (const CImageElement& selected : store.m_lstSelectedImages)
    {
        ImageRow row = MakeRow(selected, false);
        row.preferred = true;
        // The slot of the stored image the preference names, when it is stored.
        const std::list<CImageElement>& stored = selected.ImageType == IMAGE_TYPE_MODEM ? store.m_lstModemImages
                                                                                        : store.m_lstPriImages;
        // Left at the default when the preferred image is not among the stored ones; with
        // duplicates the last match's slot wins.
        for (const CImageElement& image : stored)
        {
            if (SameImage(image, selected))
                row.slot = image.StorageIndex;
        }
        rows.push_back(row);
    }
    return rows;
}

std::wstring FolderName(const std::wstring& csPath)
{
    // The text after the last backslash; a path without one is its own name.
    size_t pos = csPath.find_last_of(L'\\');
    return pos == std::wstring::npos ? csPath : csPath.substr(pos + 1);
}

bool IsFolderNumber(const std::wstring& name)
{
    return !name.empty() && name.find_first_not_of(L"0123456789") == std::wstring::npos;
}

HostFolder ReadHostFolder(const std::wstring& csFolderPath)
{
    HostFolder folder;
    folder.name = FolderName(csFolderPath);
    CHostImageInfo info;
    std::wstring csImage;
    if (CImageStorePath::FilePath(csFolderPath, kModemImageTail, csImage) && ReadHostImageInfo(csImage, info))
        folder.modemBuildId = info.szBuildId;
    if (FindHostPriImage(csFolderPath, csImage) && ReadHostImageInfo(csImage, info))
        folder.priBuildId = info.szBuildId;
    return folder;
}

// Numbered folders by their number, then any others by name.
bool FolderOrder(const HostFolder& a, const HostFolder& b)
{
    // Numbered names come first. Among them a shorter name sorts first, so "9" precedes "10", and
    // names of equal length compare as text. A name with a leading zero such as "06" sorts after
    // "7".
    const bool bNumberA = IsFolderNumber(a.name), bNumberB = IsFolderNumber(b.name);
    if (bNumberA != bNumberB)
        return bNumberA;
    if (bNumberA && a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

const ImageRow* PreferredOfType(const std::vector<ImageRow>& preference, BYTE type)
{
    for (const ImageRow& row : preference)
    {
        // The first preferred row of that type, or null when the preference has none.
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

// The modem is on its carrier's folder when it prefers exactly that folder's
// two images.
void JudgeCarrierFolder(InfoReport& report)
{
    report.onCarrierFolder = false;
    // A negative folder means FolderForCarrier gave the carrier no folder.
    if (report.carrierFolder < 0)
    {
        report.carrierFolderVerdict = L"carrier " + std::to_wstring(report.carrier) + L" has no image folder";
        return;
    }
    const std::wstring name = std::to_wstring(report.carrierFolder);
    const HostFolder* pFolder = nullptr;
    // Folders are matched by exact name, so a folder "06" does not count as folder 6.
    for (const HostFolder& folder : report.folders)
    {
        if (folder.name == name)
            pFolder = &folder;
    }
    if (pFolder == nullptr)
    {
        report.carrierFolderVerdict = L"folder " + name + L" is not in the image store";
        return;
    }
    if (pFolder->modemBuildId.empty() || pFolder->priBuildId.empty())
    {
        report.carrierFolderVerdict = L"folder " + name + L" lacks a readable AMSS.mbn or UQCN*.mbn";
        return;
    }
    const ImageRow* pModem = PreferredOfType(report.preference, IMAGE_TYPE_MODEM);
    const ImageRow* pPri = PreferredOfType(report.preference, IMAGE_TYPE_PRI);
    // Both preferred build IDs must equal the folder's; a preference missing either type is not on
    // the folder.
    report.onCarrierFolder = pModem && pPri && pModem->buildId == pFolder->modemBuildId &&
                             pPri->buildId == pFolder->priBuildId;
    report.carrierFolderVerdict = report.onCarrierFolder ? L"the modem prefers folder " + name + L"'s images"
                                                         : L"the modem does not prefer folder " + name + L"'s images";
}
}

ListReport MakeListReport(const CFwImageStore& store)
{
    ListReport report;
    report.preference = MakePreference(store);
    report.modem = MakeStoredList(store, IMAGE_TYPE_MODEM, store.m_lstModemImages);
    report.pri = MakeStoredList(store, IMAGE_TYPE_PRI, store.m_lstPriImages);
    return report;
}

bool MakeInfoReport(CModemSession& session, InfoReport& report)
{
    // On a failed call the report stays partly filled, and the result is Refused's value.
    ULONG ulResult = CToviApiWrapper::m_pfnGetFirmwareInfo(&report.firmwareId, &report.technology, &report.carrier,
                                                           &report.region, &report.gpsCapability);
    if (ulResult != 0)
        return session.Refused(L"GetFirmwareInfo", ulResult);
    report.carrierFolder = FolderForCarrier(report.carrier);

    // One byte more than the capacity offered keeps a full revision terminated.
    CHAR szRevision[kRevisionCapacity + 1] = {};
    ulResult = CToviApiWrapper::m_pfnGetFirmwareRevision(kRevisionCapacity, szRevision);
    if (ulResult != 0)
        return session.Refused(L"GetFirmwareRevision", ulResult);
    wchar_t szWide[kRevisionCapacity + 1] = {};
    ::MultiByteToWideChar(CP_ACP, 0, szRevision, -1, szWide, kRevisionCapacity);
    report.revision = szWide;
    report.revisionNumber = ParseRevisionNumber(szRevision);

    CImageStorePath store;
    ulResult = store.Load();
    if (ulResult != 0)
        return session.Refused(L"GetImageStoreW", ulResult);
    report.storeRoot = store.Root();
    std::vector<std::wstring> folders;
    // foldersRead keeps ListImageFolders' result, while the loop reads whatever folders it
    // returned.
    report.foldersRead = CHiddenAgent::ListImageFolders(report.storeRoot, folders);
    for (const std::wstring& folder : folders)
        report.folders.push_back(ReadHostFolder(folder));
    std::sort(report.folders.begin(), report.folders.end(), FolderOrder);

    // The preference comes from the session's store, the same one list reads, and must be in place
    // before JudgeCarrierFolder.
    report.preference = MakePreference(session.Store());
    JudgeCarrierFolder(report);
    return true;
}
