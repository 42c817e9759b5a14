// The modem API entry points of the simulated ToviApi.dll.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "HostImageFolder.h"
#include "QdlStatus.h"
#include "QdlStatusReporter.h"
#include "RemovalNotifier.h"
#include "SimCall.h"
#include "SimErrors.h"
#include "SimProcess.h"
#include "SimText.h"
#include "SimulatedModem.h"
#include "modem/ToviApi.h"

// extern "C" keeps the exported names unmangled, and __declspec(dllexport) puts them in the DLL's
// export table, so a loader can find each one by its plain name.
#define TOVI_EXPORT extern "C" __declspec(dllexport)

// Declared ahead of the definitions so the static_asserts below can take each function's type; a
// signature that drifts from its PFN_ typedef in modem/ToviApi.h stops the build.
TOVI_EXPORT ULONG WINAPI QCWWANConnect(void);
TOVI_EXPORT ULONG WINAPI QCWWANDisconnect(void);
TOVI_EXPORT ULONG WINAPI GetImagesPreference(ULONG* pImageListSize, BYTE* pImageList);
TOVI_EXPORT ULONG WINAPI GetStoredImages(ULONG* pImageListSize, BYTE* pImageList);
TOVI_EXPORT ULONG WINAPI SetImagesPreference(ULONG imageListSize, BYTE* pImageList, ULONG bForceDownload,
                                             BYTE modemIndex, ULONG* pImageTypesSize, BYTE* pImageTypes);
TOVI_EXPORT ULONG WINAPI ResetDevice(void);
TOVI_EXPORT ULONG WINAPI DeleteStoredImage(ULONG imageInfoSize, BYTE* pImageInfo);
TOVI_EXPORT ULONG WINAPI SetDeviceRemovalCallback(TOVI_DEVICE_REMOVAL_CALLBACK pCallback);
TOVI_EXPORT ULONG WINAPI GetImageStoreW(ULONG capacity, LPWSTR pszImageStore);
TOVI_EXPORT ULONG WINAPI GetImageIDs(LPCWSTR pszFolder, ULONG* pImageListSize, BYTE* pImageList);
TOVI_EXPORT ULONG WINAPI GetImageInfo3KW(ULONG reserved1, ULONG reserved2, LPCWSTR pszImagePath, BYTE* pImageType,
                                         BYTE* pImageId, ULONG* pVersionId, ULONG buildIdCapacity,
                                         LPWSTR pszBuildId);
TOVI_EXPORT ULONG WINAPI GetFirmwareInfo(ULONG* pFirmwareId, ULONG* pTechnology, ULONG* pCarrier, ULONG* pRegion,
                                         ULONG* pGpsCapability);
TOVI_EXPORT ULONG WINAPI GetFirmwareRevision(ULONG capacity, CHAR* pszRevision);
TOVI_EXPORT ULONG WINAPI SetPortAutomaticTracking(ULONG value);
TOVI_EXPORT ULONG WINAPI UpgradeFirmware3k(LPCWSTR pszFolder, ULONG bForce);

// The exports must keep the contract's signatures.
static_assert(std::is_same<decltype(&QCWWANConnect), PFN_QCWWANConnect>::value, "QCWWANConnect");
static_assert(std::is_same<decltype(&QCWWANDisconnect), PFN_QCWWANDisconnect>::value, "QCWWANDisconnect");
static_assert(std::is_same<decltype(&GetImagesPreference), PFN_GetImagesPreference>::value, "GetImagesPreference");
static_assert(std::is_same<decltype(&GetStoredImages), PFN_GetStoredImages>::value, "GetStoredImages");
static_assert(std::is_same<decltype(&SetImagesPreference), PFN_SetImagesPreference>::value, "SetImagesPreference");
static_assert(std::is_same<decltype(&ResetDevice), PFN_ResetDevice>::value, "ResetDevice");
static_assert(std::is_same<decltype(&DeleteStoredImage), PFN_DeleteStoredImage>::value, "DeleteStoredImage");
static_assert(std::is_same<decltype(&SetDeviceRemovalCallback), PFN_SetDeviceRemovalCallback>::value,
              "SetDeviceRemovalCallback");
