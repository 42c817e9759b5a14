/*
 * Implements the two exchange helpers: each finds its control by ID in the dialog that
 * CDataExchange holds and moves data in the direction m_bSaveAndValidate gives.
 */
#include "framework/DataExchange.h"

#include <vector>

#include "framework/Dialog.h"
#include "framework/ListCtrl.h"

CDataExchange::CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
    : m_pDlgWnd(pDlgWnd), m_hDlg(pDlgWnd->m_hWnd), m_bSaveAndValidate(bSaveAndValidate)
{
}

void DDX_Control(CDataExchange* pDX, int nIDC, CListCtrl& rControl)
{
    if (rControl.GetSafeHwnd() == nullptr)
        pDX->m_pDlgWnd->AttachControl(::GetDlgItem(pDX->m_hDlg, nIDC), rControl);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value)
{
    HWND hControl = ::GetDlgItem(pDX->m_hDlg, nIDC);
    if (!pDX->m_bSaveAndValidate)
    {
        ::SetWindowTextW(hControl, value.c_str());
        return;
    }
    int nLength = ::GetWindowTextLengthW(hControl);
    // The extra unit holds the terminator; when nothing is copied, value becomes empty rather than
    // keeping its old text.
    std::vector<wchar_t> text(static_cast<size_t>(nLength) + 1, L'\0');
    int nCopied = ::GetWindowTextW(hControl, text.data(), nLength + 1);
    value.assign(text.data(), nCopied > 0 ? static_cast<size_t>(nCopied) : 0);
}
