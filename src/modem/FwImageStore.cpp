/*
 * Wraps the modem library's image calls, each reached through a function pointer of
 * CToviApiWrapper. The two loads ask the library for a byte list of up to IMAGE_LIST_BUFFER_SIZE
 * bytes, walk it with CImageListReader and refill the member lists, giving each element a fresh
 * handle from g_nLastImageHandle. SetImagePref and DeleteImage go the other way: they check an
 * element's build ID length, then encode it with WritePreferenceList or WriteImageRecord. Each
 * library answer is kept in m_ulLastResult, and each step is traced through TbdPrintMessage.
 */
#include "modem/FwImageStore.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "diroduzuvevo/DiroDuzUvevo.h"
#include "modem/ImageListCodec.h"
#include "modem/ToviApiWrapper.h"
#include "platform/Pause.h"

namespace
{
// These are attempts after the first, made only while the answer is QCWWAN_NO_DEVICE: at most 11
// calls with ten 500 ms pauses, about 5 s.
const int kMaxConnectRetries = 10;
const DWORD kConnectRetryPauseMs = 500;
// These are the fixed sizes of the encoded preference list and of one delete record; each writer
// gets the same size as its limit.
const size_t kPreferenceBufferSize = 256;
const size_t kRecordBufferSize = 64;
const BYTE kModemStorageIndex = 0xFF;

// Buffers for the library are allocated per call without throwing: a failed
// allocation is a traced failure like any other.
std::unique_ptr<BYTE[]> AllocateBuffer(size_t cbSize)
{
    // The trailing () zero-fills the bytes, so any part the library or a writer leaves untouched
    // reads as zero; a failed allocation gives null rather than std::bad_alloc.
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[cbSize]());
}

// The library says how many bytes it wrote; the list is never read past that
// count nor past the buffer.
size_t ValidListBytes(ULONG cbReturned)
{
    // cbList goes in as the capacity and comes back as the count written; capping it means a count
    // above 2560 still lets the reader see only the allocated bytes.
    return std::min<size_t>(cbReturned, IMAGE_LIST_BUFFER_SIZE);
}

bool MalformedList(const CImageListReader& reader)
{
    // This always returns false, so a caller can return its result directly; the reader's offset
    // shows where parsing stopped.
    TbdPrintMessage(TBCT_INFO, 3, L"Malformed image list at byte %d of %d", (int)reader.Offset(), (int)reader.Size());
    return false;
}

int ResultLevel(ULONG result)
{
    // A success is traced at level 1 and any library error at level 3, so one trace call serves
    // both outcomes; for example, 0 gives 1 and 6 gives 3.
    return result == 0 ? 1 : 3;
}

// An element whose build ID length exceeds BuildID cannot be sent: its record
// would carry bytes that are not the image's.
bool HasValidBuildId(const CImageElement& image)
{
    // A length equal to BUILD_ID_MAX still passes; only longer ones are refused.
    if (image.BuildIDLength <= BUILD_ID_MAX)
        return true;
    TbdPrintMessage(TBCT_INFO, 3, L"Invalid build ID length: %d", image.BuildIDLength);
    return false;
}
}

// m_ImageListInfo() value-initializes both headers, so before a load they read as zero.
CFwImageStore::CFwImageStore() : m_ImageListInfo(), m_bInitialized(0), m_bConnectedToDevice(false), m_ulLastResult(0)
{
}

CFwImageStore::~CFwImageStore()
{
    m_lstSelectedImages.clear();
    m_lstModemImages.clear();
    m_lstPriImages.clear();
}