static_assert(std::is_same<decltype(&GetImageStoreW), PFN_GetImageStoreW>::value, "GetImageStoreW");
static_assert(std::is_same<decltype(&GetImageIDs), PFN_GetImageIDs>::value, "GetImageIDs");
static_assert(std::is_same<decltype(&GetImageInfo3KW), PFN_GetImageInfo3KW>::value, "GetImageInfo3KW");
static_assert(std::is_same<decltype(&GetFirmwareInfo), PFN_GetFirmwareInfo>::value, "GetFirmwareInfo");
static_assert(std::is_same<decltype(&GetFirmwareRevision), PFN_GetFirmwareRevision>::value, "GetFirmwareRevision");
static_assert(std::is_same<decltype(&SetPortAutomaticTracking), PFN_SetPortAutomaticTracking>::value,
              "SetPortAutomaticTracking");
static_assert(std::is_same<decltype(&UpgradeFirmware3k), PFN_UpgradeFirmware3k>::value, "UpgradeFirmware3k");

namespace
{
// The contract's buffer of GetImageIDs is 256 bytes; callers pass 0 as the
// list length, so 0 stands for that size.
const ULONG kImageIdsDefaultCapacity = 256;

// Turns a wide path into UTF-8 for the argument text. A null pointer becomes "(null)", so the text
// can be built before the call checks its parameters.
std::string Path(LPCWSTR path)
{
    return path ? CSimText::ToUtf8(path) : std::string("(null)");
}

// Renders a preference list for the argument text, each image through ImageText, e.g. two images
// give "{A, B}". Bytes that ParsePreferenceList rejects give "{malformed}" rather than an error,
// because refusing them is left to the call itself.
std::string ListText(const BYTE* data, ULONG size)
{
    std::vector<SimImage> images;
    if (!CSimulatedModem::ParsePreferenceList(data, size, images))
        return "{malformed}";
    std::string text = "{";
    for (size_t i = 0; i < images.size(); ++i)
        text += (i ? ", " : "") + CSimulatedModem::ImageText(images[i]);
    return text + "}";
}

// Shared body of GetImagesPreference and GetStoredImages, which differ only in the CSimulatedModem
// member passed as list. The capacity is read from *pSize before Run (0 when pSize is null), so
// the argument text shows what the caller offered. SimWriteList then gets the bytes, that capacity
// and both caller pointers.
ULONG ListCall(const char* name, ULONG* pSize, BYTE* pBuffer,
               std::vector<uint8_t> (CSimulatedModem::*list)() const)
{
    CSimCall call(name, CSimCall::kDevice);
    ULONG capacity = pSize ? *pSize : 0;
    return call.Run(std::to_string(capacity), [&](CModemState& state) -> ULONG {
        std::vector<uint8_t> bytes;
        // A raw list set for this call takes precedence. When TakeRawList yields one, those bytes
        // answer instead of the modem's own list, and the flag passed to SimWriteList tells the
        // two cases apart.
        if (call.TakeRawList(state, bytes))
            return SimWriteList(bytes, true, capacity, pSize, pBuffer);
        // Builds a CSimulatedModem over the state and calls the chosen member through the pointer,
        // e.g. PreferenceList for GetImagesPreference.
        return SimWriteList((CSimulatedModem(state).*list)(), false, capacity, pSize, pBuffer);
    });
}

void Report(DWORD status)
{
    CQdlStatusReporter::Report(status);
}
}

// This is the only entry point run with CSimCall::kConnect; the others use kDevice or kHost.
ULONG WINAPI QCWWANConnect(void)
{
    // Connecting again while connected answers 0 and changes nothing.
    return CSimCall("QCWWANConnect", CSimCall::kConnect).Run("", [](CModemState& state) -> ULONG {
        CSimProcess::Connect(state);
        return SimError::kNone;
    });
}

ULONG WINAPI QCWWANDisconnect(void)
{
    // Also 0 without a connection; the modem need not be there.
    return CSimCall("QCWWANDisconnect", CSimCall::kHost).Run("", [](CModemState& state) -> ULONG {
        CSimProcess::Disconnect(state);
        return SimError::kNone;
    });
}

ULONG WINAPI GetImagesPreference(ULONG* pImageListSize, BYTE* pImageList)
{
    return ListCall("GetImagesPreference", pImageListSize, pImageList, &CSimulatedModem::PreferenceList);
}

