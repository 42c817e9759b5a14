#include "TraceFormats.h"

// The program's own texts, copied whole; tovilog_test checks each against
// the program's sources. Order matters only where one format also matches
// another's text: the longer one comes first.
const char g_pszRetryFormat[] = "Can't find device, sleep and try again: %i";

const TraceFormat g_traceFormats[] = {
    // Start-up: the switches.
    {"Command line options: %s", "", TRACE_FACT, 0, NO_VALUE, HOOK_COMMAND_LINE},
    // The program's own version comes first, the modem library's after it.
    {"Version: %s", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_VERSION},
    // The modem as the run found it: its firmware information, the folder its
    // carrier maps to, and the images of the first list the store loads.
    {"Tech: %i, nCarrier: %i, nGps: %i", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_FIRMWARE_INFO},
    {"MapCarrierToFolder - CarrierID: %i, Folder: %i", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_CARRIER_FOLDER},
    {"  ImageType: %d", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_IMAGE_TYPE},
    {"  BuildID: %s", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_BUILD_ID},
    // The version check's host side, to tell which folder the modem ran.
    {"m_csHostModemVersion %s", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_HOST_MODEM},
    {"m_csHostPriVersion %s", "", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_HOST_PRI},
    {"no AMSS firmware exist in %s, use default 6 folder instead", "", TRACE_FACT, NO_VALUE, NO_VALUE,
     HOOK_HOST_MIXED},
    // Upgrades: from a named folder, from the carrier's folder, or one folder of download-all.
    {"Updating to: %s", "upgrade", TRACE_OPENS, 0, NO_VALUE, HOOK_NONE},
    {"Updating: %s", "upgrade", TRACE_OPENS, 0, NO_VALUE, HOOK_NONE},
    {"UpgradeFirmware3k succeed for %s", "upgrade", TRACE_ENDS, 0, RESULT_OK, HOOK_NONE},
    {"UpgradeFirmware3k failed: %i for %s", "upgrade", TRACE_ENDS, 1, 0, HOOK_NONE},
    {"UpgradeFirmware3k failed: %i", "upgrade", TRACE_ENDS, NO_VALUE, 0, HOOK_NONE},
    // A preference after download-all; the reset follows only an accepted one.
    {"Set Image preference to: %s", "preference", TRACE_OPENS, 0, NO_VALUE, HOOK_NONE},
    {"GetImageIDs Failed.", "preference", TRACE_ENDS_NOTE, NO_VALUE, NO_VALUE, HOOK_NONE},
    {"SetImagesPreference Failed with %d.", "preference", TRACE_ENDS, NO_VALUE, 0, HOOK_NONE},
    {"SetImagesPreference returned: %d", "preference", TRACE_ENDS, NO_VALUE, 0, HOOK_NONE},
    {"Resetting device", "reset", TRACE_OPENS, NO_VALUE, NO_VALUE, HOOK_RESET},
    // Deletions.
    {"DeleteStoredImage returned: %d", "deletion", TRACE_ALONE, NO_VALUE, 0, HOOK_NONE},
    {"Failed to delete pri image ...", "deletion", TRACE_NOTE_STEP, NO_VALUE, NO_VALUE, HOOK_NONE},
    {"Failed to delete app image ...", "deletion", TRACE_NOTE_STEP, NO_VALUE, NO_VALUE, HOOK_NONE},
    // GPS tracking; the failure does not repeat the value.
    {"SetPortAutomaticTracking succeeded with %s", "gps", TRACE_ALONE, 0, RESULT_OK, HOOK_NONE},
    {"SetPortAutomaticTracking error: %i", "gps", TRACE_ALONE, NO_VALUE, 0, HOOK_GPS_VALUE},
    // Connections: the store's retries, then its failure or the agent's.
    {g_pszRetryFormat, "connect", TRACE_FACT, NO_VALUE, NO_VALUE, HOOK_TRIES},
    {"QCWWANConnect error: %i", "connect", TRACE_ENDS, NO_VALUE, 0, HOOK_REPEATED_CONNECT},
    // Download-all and the folders it finds.
    {"Number of folders found: %d", "download-all", TRACE_OPENS, NO_VALUE, NO_VALUE, HOOK_FOLDER_COUNT},
    {"DownloadAllImages failed: %i", "download-all", TRACE_ENDS, NO_VALUE, 0, HOOK_NONE},
    {"FindFirstFileEx failed: %d", "folder-list", TRACE_ALONE, NO_VALUE, 0, HOOK_NONE},
    // Calls that fail before the operation they belong to could start.
    {"GetImageStoreW failed: %i", "image-store", TRACE_ALONE, NO_VALUE, 0, HOOK_NONE},
    {"SetDownloadedDefaultImage failed: %i", "default-image", TRACE_ALONE, NO_VALUE, 0, HOOK_NONE},
    {"GetFirmwareInfo failed: %i", "firmware-info", TRACE_ALONE, NO_VALUE, 0, HOOK_NONE},
};
const size_t g_nTraceFormats = sizeof(g_traceFormats) / sizeof(g_traceFormats[0]);

const DecisionTrace g_decisionTraces[] = {
    {"-FWUPDATE OFF. Modem is reset as desired firmware exists", "OFF"},
    {"-FWUPDATE OFF. Desired firmware doesn't exists on the modem", "OFF"},
    {"-FWUPDATE AUTO. Host FW is newer, but no FW update as FW is already on the modem.", "AUTO"},
    {"-FWUPDATE AUTO. Host FW is newer, FW will be updated.", "AUTO"},
    {"-FWUPDATE AUTO. Firmware will not be updated as the host firmware is not newer", "AUTO"},
    {"-FWUPDATE FORCE. Firmware will be updated", "FORCE"},
    {"Down load all image.", ""},
    {"No switches were given on the command line", ""},
    {"None of -FWUPDATE, -AUTOUPDATE, or -DOWNLOADALL is provided.", ""},
    {"No carrier index specified with -DEFAULTIMAGE option.", ""},
};
const size_t g_nDecisionTraces = sizeof(g_decisionTraces) / sizeof(g_decisionTraces[0]);

const NoteTrace g_noteTraces[] = {
    {"All images have been deleted from the modem. We need to force the image download.", false},
    {"-SHOWMETHEGUI specified, running in UI mode", false},
    {"Firmware existed", false},
    {"Firmware does not exist", false},
    {"Sleep 2s before EnableGpsAuto", false},
    {"Sleep 30s before EnableGpsAuto", false},
    {"Failed to load ToviApi", true},
    {"Failed to initialize HiddenAgent", true},
    {"Failed to initialize ImageStore", true},
    {"Failed to delete all images.", true},
    {"FwImageStore is un-initialized", true},
    {"Carrier index info is still missing", true},
    // The download phase begins and ends with the status subscription.
    {"QDL status change callback registered", false},
    {"Failed to register QDL status change callback", true},
};
const size_t g_nNoteTraces = sizeof(g_noteTraces) / sizeof(g_noteTraces[0]);

const HarmlessError g_harmlessErrors[] = {
    // Without -DEFAULTIMAGE the existence check looks for the images of the
    // empty folder text, that is in the image store's root.
    {"GetImageInfo3KW failed: 2, imageType: 255", "CHiddenAgent::IsFWExisted",
     "the existence check asks about the empty carrier text; the program goes on as designed"},
};
const size_t g_nHarmlessErrors = sizeof(g_harmlessErrors) / sizeof(g_harmlessErrors[0]);
