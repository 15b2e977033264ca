#include <vector>

#include <gtest/gtest.h>

#include "platform/toolkit/toolkit.h"

namespace {

// A dialog whose map names two messages; it records what reaches it instead
// of touching a window.
class RecordingDialog : public CDialog {
public:
    RecordingDialog() : CDialog(102) {}

    std::vector<UINT> m_defaulted;
    int m_nPaints = 0;
    int m_nOks = 0;
    int m_nCancels = 0;

protected:
    afx_msg void OnPaint() { ++m_nPaints; }
    afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(static_cast<LONG_PTR>(0x1234)); }
    void OnOK() override { ++m_nOks; }
    void OnCancel() override { ++m_nCancels; }
    LRESULT DefWindowProc(UINT message, WPARAM, LPARAM) override
    {
        m_defaulted.push_back(message);
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RecordingDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

// A class that maps nothing of its own inherits its base's handlers.
class DerivedDialog : public RecordingDialog {
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedDialog, RecordingDialog)
END_MESSAGE_MAP()

TEST(MessageMap, RoutesMappedMessagesAndDefaultsTheRest)
{
    DerivedDialog dialog;
    EXPECT_EQ(dialog.WindowProc(WM_PAINT, 0, 0), 0);
    EXPECT_EQ(dialog.m_nPaints, 1);
    EXPECT_EQ(dialog.WindowProc(WM_QUERYDRAGICON, 0, 0), 0x1234);

    dialog.WindowProc(WM_COMMAND, MAKELONG(IDOK, 0), 0);
    dialog.WindowProc(WM_COMMAND, MAKELONG(IDCANCEL, 0), 0);
    EXPECT_EQ(dialog.m_nOks, 1);
    EXPECT_EQ(dialog.m_nCancels, 1);

    dialog.WindowProc(WM_CLOSE, 0, 0);
    dialog.WindowProc(WM_COMMAND, MAKELONG(1001, 0), 0);
    dialog.WindowProc(WM_TIMER, 0, 0);
    EXPECT_EQ(dialog.m_defaulted, (std::vector<UINT>{WM_CLOSE, WM_COMMAND, WM_TIMER}));
}

}  // namespace
