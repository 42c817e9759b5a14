/*
 * Turns the list and info reports and a failure into nlohmann ordered_json, so keys come out in
 * the order they are assigned here. Every wide string goes to UTF-8 through CToolConsole::ToUtf8.
 * Negative numbers and empty strings become null, and each public function ends with a
 * two-space-indented dump plus a newline.
 */
#include "ReportJson.h"

#include <nlohmann/json.hpp>

#include "ToolConsole.h"

namespace
{
using Json = nlohmann::ordered_json;

std::string Utf8(const std::wstring& text)
{
    return CToolConsole::ToUtf8(text);
}

// Any negative value becomes null, so the -1 sentinels for slot, runningSlot and carrierFolder
// print as null rather than -1.
Json OrNull(int value)
{
    return value < 0 ? Json(nullptr) : Json(value);
}

// An empty text becomes null: a folder without a readable image file, or a failure that names no
// call.
Json OrNull(const std::wstring& text)
{
    return text.empty() ? Json(nullptr) : Json(Utf8(text));
}

std::string TypeName(BYTE type)
{
    // Other types are written as their decimal number in a string, so the default 0xFF gives
    // "255".
    return type == IMAGE_TYPE_MODEM ? "modem" : type == IMAGE_TYPE_PRI ? "pri" : std::to_string(type);
}

// Stored rows add failureCount, preferred and running. Preference rows leave those keys out but
// always carry slot, which is null when the image is not stored.
Json ImageJson(const ImageRow& row, bool bStored)
{
    Json image;
    image["type"] = TypeName(row.type);
    image["slot"] = OrNull(row.slot);
    if (bStored)
    {
        image["failureCount"] = row.failureCount;
        image["preferred"] = row.preferred;
        image["running"] = row.running;
    }
    image["buildId"] = Utf8(row.buildId);
    image["imageId"] = Utf8(row.imageId);
    image["version"] = row.version;
    // The "decoded" key is always present, as an object or as null.
    if (row.decoded)
        image["decoded"] = {{"technology", row.technology}, {"carrier", row.carrier}, {"region", row.region}};
    else
        image["decoded"] = nullptr;
    return image;
}

Json PreferenceJson(const std::vector<ImageRow>& preference)
{
    Json rows = Json::array();
    for (const ImageRow& row : preference)
        rows.push_back(ImageJson(row, false));
    return rows;
}

Json StoredJson(const StoredList& list)
{
    Json images = Json::array();
    for (const ImageRow& row : list.images)
        images.push_back(ImageJson(row, true));
    return {{"maxImages", list.maxImages}, {"runningSlot", OrNull(list.executingSlot)}, {"images", images}};
}
}

std::string ListJson(const ListReport& report)
{
    Json json;
    json["preference"] = PreferenceJson(report.preference);
    json["modemImages"] = StoredJson(report.modem);
    json["priImages"] = StoredJson(report.pri);
    return json.dump(2) + "\n";
}

std::string InfoJson(const InfoReport& report)
{
    Json json;
    json["firmware"] = {{"firmwareId", report.firmwareId},
                        {"technology", report.technology},
                        {"carrier", report.carrier},
                        {"region", report.region},
                        {"gpsCapability", report.gpsCapability},
                        {"carrierFolder", OrNull(report.carrierFolder)}};
    json["revision"] = {{"text", Utf8(report.revision)}, {"number", report.revisionNumber}};
    Json folders = Json::array();
    for (const HostFolder& folder : report.folders)
        folders.push_back({{"name", Utf8(folder.name)},
                           {"modemBuildId", OrNull(folder.modemBuildId)},
                           {"priBuildId", OrNull(folder.priBuildId)}});
    // An unreadable store gives "folders": null, which a script can tell apart from an empty array
    // meaning no folders.
    json["imageStore"] = {{"root", Utf8(report.storeRoot)}, {"folders", report.foldersRead ? folders : Json(nullptr)}};
    json["preference"] = PreferenceJson(report.preference);
    json["onCarrierFolder"] = report.onCarrierFolder;
    json["carrierFolderVerdict"] = Utf8(report.carrierFolderVerdict);
    return json.dump(2) + "\n";
}

std::string FailureJson(const ModemFailure& failure)
{
    Json error;
    error["exitCode"] = failure.nExitCode;
    error["call"] = OrNull(failure.call);
    // A failure with no call gets a null code, so the ulCode of 0 that Failed leaves behind never
    // reads as the library's answer.
    if (failure.call.empty())
        error["code"] = nullptr;
    else
        error["code"] = failure.ulCode;
    error["message"] = Utf8(failure.text);
    return Json{{"error", error}}.dump(2) + "\n";
}
