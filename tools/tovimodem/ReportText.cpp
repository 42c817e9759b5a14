/*
 * Lays out the list and info reports as wide-string text with CRLF line ends, in fixed-width
 * columns built by Pad. ListText joins the preference, the modem table and the PRI table with
 * blank lines between them. InfoText prints labelled firmware, revision and store lines, then a
 * folder table, the preference and the carrier-folder verdict. The type names here differ from the
 * JSON writer's, for example "PRI" and "type 255".
 */
#include "ReportText.h"

namespace
{
// 34 columns hold a 32-character ID plus a gap; the image ID column uses the same width.
const size_t kBuildIdColumn = 34;

std::wstring Pad(const std::wstring& text, size_t width)
{
    // Short text is padded with spaces to the width. Text at or over the width gets one space, so
    // columns stay apart but the rest of that row shifts right. For example, "modem" at width 7
    // becomes "modem  ", and a 40-character build ID at width 34 becomes 41 characters.
    return text.size() >= width ? text + L" " : text + std::wstring(width - text.size(), L' ');
}

std::wstring TypeName(BYTE type)
{
    return type == IMAGE_TYPE_MODEM ? L"modem" : type == IMAGE_TYPE_PRI ? L"PRI" : L"type " + std::to_wstring(type);
}

std::wstring Decoded(const ImageRow& row)
{
    // Gives "version 5" alone, or "technology 1, carrier 2, region 3, version 5" when the build ID
    // was decoded.
    std::wstring text = L"version " + std::to_wstring(row.version);
    if (row.decoded)
        text = L"technology " + std::to_wstring(row.technology) + L", carrier " + std::to_wstring(row.carrier) +
               L", region " + std::to_wstring(row.region) + L", " + text;
    return text;
}

std::wstring PreferenceText(const std::vector<ImageRow>& preference)
{
    std::wstring text = L"Preference (the pair the modem runs after a reset):\r\n";
    // An empty preference prints one "none" line; the loop below then adds nothing.
    if (preference.empty())
        text += L"  none\r\n";
    for (const ImageRow& row : preference)
        text += L"  " + Pad(TypeName(row.type), 7) +
                Pad(row.slot < 0 ? L"not stored" : L"slot " + std::to_wstring(row.slot), 12) + row.buildId + L"\r\n";
    return text;
}

std::wstring StoredText(const wchar_t* pszTitle, const StoredList& list)
{
    // A header such as "Modem images: 2 stored, room for 4, slot 1 running", or ", none running"
    // when executingSlot is negative.
    std::wstring text = std::wstring(pszTitle) + L": " + std::to_wstring(list.images.size()) + L" stored, room for " +
                        std::to_wstring(list.maxImages) +
                        (list.executingSlot < 0 ? L", none running"
                                                : L", slot " + std::to_wstring(list.executingSlot) + L" running") +
                        L"\r\n";
    // With no images only the header is printed, without the column heading.
    if (list.images.empty())
        return text;
    // The row widths 6, 7, 6 and 5 below match the lengths of "slot  ", "fails  ", "pref  " and
    // "run  " here, so headings and values line up.
    text += L"  slot  fails  pref  run  " + Pad(L"build ID", kBuildIdColumn) + Pad(L"image ID", 34) + L"decoded\r\n";
    for (const ImageRow& row : list.images)
        text += L"  " + Pad(std::to_wstring(row.slot), 6) + Pad(std::to_wstring(row.failureCount), 7) +
                Pad(row.preferred ? L"yes" : L"-", 6) + Pad(row.running ? L"yes" : L"-", 5) +
                Pad(row.buildId, kBuildIdColumn) + Pad(row.imageId, 34) + Decoded(row) + L"\r\n";
    return text;
}

std::wstring Hex(ULONG ulValue)
{
    wchar_t szHex[16] = {};
    // The count of 15 leaves the last of the 16 zeroed characters as the terminator. 42 gives
    // "0x0000002A".
    _snwprintf(szHex, 15, L"0x%08lX", ulValue);
    return szHex;
}
}

std::wstring ListText(const ListReport& report)
{
    return PreferenceText(report.preference) + L"\r\n" + StoredText(L"Modem images", report.modem) + L"\r\n" +
           StoredText(L"PRI images", report.pri);
}

std::wstring InfoText(const InfoReport& report)
{
    std::wstring text;
    text += L"Firmware:        technology " + std::to_wstring(report.technology) + L", carrier " +
            std::to_wstring(report.carrier) + L", region " + std::to_wstring(report.region) + L", GPS capability " +
            std::to_wstring(report.gpsCapability) + L", firmware ID " + std::to_wstring(report.firmwareId) + L"\r\n";
    text += L"Carrier folder:  " +
            (report.carrierFolder < 0 ? std::wstring(L"none") : std::to_wstring(report.carrierFolder)) + L"\r\n";
    text += L"Revision:        " + report.revision + L" (number " + Hex(report.revisionNumber) + L")\r\n";
    text += L"Image store:     " + report.storeRoot + L"\r\n";
    // Three cases: the folders could not be listed, the list is empty, or the column heading is
    // printed. The loop then prints one row per folder, with "-" for an empty build ID.
    if (!report.foldersRead)
        text += L"  the image store's folders could not be listed\r\n";
    else if (report.folders.empty())
        text += L"  no folders\r\n";
    else
        text += L"  folder  " + Pad(L"AMSS.mbn", kBuildIdColumn) + L"UQCN*.mbn\r\n";
    for (const HostFolder& folder : report.folders)
        text += L"  " + Pad(folder.name, 8) +
                Pad(folder.modemBuildId.empty() ? L"-" : folder.modemBuildId, kBuildIdColumn) +
                (folder.priBuildId.empty() ? L"-" : folder.priBuildId) + L"\r\n";
    text += PreferenceText(report.preference);
    text += std::wstring(L"On carrier folder: ") + (report.onCarrierFolder ? L"yes" : L"no") + L" (" +
            report.carrierFolderVerdict + L")\r\n";
    return text;
}