ULONG WINAPI GetStoredImages(ULONG* pImageListSize, BYTE* pImageList)
{
    return ListCall("GetStoredImages", pImageListSize, pImageList, &CSimulatedModem::StoredList);
}

// Every parameter goes into the argument text before any is checked, the list through ListText.
// pImageTypes itself is never written; on success only *pImageTypesSize is set.
ULONG WINAPI SetImagesPreference(ULONG imageListSize, BYTE* pImageList, ULONG bForceDownload, BYTE modemIndex,
                                 ULONG* pImageTypesSize, BYTE* /*pImageTypes*/)
{
    CSimCall call("SetImagesPreference", CSimCall::kDevice);
    // Read here, outside Run, only for the argument text; a null pImageTypesSize shows as 0 and is
    // refused inside.
    ULONG typesCapacity = pImageTypesSize ? *pImageTypesSize : 0;
    std::string args = std::to_string(imageListSize) + ", " + ListText(pImageList, imageListSize) + ", " +
                       std::to_string(bForceDownload) + ", " + std::to_string(modemIndex) + ", " +
                       std::to_string(typesCapacity);
    return call.Run(args, [&](CModemState& state) -> ULONG {
        std::vector<SimImage> images;
        if (pImageTypesSize == nullptr || !CSimulatedModem::ParsePreferenceList(pImageList, imageListSize, images))
            return SimError::kInvalidParameter;
        // A nonzero force flag becomes true. Any refusal from SetPreference is returned unchanged
        // and leaves *pImageTypesSize as the caller set it.
        ULONG result = CSimulatedModem(state).SetPreference(images, bForceDownload != 0);
        if (result != SimError::kNone)
            return result;
        // Accepted only when every image is stored: none is left to download.
        *pImageTypesSize = 0;
        return SimError::kNone;
    });
}

ULONG WINAPI ResetDevice(void)
{
    CSimCall call("ResetDevice", CSimCall::kDevice);
    return call.Run("", [&](CModemState& state) -> ULONG {
        // Hands the state and the path from call.StatePath() to CSimCall::TakeAway, then answers
        // 0; UpgradeFirmware3k ends the same way after a successful upgrade.
        CSimCall::TakeAway(state, call.StatePath());
        return SimError::kNone;
    });
}

ULONG WINAPI DeleteStoredImage(ULONG imageInfoSize, BYTE* pImageInfo)
{
    CSimCall call("DeleteStoredImage", CSimCall::kDevice);
    SimImage image;
    // Parsed before Run so the argument text can show the image. A record that does not parse is
    // still passed through Run and refused there with kInvalidParameter.
    bool parsed = CSimulatedModem::ParseImageRecord(pImageInfo, imageInfoSize, image);
    std::string args = std::to_string(imageInfoSize) + ", " + (parsed ? CSimulatedModem::ImageText(image) : "{malformed}");
    return call.Run(args, [&](CModemState& state) -> ULONG {
        return parsed ? CSimulatedModem(state).Delete(image) : SimError::kInvalidParameter;
    });
}

ULONG WINAPI SetDeviceRemovalCallback(TOVI_DEVICE_REMOVAL_CALLBACK pCallback)
{
    CSimCall call("SetDeviceRemovalCallback", CSimCall::kHost);
    // The waiting thread starts or stops outside the state's lock: a callback
    // in progress may be waiting for that lock.
    bool registered = CRemovalNotifier::Instance().Register(pCallback, call.StatePath());
    // The argument text is only "set" or "null", never the callback's address.
    return call.Run(pCallback ? "set" : "null", [&](CModemState& state) -> ULONG {
        DWORD self = ::GetCurrentProcessId();
        // Every entry for this process is erased first, so repeated registrations leave at most
        // one, and a null callback or a failed registration leaves none.
        state.listeners.erase(std::remove(state.listeners.begin(), state.listeners.end(), self),
                              state.listeners.end());
        if (!registered)
            return SimError::kOutOfMemory;
        if (pCallback)
            state.listeners.push_back(self);
        return SimError::kNone;
    });
}

