#pragma once
// The identity of an image file in a host image folder, as the modem API reads
// it, and the folder's carrier configuration (PRI) image.
#include <windows.h>

#include <string>

#include "modem/ImageElement.h"

// What the modem API reports about an image file on the host.
struct CHostImageInfo
{
    BYTE imageType;
    BYTE imageId[IMAGE_ID_SIZE];
    ULONG ulVersionId;
    wchar_t szBuildId[BUILD_ID_TEXT_SIZE];
};

// GetImageInfo3KW of one file; false (traced) unless it answers 0 with a
// modem or PRI image type.
bool ReadHostImageInfo(const std::wstring& csImagePath, CHostImageInfo& info);

// The first "UQCN*.mbn" of the folder, in the order the file system lists
// them; false (traced) when there is none or the path does not fit.
bool FindHostPriImage(const std::wstring& csFolderPath, std::wstring& csPriPath);
