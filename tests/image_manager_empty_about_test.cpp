// The image manager window built with an empty string 101: its system menu
// gets neither the About entry nor the separator before it.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/TraceCapture.h"
#include "ui/ToviImgMgrDlg.h"
#include "ui/resource.h"

namespace
{
// Enumeration callback: on a window whose caption matches the image manager's title it stores the
// handle through lParam and returns FALSE to stop enumerating; any other window returns TRUE to
// continue.
BOOL CALLBACK FindImageManager(HWND hWnd, LPARAM lParam)
{
    wchar_t szCaption[64] = {};
    ::GetWindowTextW(hWnd, szCaption, ARRAYSIZE(szCaption));
    if (wcscmp(szCaption, L"Tovi Image Manager") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = hWnd;
    return FALSE;
}

TEST(ImageManagerEmptyAboutText, AddsNoAboutEntryToTheSystemMenu)
{
    wchar_t szText[8] = {};
    // LoadStringW returns 0 for an empty string resource, so the test first confirms its own
    // premise.
    ASSERT_EQ(0, ::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, szText, ARRAYSIZE(szText)))
        << "string 101 is empty in this program";
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    CTraceCapture trace;

    // The window runs without the modem library; another thread looks at its
    // system menu and closes it.
    const DWORD dwWindowThread = ::GetCurrentThreadId();
    std::atomic<bool> bFound{false};
    UINT uAboutState = 0;
    UINT uLastItemState = 0;
    std::thread watcher(
        [&]
        {
            HWND hDlg = nullptr;
            // Polls up to 1000 times, 10 ms apart (about ten seconds), until the dialog's window
            // exists on the test thread.
            for (int i = 0; i < 1000 && hDlg == nullptr; ++i)
            {
                ::EnumThreadWindows(dwWindowThread, FindImageManager, reinterpret_cast<LPARAM>(&hDlg));
                if (hDlg == nullptr)
                    ::Sleep(10);
            }
            // If the window never appears, bFound stays false and the assertion below reports it.
            if (hDlg == nullptr)
                return;
            HMENU hSystemMenu = ::GetSystemMenu(hDlg, FALSE);
            // GetMenuState returns (UINT)-1 when no item carries that command ID.
            uAboutState = ::GetMenuState(hSystemMenu, IDM_ABOUTBOX, MF_BYCOMMAND);
            // Count minus one is the last item's position; an appended separator would set
            // MF_SEPARATOR there.
            uLastItemState = ::GetMenuState(hSystemMenu, ::GetMenuItemCount(hSystemMenu) - 1, MF_BYPOSITION);
            bFound = true;
            ::PostMessageW(hDlg, WM_CLOSE, 0, 0);
        });
    CToviImgMgrDlg dlg;
    // DoModal blocks in the dialog's message loop until the posted WM_CLOSE ends it with IDCANCEL.
    const INT_PTR nResult = dlg.DoModal();
    // Joining first makes the watcher's writes to the two states visible to the checks below.
    watcher.join();

    ASSERT_TRUE(bFound.load()) << "the window did not appear";
    EXPECT_EQ(IDCANCEL, nResult);
    EXPECT_EQ((UINT)-1, uAboutState) << "no About entry";
    EXPECT_EQ(0u, uLastItemState & MF_SEPARATOR) << "no separator of ours at the end";
}
}  // namespace
