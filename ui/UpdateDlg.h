// The progress dialog: a status line and a progress bar, driven by the worker
// that the dialog starts when it opens.
#pragma once

#include "update/RunState.h"
#include "platform/toolkit/toolkit.h"
#include "ui/resource.h"
#include "update/UpdateThread.h"

class CUpdateDlg : public CDialog {
public:
    // The worker procedure is UpdateThread; tests give one of their own.
    explicit CUpdateDlg(CWnd* pParent = NULL, LPTHREAD_START_ROUTINE pfnWorker = UpdateThread);
    virtual ~CUpdateDlg();

    enum { IDD = IDD_UPDATE_DIALOG };

    HICON m_hIcon;
    // What the worker uses (the version text, the installation folder, the
    // byte counter, the start tick and the windows) lives in the run's state
    // rather than in the dialog, so the worker never touches the dialog object
    // after the modal run. It exists from construction on, so that start-up
    // fills it in before the modal run.
    CRunState* m_pState;
    // The run state's version text, under the dialog's name for it.
    CString& m_strVersion;
    HANDLE m_hThread;
    CProgressCtrl m_progress;
    LPTHREAD_START_ROUTINE m_pfnWorker;

protected:
    DECLARE_MESSAGE_MAP()
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    // Both wait while files are being replaced.
    virtual void OnOK();
    virtual void OnCancel();
    void OnPaint();
    HCURSOR OnQueryDragIcon();
};

// Where an icon of extent cxIcon is drawn in a client area of extent
// cxClient: centred, the quotient rounded toward zero.
int CentredIconOffset(int cxClient, int cxIcon);