ULONG CFwImageStore::ConnectDevice()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::ConnectDevice");
    // An already connected store returns 0 without a library call and leaves m_ulLastResult as it
    // was.
    if (m_bConnectedToDevice)
    {
        TbdPrintMessage(TBCT_INFO, 1, L"CFwImageStore already connected to device, return successful");
        return 0;
    }

    ULONG result = CToviApiWrapper::m_pfnQCWWANConnect();
    // Only QCWWAN_NO_DEVICE is retried; any other error, or success, ends the loop at once, and
    // the last answer is the one returned.
    for (int retry = 1; result == QCWWAN_NO_DEVICE && retry <= kMaxConnectRetries; ++retry)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Can't find device, sleep and try again: %i", retry);
        ToviPause(kConnectRetryPauseMs);
        result = CToviApiWrapper::m_pfnQCWWANConnect();
    }
    m_ulLastResult = result;

    if (result != 0)
        TbdPrintMessage(TBCT_INFO, 3, L"QCWWANConnect error: %i", (int)result);
    else
        m_bConnectedToDevice = true;
    return result;
}

ULONG CFwImageStore::DisconnectDevice()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::DisconnectDevice");
    ULONG result = CToviApiWrapper::m_pfnQCWWANDisconnect();
    m_ulLastResult = result;
    // On failure m_bConnectedToDevice is left unchanged, so a later ConnectDevice still skips the
    // library call.
    if (result != 0)
        TbdPrintMessage(TBCT_INFO, 3,
                        L"CFwImageStore failed to connect to the device, m_bConnectedToDevice remains true");
    else
        m_bConnectedToDevice = false;
    return result;
}

bool CFwImageStore::LoadSelectedImages()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::LoadSelectedImages");
    // The list is cleared first, so on any failure it is either empty or holds the entries read
    // before the malformed one.
    m_lstSelectedImages.clear();

    std::unique_ptr<BYTE[]> buffer = AllocateBuffer(IMAGE_LIST_BUFFER_SIZE);
    if (!buffer)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Failed to allocate memory: %d", (int)::GetLastError());
        return false;
    }

    ULONG cbList = IMAGE_LIST_BUFFER_SIZE;
    ULONG result = CToviApiWrapper::m_pfnGetImagesPreference(&cbList, buffer.get());
    m_ulLastResult = result;
    if (result != 0)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"GetImagesPreference failed: %d", (int)result);
        return false;
    }

    // The reader sees at most the bytes the library wrote; for example, a cbList of 40 limits
    // every read to those 40 bytes of the 2560.
    CImageListReader reader(buffer.get(), ValidListBytes(cbList));
    BYTE count = 0;
    if (!reader.ReadCount(count))
        return MalformedList(reader);
    TbdPrintMessage(TBCT_INFO, 1, L"ImageListSize (BYTES): %d, ListSize (elements): %d", (int)cbList, count);

    // count is one byte, so there are at most 255 entries; a list too short for them ends the load
    // through MalformedList.
    for (int i = 0; i < count; ++i)
    {
        TbdPrintMessage(TBCT_INFO, 1, L"***** %d *****", i);
        CImageElement image;
        if (!reader.ReadPreferenceEntry(image))
            return MalformedList(reader);
        // Pre-increment hands out handles that grow across loads: with g_nLastImageHandle at 5,
        // two entries get 6 and 7, and a reload gets new numbers.
        image.Handle = ++g_nLastImageHandle;
        m_lstSelectedImages.push_back(image);
        TraceImageElement(image);
    }
    return true;
}

bool CFwImageStore::LoadDeviceImages()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::LoadDeviceImages");
    // Both stored lists are cleared, but m_ImageListInfo keeps the previous headers until a list
    // of that type is read again.
    m_lstModemImages.clear();
    m_lstPriImages.clear();

    std::unique_ptr<BYTE[]> buffer = AllocateBuffer(IMAGE_LIST_BUFFER_SIZE);
    if (!buffer)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Failed to allocate memory: %d", (int)::GetLastError());
        return false;
    }

    ULONG cbList = IMAGE_LIST_BUFFER_SIZE;
    ULONG result = CToviApiWrapper::m_pfnGetStoredImages(&cbList, buffer.get());
    m_ulLastResult = result;
    if (result != 0)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"GetStoredImages returned error: %d", (int)result);
        return false;
    }

    CImageListReader reader(buffer.get(), ValidListBytes(cbList));
    BYTE listCount = 0;
    if (!reader.ReadCount(listCount))
        return MalformedList(reader);
    TbdPrintMessage(TBCT_INFO, 1, L"ImageListSize (BYTES): %d, ListSize (elements): %d", (int)cbList, listCount);

    for (int list = 0; list < listCount; ++list)
    {
        // The first bad list ends the load; lists read before it stay filled.
        if (!ReadStoredList(reader))
            return false;
    }
    return true;
}