// capacity counts wide characters including the terminator. The buffer is emptied before the
// presence check, so a refusal with kPathNotFound or kInsufficientBuffer leaves an empty string;
// e.g. a root of 8 characters needs capacity 9, and 8 is refused.
ULONG WINAPI GetImageStoreW(ULONG capacity, LPWSTR pszImageStore)
{
    return CSimCall("GetImageStoreW", CSimCall::kHost).Run(std::to_string(capacity), [&](CModemState& state) -> ULONG {
        if (pszImageStore == nullptr || capacity == 0)
            return SimError::kInvalidParameter;
        pszImageStore[0] = L'\0';
        if (!state.present || state.root.empty())
            return SimError::kPathNotFound;
        std::wstring root = CSimText::FromUtf8(state.root);
        if (root.size() + 1 > capacity)
            return SimError::kInsufficientBuffer;
        std::memcpy(pszImageStore, root.c_str(), (root.size() + 1) * sizeof(wchar_t));
        return SimError::kNone;
    });
}

ULONG WINAPI GetImageIDs(LPCWSTR pszFolder, ULONG* pImageListSize, BYTE* pImageList)
{
    CSimCall call("GetImageIDs", CSimCall::kHost);
    ULONG capacity = pImageListSize ? *pImageListSize : 0;
    // The argument text shows the capacity as given, 0 included; the default of 256 applies only
    // to the writing below.
    return call.Run(Path(pszFolder) + ", " + std::to_string(capacity), [&](CModemState& state) -> ULONG {
        ULONG room = capacity ? capacity : kImageIdsDefaultCapacity;
        std::vector<uint8_t> bytes;
        // The raw list is checked before the folder, so one set for GetImageIDs answers even when
        // pszFolder is null.
        if (call.TakeRawList(state, bytes))
            return SimWriteList(bytes, true, room, pImageListSize, pImageList);
        if (pszFolder == nullptr)
            return SimError::kInvalidParameter;
        SimImage modem, pri;
        // Reads the folder's modem and PRI images; the answer is these two encoded as a preference
        // list, modem first. A read error is returned as it is.
        ULONG result = CHostImageFolder::Read(pszFolder, modem, pri);
        if (result != SimError::kNone)
            return result;
        return SimWriteList(CSimulatedModem::EncodePreferenceList({modem, pri}), false, room, pImageListSize,
                            pImageList);
    });
}

ULONG WINAPI GetImageInfo3KW(ULONG reserved1, ULONG reserved2, LPCWSTR pszImagePath, BYTE* pImageType,
                             BYTE* pImageId, ULONG* pVersionId, ULONG buildIdCapacity, LPWSTR pszBuildId)
{
    std::string args = std::to_string(reserved1) + ", " + std::to_string(reserved2) + ", " + Path(pszImagePath) +
                       ", " + std::to_string(buildIdCapacity);
    // The modem state is not used, because the answer comes from the image file on the host;
    // reserved1 and reserved2 appear only in the argument text.
    return CSimCall("GetImageInfo3KW", CSimCall::kHost).Run(args, [&](CModemState&) -> ULONG {
        if (pszImagePath == nullptr || pImageType == nullptr || pImageId == nullptr || pVersionId == nullptr ||
            pszBuildId == nullptr || buildIdCapacity == 0)
            return SimError::kInvalidParameter;
        SimImage image;
        ULONG result = CHostImageFolder::ReadFile(pszImagePath, image);
        if (result != SimError::kNone)
            return result;
        // Converted from the image's ANSI build ID. No output is written until this last check
        // passes, so any refusal leaves all four outputs as the caller had them.
        std::wstring buildId = CSimText::FromAnsi(image.buildId);
        // A build ID may have as many characters as the capacity (32 in 32):
        // it then fills the buffer without a terminator. A longer one is refused.
        if (buildId.size() > buildIdCapacity)
            return SimError::kInsufficientBuffer;
        *pImageType = image.type;
        // The image ID is always 16 bytes, so pImageId needs room for 16.
        std::memcpy(pImageId, image.imageId, 16);
        *pVersionId = image.versionId;
        // Copies the terminator only when it fits: a build ID of 31 characters in 32 writes 32
        // with the terminator, and one of 32 writes 32 without it.
        size_t written = std::min<size_t>(buildId.size() + 1, buildIdCapacity);
        std::memcpy(pszBuildId, buildId.c_str(), written * sizeof(wchar_t));
        return SimError::kNone;
    });
}

