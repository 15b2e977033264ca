/*
 * Shares one reference-counted run state between a modal dialog and its worker thread. The
 * constructor creates the state, OnInitDialog stores the window handles in it before starting the
 * worker, and the destructor drops the dialog's reference. OK and Cancel both ask the state's
 * RequestClose first, so the dialog ends only when the state agrees.
 */
#include "ui/UpdateDlg.h"

namespace {

const char kThreadFailureText[] = "创建线程失败...";

}  // namespace

CUpdateDlg::CUpdateDlg(CWnd* pParent, LPTHREAD_START_ROUTINE pfnWorker)
    : CDialog(IDD, pParent),
      m_hIcon(NULL),
      m_pState(new CRunState),
      m_strVersion(m_pState->m_strVersion),
      m_hThread(NULL),
      m_pfnWorker(pfnWorker)
{
    m_hIcon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CUpdateDlg::~CUpdateDlg()
{
    // The worker keeps its own reference; the thread is neither waited for
    // nor closed.
    m_pState->Release();
}

BEGIN_MESSAGE_MAP(CUpdateDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

void CUpdateDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

BOOL CUpdateDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_progress; before it, the handle copied
    // into the state below would be NULL.
    CDialog::OnInitDialog();

    ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_pState->m_nDownloaded = 0;
    m_pState->m_hWnd = m_hWnd;
    m_pState->m_hProgress = m_progress.m_hWnd;
    m_pState->m_hStatus = ::GetDlgItem(m_hWnd, IDC_STATUS_TEXT);

    // Taken before CreateThread because the worker can run before that call returns. If no thread
    // starts, the reference is given back below.
    m_pState->AddRef();  // the worker's reference
    DWORD dwThreadId = 0;
    m_hThread = CreateThread(NULL, 0, m_pfnWorker, m_pState, 0, &dwThreadId);
    if (m_hThread == NULL) {
        m_pState->Release();
        AfxMessageBox(kThreadFailureText);
    }
    return TRUE;
}

void CUpdateDlg::OnOK()
{
    if (m_pState == NULL || m_pState->RequestClose())
        CDialog::OnOK();
}

void CUpdateDlg::OnCancel()
{
    if (m_pState == NULL || m_pState->RequestClose())
        CDialog::OnCancel();
}

int CentredIconOffset(int cxClient, int cxIcon)
{
    // The added 1 rounds an odd gap up: 101 and 32 give 70 / 2 = 35. An icon larger than the area
    // gives a negative offset: 20 and 32 give -11 / 2 = -5.
    return (cxClient - cxIcon + 1) / 2;
}

void CUpdateDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = CentredIconOffset(rect.Width(), cxIcon);
    int y = CentredIconOffset(rect.Height(), cyIcon);
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CUpdateDlg::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(m_hIcon);
}
