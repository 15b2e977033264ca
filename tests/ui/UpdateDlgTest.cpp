#include "ui/UpdateDlg.h"

#include "platform/posix/seams.h"
#include "platform/posix/ui_seams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the stand-in worker saw when it started.
struct WorkerView {
    LONG nDownloaded = -1;
    std::string strStatus;
    std::string strVersion;
    std::string strInstallDirectory;
    bool bStatusWindowIsTheStatusLine = false;
    char szProgressClass[64] = {0};
    HICON hBigIcon = NULL;
    HICON hSmallIcon = NULL;
    HICON hDragIcon = NULL;
    BOOL bDrawn = FALSE;
    POINT drawnAt = {0, 0};
    RECT client = {0, 0, 0, 0};
    HICON hDrawnIcon = NULL;
};
WorkerView g_view;

// Reads the dialog as the real worker would, through its window handles,
// then closes it as a person would.
DWORD WINAPI InspectingWorker(LPVOID pParam)
{
    CRunState* pState = static_cast<CRunState*>(pParam);
    g_view.nDownloaded = pState->m_nDownloaded;
    char szText[256] = {0};
    GetDlgItemTextA(pState->m_hWnd, IDC_STATUS_TEXT, szText, sizeof(szText));
    g_view.strStatus = szText;
    g_view.strVersion = static_cast<LPCSTR>(pState->m_strVersion);
    g_view.strInstallDirectory = static_cast<LPCSTR>(pState->m_strInstallDirectory);
    g_view.bStatusWindowIsTheStatusLine =
        pState->m_hStatus != NULL && pState->m_hStatus == GetDlgItem(pState->m_hWnd, IDC_STATUS_TEXT);
    GetClassNameA(pState->m_hProgress, g_view.szProgressClass, sizeof(g_view.szProgressClass));
    g_view.hBigIcon = reinterpret_cast<HICON>(SendMessageA(pState->m_hWnd, WM_GETICON, ICON_BIG, 0));
    g_view.hSmallIcon = reinterpret_cast<HICON>(SendMessageA(pState->m_hWnd, WM_GETICON, ICON_SMALL, 0));
    g_view.hDragIcon = reinterpret_cast<HICON>(SendMessageA(pState->m_hWnd, WM_QUERYDRAGICON, 0, 0));

    // Minimized, the dialog paints its icon in the middle of the client area.
    ShowWindow(pState->m_hWnd, SW_MINIMIZE);
    UpdateWindow(pState->m_hWnd);
    SendMessageA(pState->m_hWnd, WM_NULL, 0, 0);
    GetClientRect(pState->m_hWnd, &g_view.client);
    g_view.bDrawn = TolvaneGetLastDrawnIcon(pState->m_hWnd, &g_view.drawnAt, &g_view.hDrawnIcon);

    PostMessageA(pState->m_hWnd, WM_CLOSE, 0, 0);
    pState->Release();
    return 0;
}

class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        m_app.InitApplication(GetModuleHandleA(NULL), SW_SHOW);
        g_view = WorkerView();
    }
    void TearDown() override { TolvaneSetMessageBoxHook(nullptr); }

    CWinApp m_app;
};

TEST_F(UpdateDialog, StartsTheWorkerWithTheRunStateACountOfZeroTheFirstStatusAndBothIcons)
{
    CUpdateDlg dlg(NULL, InspectingWorker);
    m_app.m_pMainWnd = &dlg;
    dlg.m_strVersion = "2.1.0 ";
    dlg.m_pState->m_strInstallDirectory = "C:\\Tolvane\\";
    ASSERT_NE(dlg.m_hIcon, static_cast<HICON>(NULL));

    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    EXPECT_EQ(g_view.nDownloaded, 0);
    EXPECT_EQ(g_view.strStatus, "\xD5\xFD\xD4\xDA\xBC\xEC\xB2\xE2\xD0\xC2\xB0\xE6\xB1\xBE...");  // 正在检测新版本...
    EXPECT_EQ(g_view.strVersion, "2.1.0 ");
    EXPECT_EQ(g_view.strInstallDirectory, "C:\\Tolvane\\");
    EXPECT_TRUE(g_view.bStatusWindowIsTheStatusLine);
    EXPECT_STRCASEEQ(g_view.szProgressClass, "msctls_progress32");
    EXPECT_EQ(g_view.hBigIcon, dlg.m_hIcon);
    EXPECT_EQ(g_view.hSmallIcon, dlg.m_hIcon);
    EXPECT_EQ(g_view.hDragIcon, dlg.m_hIcon);
    ASSERT_TRUE(g_view.bDrawn);
    EXPECT_EQ(g_view.hDrawnIcon, dlg.m_hIcon);
    int cxClient = g_view.client.right - g_view.client.left;
    int cyClient = g_view.client.bottom - g_view.client.top;
    EXPECT_EQ(g_view.drawnAt.x, CentredIconOffset(cxClient, GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(g_view.drawnAt.y, CentredIconOffset(cyClient, GetSystemMetrics(SM_CYICON)));
    // The main window is cleared when the dialog's window goes.
    EXPECT_EQ(AfxGetMainWnd(), static_cast<CWnd*>(NULL));
}

TEST_F(UpdateDialog, FailedThreadCreationShowsTheMessageAndLeavesTheDialogOpen)
{
    static HWND s_hOwner;
    s_hOwner = NULL;
    // The person reads the box, then closes the dialog that stays open.
    TolvaneSetMessageBoxHook([](HWND hOwner, LPCSTR, LPCSTR, UINT) {
        s_hOwner = hOwner;
        PostMessageA(hOwner, WM_CLOSE, 0, 0);
        return IDOK;
    });
    size_t nShownBefore = TolvaneShownMessageBoxes().size();
    CUpdateDlg dlg(NULL, InspectingWorker);
    m_app.m_pMainWnd = &dlg;
    TolvaneFailNextThreadCreation();

    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    EXPECT_EQ(dlg.m_hThread, static_cast<HANDLE>(NULL));
    std::vector<TolvaneShownMessageBox> boxes = TolvaneShownMessageBoxes();
    ASSERT_EQ(boxes.size(), nShownBefore + 1);
    const TolvaneShownMessageBox& box = boxes.back();
    EXPECT_EQ(box.text, "\xB4\xB4\xBD\xA8\xCF\xDF\xB3\xCC\xCA\xA7\xB0\xDC...");  // 创建线程失败...
    EXPECT_EQ(box.caption, std::string(AfxGetAppName()));
    EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_NE(s_hOwner, static_cast<HWND>(NULL));
    EXPECT_EQ(g_view.nDownloaded, -1) << "no worker may have run";
}

struct OffsetCase {
    int cxClient;
    int cxIcon;
    int offset;
};

class CentredIconOffsetCases : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CentredIconOffsetCases, RoundsTheQuotientTowardZero)
{
    EXPECT_EQ(CentredIconOffset(GetParam().cxClient, GetParam().cxIcon), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Table, CentredIconOffsetCases,
                         ::testing::Values(OffsetCase{40, 32, 4}, OffsetCase{41, 32, 5}, OffsetCase{0, 32, -15},
                                           OffsetCase{31, 32, 0}, OffsetCase{32, 32, 0}));

}  // namespace
