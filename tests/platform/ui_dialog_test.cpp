// The modal dialog built from template 102 of the embedded resources, its
// controls, its modal loop and the progress bar.
#include "platform/posix/ui_seams.h"
#include "ui_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr WORD kTemplate = 102;

// The dialog procedure of these tests: WM_INITDIALOG runs the test's own
// step on the open dialog, and the OK and cancel commands end the dialog
// with their ID, as the toolkit does.
std::function<void(HWND)> g_onOpen;
HWND g_firstControl;
LPARAM g_initParam;

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        g_firstControl = reinterpret_cast<HWND>(wParam);
        g_initParam = lParam;
        if (g_onOpen)
            g_onOpen(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR RunDialog(std::function<void(HWND)> onOpen)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    g_onOpen = std::move(onOpen);
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTemplate), nullptr, TestDialogProc, 1234);
}

std::string TextOf(HWND window)
{
    char text[256];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64];
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct ExpectedControl {
    int id;
    const char* className;
    DWORD style;
    const char* text;
    RECT dialogUnits;
};

const ExpectedControl kControls[] = {
    {1000, "Button", 0x50000007, "升级信息", {4, 6, 311, 80}},
    {1001, "Static", 0x50020000, "正在检测新版本...", {12, 22, 293, 30}},
    {-1, "Static", 0x50020000, "升级进度：", {12, 41, 53, 49}},
    {1004, "Static", 0x50020000, nullptr, {47, 63, 256, 71}},
    {1002, "msctls_progress32", 0x50800000, "", {56, 38, 283, 51}},
};

TEST(UiDialog, TemplateBuildsDialogWithItsControls)
{
    HWND seen = nullptr;
    INT_PTR result = RunDialog([&](HWND dialog) {
        seen = dialog;
        EXPECT_EQ(ClassOf(dialog), "#32770");
        EXPECT_EQ(TextOf(dialog), "Tolvane Update...");
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), 0x90C80040u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)), 0x00040000u);
        RECT units;
        ASSERT_TRUE(TolvaneGetDialogUnitRect(dialog, &units));
        EXPECT_EQ(units.right, 318);
        EXPECT_EQ(units.bottom, 91);
        TolvaneDialogFont font;
        ASSERT_TRUE(TolvaneGetDialogFont(dialog, &font));
        EXPECT_EQ(font.pointSize, 9);
        EXPECT_EQ(font.weight, 400);  // normal
        EXPECT_EQ(font.italic, 0);
        EXPECT_EQ(font.charset, 1);  // the default character set
        EXPECT_EQ(font.typeface, "宋体");
        RECT client;
        ASSERT_TRUE(GetClientRect(dialog, &client));
        EXPECT_EQ(client.right, 477);
        EXPECT_EQ(client.bottom, 137);
        EXPECT_EQ(g_firstControl, GetDlgItem(dialog, 1000));
        EXPECT_EQ(g_initParam, 1234);
        for (const ExpectedControl& expected : kControls) {
            SCOPED_TRACE(expected.id);
            HWND control = GetDlgItem(dialog, expected.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(GetParent(control), dialog);
            EXPECT_EQ(GetDlgCtrlID(control), expected.id);
            EXPECT_EQ(ClassOf(control), expected.className);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)), expected.style);
            EXPECT_EQ(GetWindowLongA(control, GWL_EXSTYLE), 0);
            if (expected.text) {
                EXPECT_EQ(TextOf(control), expected.text);
            }
            ASSERT_TRUE(TolvaneGetDialogUnitRect(control, &units));
            EXPECT_EQ(units.left, expected.dialogUnits.left);
            EXPECT_EQ(units.top, expected.dialogUnits.top);
            EXPECT_EQ(units.right, expected.dialogUnits.right);
            EXPECT_EQ(units.bottom, expected.dialogUnits.bottom);
        }
        // The bar sits at (56, 38) dialog units of the client area; its
        // border takes one pixel on each side of the client rectangle.
        RECT bar;
        ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, 1002), &bar));
        EXPECT_EQ(bar.left, 3 + 84);
        EXPECT_EQ(bar.top, 3 + 18 + 57);
        ASSERT_TRUE(GetClientRect(GetDlgItem(dialog, 1002), &client));
        EXPECT_EQ(client.right, 341 - 2);
        EndDialog(dialog, 77);
    });
    EXPECT_EQ(result, 77);
    EXPECT_FALSE(IsWindow(seen));
}

TEST(UiDialog, ProgressClassMustBeRegisteredFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_onOpen = nullptr;
            INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTemplate), nullptr,
                                             TestDialogProc, 0);
            _exit(result == -1 && FindWindowA("#32770", nullptr) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(UiDialog, MissingTemplateFails)
{
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, TestDialogProc, 0), -1);
}

DWORD PostQuitTo(void* argument)
{
    PostMessageA(static_cast<HWND>(argument), WM_QUIT, 5, 0);
    return 0;
}