// Reads one list of stored images: its header, then its entries into the list
// of its type. A second list of a type appends and replaces the type's header.
bool CFwImageStore::ReadStoredList(CImageListReader& reader)
{
    ImageListInfo info;
    if (!reader.ReadListHeader(info))
        return MalformedList(reader);
    // The type is checked before it indexes m_ImageListInfo, so only a modem or PRI header is
    // stored.
    if (info.ImageType != IMAGE_TYPE_MODEM && info.ImageType != IMAGE_TYPE_PRI)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Unsupported image type: %d", info.ImageType);
        return false;
    }

    m_ImageListInfo[info.ImageType] = info;
    TbdPrintMessage(TBCT_INFO, 1, L"ImageType: %d, MaxImages: %d, ExecutingImage: %d, ImageIdSize: %d", info.ImageType,
                    info.MaxImages, info.ExecutingImage, info.ImageIdSize);

    // The entries go to the list matching the header's type, and ImageIdSize is taken as the
    // number of entries that follow the header.
    std::list<CImageElement>& images = info.ImageType == IMAGE_TYPE_MODEM ? m_lstModemImages : m_lstPriImages;
    for (int i = 0; i < info.ImageIdSize; ++i)
    {
        TbdPrintMessage(TBCT_INFO, 1, L"***** %d *****", i);
        CImageElement image;
        if (!reader.ReadStoredEntry(info.ImageType, image))
            return MalformedList(reader);
        image.Handle = ++g_nLastImageHandle;
        images.push_back(image);
        TraceImageElement(image);
    }
    return true;
}

bool CFwImageStore::SetImagePref(CImageElement modemImage, CImageElement priImage)
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::SetImagePref");
    std::unique_ptr<BYTE[]> list = AllocateBuffer(kPreferenceBufferSize);
    std::unique_ptr<BYTE[]> answer = AllocateBuffer(kPreferenceBufferSize);
    if (!list || !answer)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Failed to allocate memory");
        return false;
    }
    // Both elements are checked before anything is encoded, so a bad PRI element also keeps the
    // modem element from being sent.
    if (!HasValidBuildId(modemImage) || !HasValidBuildId(priImage))
        return false;

    // The returned byte count of the encoded list is what the library is told to read.
    size_t cbList = WritePreferenceList(modemImage, priImage, list.get(), kPreferenceBufferSize);
    // The answer (images still to download) is not needed here.
    ULONG cbAnswer = 2;
    ULONG result = CToviApiWrapper::m_pfnSetImagesPreference((ULONG)cbList, list.get(), 0, kModemStorageIndex,
                                                             &cbAnswer, answer.get());
    m_ulLastResult = result;
    TbdPrintMessage(TBCT_INFO, ResultLevel(result), L"SetImagesPreference returned: %d", (int)result);
    if (result != 0)
        return false;

    TbdPrintMessage(TBCT_INFO, 1, L"Resetting device");
    // The reset follows only a zero answer, and its own answer is not looked at; true means the
    // preference was accepted.
    CToviApiWrapper::m_pfnResetDevice();
    return true;
}

