/*
 * Reads an image file's type, ID, version and build ID through the modem API wrapper, and finds a
 * folder's carrier configuration image by wildcard search. ReadHostImageInfo clears the whole
 * record before each read, so fields from an earlier file never remain. FindHostPriImage builds
 * both the search pattern and its result through CImageStorePath::FilePath, so either step fails
 * when a path does not fit.
 */
#include "agent/HostImageFile.h"

#include "agent/ImageStorePath.h"
#include "diroduzuvevo/DiroDuzUvevo.h"
#include "modem/ToviApiWrapper.h"
#include "platform/Handles.h"

namespace
{
const wchar_t kPriImagePatternTail[] = L"\\UQCN*.mbn";
}

bool ReadHostImageInfo(const std::wstring& csImagePath, CHostImageInfo& info)
{
    info = CHostImageInfo();
    info.imageType = 0xFF;
    ULONG ulResult = CToviApiWrapper::m_pfnGetImageInfo3KW(0, 0, csImagePath.c_str(), &info.imageType, info.imageId,
                                                           &info.ulVersionId, BUILD_ID_MAX, info.szBuildId);
    // One character more than the capacity offered keeps a full build ID terminated.
    info.szBuildId[BUILD_ID_MAX] = L'\0';
    if (ulResult != 0 || (info.imageType != IMAGE_TYPE_MODEM && info.imageType != IMAGE_TYPE_PRI))
    {
        TbdPrintMessage(TBCT_INFO, 3, L"GetImageInfo3KW failed: %i, imageType: %d", ulResult, info.imageType);
        return false;
    }
    return true;
}

bool FindHostPriImage(const std::wstring& csFolderPath, std::wstring& csPriPath)
{
    std::wstring csPattern;
    if (!CImageStorePath::FilePath(csFolderPath, kPriImagePatternTail, csPattern))
        return false;
    WIN32_FIND_DATAW findData = {};
    CFindHandle hFind(::FindFirstFileW(csPattern.c_str(), &findData));
    if (!hFind)
    {
        TbdPrintMessage(TBCT_INFO, 3, L"FindFirstFile failed: %d", ::GetLastError());
        return false;
    }
    // cFileName holds only the bare name, so the folder is joined again with a leading backslash,
    // as the pattern tail is: a match UQCN1.mbn becomes folder + "\UQCN1.mbn".
    return CImageStorePath::FilePath(csFolderPath, (std::wstring(L"\\") + findData.cFileName).c_str(), csPriPath);
}
