#include "dialog.h"

#include "app.h"
#include "errors.h"

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (hWndCtrl == NULL)
        AfxThrowInvalidArgException();
    return hWndCtrl;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd == NULL)
        rControl.Attach(pDX->PrepareCtrl(nIDC));
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd), m_bDefaultHandling(FALSE)
{
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    HWND hWndParent = m_pParentWnd != NULL ? m_pParentWnd->m_hWnd : NULL;
    return ::DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDHelp), hWndParent, &CDialog::DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    // Buttons, menus and the dialog manager (Enter, Escape, WM_CLOSE) all
    // send the command with a zero notification code.
    if (HIWORD(wParam) != 0)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM)
{
    // The system's dialog handling runs after the dialog procedure returns
    // FALSE; calling it from here would enter the dialog procedure again.
    m_bDefaultHandling = TRUE;
    return 0;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* pDialog;
    if (message == WM_INITDIALOG) {
        pDialog = reinterpret_cast<CDialog*>(lParam);
        pDialog->m_hWnd = hWnd;
        ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pDialog));
    } else {
        pDialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    }
    // Messages that come before WM_INITDIALOG (the font, for one) or after
    // the object let go of the window get the system's handling.
    if (pDialog == NULL)
        return FALSE;
    return pDialog->HandleMessage(message, wParam, lParam);
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CWinApp* pApp = AfxGetApp();
        if (pApp != NULL && static_cast<CWnd*>(pApp->m_pMainWnd) == this)
            pApp->m_pMainWnd.SetWindowHandle(m_hWnd);
        return OnInitDialog();
    }
    if (message == WM_NCDESTROY) {
        OnNcDestroy();
        return FALSE;
    }

    BOOL bSavedDefault = m_bDefaultHandling;
    m_bDefaultHandling = FALSE;
    LRESULT lResult = WindowProc(message, wParam, lParam);
    BOOL bDefault = m_bDefaultHandling;
    m_bDefaultHandling = bSavedDefault;
    if (bDefault)
        return FALSE;

    switch (message) {
    // A dialog procedure returns the result of these messages itself; for
    // every other message the result goes into DWLP_MSGRESULT.
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
        return static_cast<INT_PTR>(lResult);
    default:
        ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
}

void CDialog::OnNcDestroy()
{
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    Detach();
    CWinApp* pApp = AfxGetApp();
    if (pApp != NULL && static_cast<CWnd*>(pApp->m_pMainWnd) == this)
        pApp->m_pMainWnd = NULL;
}