bool CFwImageStore::DeleteImage(CImageElement image)
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::DeleteImage");
    std::unique_ptr<BYTE[]> record = AllocateBuffer(kRecordBufferSize);
    if (!record)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"Failed to allocate memory");
        return false;
    }
    if (!HasValidBuildId(image))
        return false;

    // The record is built from the element's own fields; the element came by value, so the
    // caller's copy and the member lists stay as they are.
    size_t cbRecord = WriteImageRecord(image, record.get(), kRecordBufferSize);
    ULONG result = CToviApiWrapper::m_pfnDeleteStoredImage((ULONG)cbRecord, record.get());
    m_ulLastResult = result;
    TbdPrintMessage(TBCT_INFO, ResultLevel(result), L"DeleteStoredImage returned: %d", (int)result);
    return result == 0;
}

bool CFwImageStore::DeleteAllImages()
{
    TBD_FUNCTION_TRACE(L"CFwImageStore::DeleteAllImages");
    // PRI images go first; one failure does not stop the others.
    for (const CImageElement& image : m_lstPriImages)
    {
        // Each image is deleted by its own record; a failure is traced together with the image,
        // and the loop goes on.
        if (!DeleteImage(image))
        {
            TbdPrintMessage(TBCT_INFO, 3, L"Failed to delete pri image ...");
            TraceImageElement(image);
        }
    }
    for (const CImageElement& image : m_lstModemImages)
    {
        if (!DeleteImage(image))
        {
            TbdPrintMessage(TBCT_INFO, 3, L"Failed to delete app image ...");
            TraceImageElement(image);
        }
    }
    // This is true even when every delete failed; m_ulLastResult then holds the answer for the
    // last image tried.
    return true;
}

void CFwImageStore::TraceImageElement(const CImageElement& image)
{
    wchar_t szImageId[IMAGE_ID_HEX_SIZE];
    ImageIdToHex(image.ImageID, szImageId);
    wchar_t szBuildId[BUILD_ID_TEXT_SIZE];
    BuildIdToText(image, szBuildId);

    TbdPrintMessage(TBCT_INFO, 1, L"  Handle: %d", (int)image.Handle);
    TbdPrintMessage(TBCT_INFO, 1, L"  ImageType: %d", image.ImageType);
    TbdPrintMessage(TBCT_INFO, 1, L"  StorageIndex: %d", image.StorageIndex);
    TbdPrintMessage(TBCT_INFO, 1, L"  FailureCount: %d", image.FailureCount);
    TbdPrintMessage(TBCT_INFO, 1, L"  ImageID: %s", szImageId);
    TbdPrintMessage(TBCT_INFO, 1, L"  BuildIDLength: %d", image.BuildIDLength);
    TbdPrintMessage(TBCT_INFO, 1, L"  BuildID: %s", szBuildId);
}

void CFwImageStore::ImageIdToHex(const BYTE* pbImageId, wchar_t* pszHex)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    for (int i = 0; i < IMAGE_ID_SIZE; ++i)
    {
        // The high nibble comes first: a byte 0x3C becomes '3' then 'C', two characters per byte.
        pszHex[2 * i] = kDigits[pbImageId[i] >> 4];
        pszHex[2 * i + 1] = kDigits[pbImageId[i] & 0x0F];
    }
    // The terminator follows the last pair, at index 2 * IMAGE_ID_SIZE.
    pszHex[2 * IMAGE_ID_SIZE] = L'\0';
}

// A full 32-byte build ID fills all 32 characters; the 33rd stays the terminator.
void CFwImageStore::BuildIdToText(const CImageElement& image, wchar_t* pszText)
{
    // Zeroing the whole buffer supplies the terminator, since MultiByteToWideChar adds none when
    // given an explicit byte count.
    wmemset(pszText, L'\0', BUILD_ID_TEXT_SIZE);
    int cbBuildId = std::min<int>(image.BuildIDLength, BUILD_ID_MAX);
    // At most BUILD_ID_TEXT_SIZE - 1 characters are written, so the last one stays zero; a zero or
    // negative length leaves an empty text.
    if (cbBuildId > 0)
        ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(image.BuildID), cbBuildId, pszText,
                              BUILD_ID_TEXT_SIZE - 1);
}
