// CProgressCtrl: the system's progress bar ("msctls_progress32"), usually
// bound to a dialog control with DDX_Control. Every call is a sent message,
// so it may be made from any thread while the bar's window exists.
#pragma once

#include "platform/system.h"
#include "window.h"

class CProgressCtrl : public CWnd {
public:
    CProgressCtrl() = default;

    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    // Return the previous position.
    int SetPos(int nPos);
    int OffsetPos(int nPos);
    int SetStep(int nStep);
    int StepIt();
    int GetPos() const;
};