ULONG WINAPI GetFirmwareInfo(ULONG* pFirmwareId, ULONG* pTechnology, ULONG* pCarrier, ULONG* pRegion,
                             ULONG* pGpsCapability)
{
    return CSimCall("GetFirmwareInfo", CSimCall::kDevice).Run("", [&](CModemState& state) -> ULONG {
        // Every output pointer must be non-null; otherwise none is written.
        if (!pFirmwareId || !pTechnology || !pCarrier || !pRegion || !pGpsCapability)
            return SimError::kInvalidParameter;
        uint32_t firmwareId = 0;
        SimIdentity identity;
        // FirmwareInfo fills the ID and an identity whose four fields are copied out one by one.
        CSimulatedModem(state).FirmwareInfo(firmwareId, identity);
        *pFirmwareId = firmwareId;
        *pTechnology = identity.technology;
        *pCarrier = identity.carrierId;
        *pRegion = identity.region;
        *pGpsCapability = identity.gps;
        return SimError::kNone;
    });
}

ULONG WINAPI GetFirmwareRevision(ULONG capacity, CHAR* pszRevision)
{
    // capacity counts bytes including the terminator, and the buffer is emptied before the size
    // check. For example, a 10-character revision needs 11, and with 10 the caller gets an empty
    // string and kInsufficientBuffer.
    return CSimCall("GetFirmwareRevision", CSimCall::kDevice).Run(std::to_string(capacity), [&](CModemState& state) -> ULONG {
        if (pszRevision == nullptr || capacity == 0)
            return SimError::kInvalidParameter;
        std::string revision = CSimulatedModem(state).Revision();
        pszRevision[0] = '\0';
        if (revision.size() + 1 > capacity)
            return SimError::kInsufficientBuffer;
        std::memcpy(pszRevision, revision.c_str(), revision.size() + 1);
        return SimError::kNone;
    });
}

ULONG WINAPI SetPortAutomaticTracking(ULONG value)
{
    return CSimCall("SetPortAutomaticTracking", CSimCall::kDevice).Run(std::to_string(value), [&](CModemState& state) -> ULONG {
        // Any value is stored as given; nothing here checks its range.
        state.gpsTracking = value;
        return SimError::kNone;
    });
}

// Status reports follow the upgrade: STARTED comes first, then either FAILED, or one downloading
// report per stored image followed by COMPLETE. A null folder, a read error or a wrong pair all
// end in FAILED after STARTED.
ULONG WINAPI UpgradeFirmware3k(LPCWSTR pszFolder, ULONG bForce)
{
    CSimCall call("UpgradeFirmware3k", CSimCall::kDevice);
    return call.Run(Path(pszFolder) + ", " + std::to_string(bForce), [&](CModemState& state) -> ULONG {
        Report(TOVISIM_QDL_STARTED);
        SimImage modemImage, priImage;
        ULONG result = pszFolder ? CHostImageFolder::Read(pszFolder, modemImage, priImage) : SimError::kInvalidParameter;
        // The folder must hold a modem image of type 0 and a PRI image of type 1; otherwise the
        // upgrade is refused with kBadFormat before anything is stored.
        if (result == SimError::kNone && (modemImage.type != 0 || priImage.type != 1))
            result = SimError::kBadFormat;
        CSimulatedModem modem(state);
        std::vector<uint8_t> written;
        if (result == SimError::kNone)
            result = modem.StoreImages({modemImage, priImage}, bForce != 0, &written);
        if (result != SimError::kNone)
        {
            Report(TOVISIM_QDL_FAILED);
            return result;
        }
        // written comes back from StoreImages with image types. The reports are sent only after it
        // returns, one per entry in order, with type 0 as the modem image and any other as PRI.
        for (uint8_t type : written)
            Report(type == 0 ? TOVISIM_QDL_DOWNLOADING_MODEM : TOVISIM_QDL_DOWNLOADING_PRI);
        // The new pair becomes the preference without forcing, then the modem is taken away as in
        // ResetDevice, before COMPLETE is reported.
        modem.SetPreference({modemImage, priImage}, false);
        CSimCall::TakeAway(state, call.StatePath());
        Report(TOVISIM_QDL_COMPLETE);
        return SimError::kNone;
    });
}
