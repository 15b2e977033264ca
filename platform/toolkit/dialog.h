// CDialog: a modal dialog built by the system from a dialog template of the
// executable's resources. Its messages go through the class's message map;
// WM_INITDIALOG calls OnInitDialog, the OK and cancel commands call OnOK and
// OnCancel, and everything else that no map entry takes gets the system's
// default dialog handling (which turns WM_CLOSE and the Escape key into the
// cancel command, and ends the modal run on WM_QUIT).
#pragma once

#include "platform/system.h"
#include "window.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    // The window of the dialog's control nIDC; raises CInvalidArgException
    // when the dialog has no such control.
    HWND PrepareCtrl(int nIDC);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// Binds a control object to the dialog's control nIDC: the object takes over
// the control's existing window. An object that already holds a window keeps
// it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    ~CDialog() override;

    // Runs the dialog until EndDialog or WM_QUIT; returns EndDialog's result,
    // or -1 when the dialog could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Default: runs the data exchange (UpdateData(FALSE)) and returns TRUE,
    // so the system sets the initial focus.
    virtual BOOL OnInitDialog();
    // Default: EndDialog(IDOK).
    virtual void OnOK();
    // Default: EndDialog(IDCANCEL).
    virtual void OnCancel();

    UINT m_nIDHelp;  // the template's resource number
    CWnd* m_pParentWnd;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Leaves the message to the system's dialog handling.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnNcDestroy();

    BOOL m_bDefaultHandling;
};
