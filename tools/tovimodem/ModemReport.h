#pragma once
// What list and info show, gathered from the modem and the host image store
// into plain values that the text and JSON writers lay out.
#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "modem/FwImageStore.h"

class CModemSession;

struct ImageRow
{
    BYTE type = 0xFF;
    int slot = -1;          // stored images only
    int failureCount = -1;  // stored images only
    std::wstring buildId;
    std::wstring imageId;  // 32 hex digits
    bool preferred = false;
    bool running = false;
    int32_t version = 0;   // the number a build ID ends in
    bool decoded = false;  // technology, carrier and region decoded from the build ID
    int32_t technology = -1, carrier = -1, region = -1;
};

struct StoredList
{
    BYTE type = 0xFF;
    int maxImages = 0;
    int executingSlot = -1;  // none running
    std::vector<ImageRow> images;
};

struct ListReport
{
    std::vector<ImageRow> preference;
    StoredList modem;
    StoredList pri;
};

struct HostFolder
{
    std::wstring name;
    std::wstring modemBuildId;  // empty when the folder has no readable AMSS.mbn
    std::wstring priBuildId;    // empty when it has no readable UQCN*.mbn
};

struct InfoReport
{
    ULONG firmwareId = 0, technology = 0, carrier = 0, region = 0, gpsCapability = 0;
    int32_t carrierFolder = -1;  // -1: the carrier has no folder
    std::wstring revision;
    ULONG revisionNumber = 0;
    std::wstring storeRoot;
    bool foldersRead = false;
    std::vector<HostFolder> folders;
    std::vector<ImageRow> preference;
    bool onCarrierFolder = false;
    std::wstring carrierFolderVerdict;  // why, in words
};

// The store's lists as loaded.
ListReport MakeListReport(const CFwImageStore& store);
// Asks the modem and the host image store; false with the session's failure set.
bool MakeInfoReport(CModemSession& session, InfoReport& report);