TEST(UiDialog, PostedQuitEndsModalLoopAndIsPostedAgain)
{
    HANDLE worker = nullptr;
    HWND seen = nullptr;
    INT_PTR result = RunDialog([&](HWND dialog) {
        seen = dialog;
        worker = StartThread(PostQuitTo, dialog);
    });
    JoinThread(worker);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(seen));
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 5u);
}

struct WorkerJob {
    HWND dialog;
    char status[64] = "";
    LRESULT previousRange = 0;
    LRESULT previousPos = -1;
    LRESULT pos = -1;
};

// What the updater's worker does to the open dialog: every change is a sent
// message, the end is a posted WM_CLOSE.
DWORD DriveDialog(void* argument)
{
    auto* job = static_cast<WorkerJob*>(argument);
    SetDlgItemTextA(job->dialog, 1001, "发现新版本 2.2");
    GetDlgItemTextA(job->dialog, 1001, job->status, sizeof job->status);
    HWND bar = GetDlgItem(job->dialog, 1002);
    job->previousRange = SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 300));
    job->previousPos = SendMessageA(bar, PBM_SETPOS, 120, 0);
    job->pos = SendMessageA(bar, PBM_GETPOS, 0, 0);
    PostMessageA(job->dialog, WM_CLOSE, 0, 0);
    return 0;
}

TEST(UiDialog, WorkerThreadDrivesDialogAndWmCloseCancelsIt)
{
    WorkerJob job;
    HANDLE worker = nullptr;
    INT_PTR result = RunDialog([&](HWND dialog) {
        job.dialog = dialog;
        worker = StartThread(DriveDialog, &job);
    });
    JoinThread(worker);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_STREQ(job.status, "发现新版本 2.2");
    EXPECT_EQ(job.previousRange, MAKELONG(0, 100));
    EXPECT_EQ(job.previousPos, 0);
    EXPECT_EQ(job.pos, 120);
}

class UiDialogKeys : public ::testing::TestWithParam<std::pair<WPARAM, INT_PTR>> {};

TEST_P(UiDialogKeys, KeyEndsDialogWithItsCommand)
{
    INT_PTR result = RunDialog([](HWND dialog) {
        PostMessageA(GetDlgItem(dialog, 1001), WM_KEYDOWN, GetParam().first, 0);
    });
    EXPECT_EQ(result, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(EnterAndEscape, UiDialogKeys,
                         ::testing::Values(std::make_pair<WPARAM, INT_PTR>(VK_RETURN, IDOK),
                                           std::make_pair<WPARAM, INT_PTR>(VK_ESCAPE, IDCANCEL)));

TEST(UiDialog, MinimizedDialogIsPaintedAndKeepsItsIcons)
{
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(129)), nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    RunDialog([&](HWND dialog) {
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        EXPECT_EQ(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
        EXPECT_EQ(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0), 0);
        EXPECT_FALSE(IsIconic(dialog));
        ShowWindow(dialog, SW_MINIMIZE);
        EXPECT_TRUE(IsIconic(dialog));
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        ASSERT_TRUE(DrawIcon(dc, 4, -15, icon));
        EndPaint(dialog, &paint);
        POINT where;
        HICON drawn;
        ASSERT_TRUE(TolvaneGetLastDrawnIcon(dialog, &where, &drawn));
        EXPECT_EQ(where.x, 4);
        EXPECT_EQ(where.y, -15);
        EXPECT_EQ(drawn, icon);
        EndDialog(dialog, IDOK);
    });
}

struct ProgressStep {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT expectedResult;
    int expectedPos;
};

const ProgressStep kProgressSteps[] = {
    {PBM_GETPOS, 0, 0, 0, 0},
    {PBM_SETPOS, 150, 0, 0, 100},
    {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0},
    {PBM_SETRANGE, 0, MAKELPARAM(10, 20), MAKELONG(0, 100), 10},
    {PBM_GETRANGE, TRUE, 0, 10, 10},
    {PBM_GETRANGE, FALSE, 0, 20, 10},
    {PBM_DELTAPOS, 25, 0, 10, 20},
    {PBM_SETRANGE, 0, MAKELPARAM(0, 0), MAKELONG(10, 20), 0},
    {PBM_SETPOS, 7, 0, 0, 0},
    {PBM_SETRANGE32, 0, 100000, MAKELONG(0, 0), 0},
    {PBM_SETPOS, 70000, 0, 0, 70000},
};

TEST(UiDialog, ProgressBarClampsPositionIntoItsRange)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    HWND parent = CreateRecordingWindow("bar parent");
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 10, parent,
                               reinterpret_cast<HMENU>(1002), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    int index = 0;
    for (const ProgressStep& step : kProgressSteps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(SendMessageA(bar, step.message, step.wParam, step.lParam), step.expectedResult);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), step.expectedPos);
    }
    PBRANGE range{};
    SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100000);
}

}  // namespace
